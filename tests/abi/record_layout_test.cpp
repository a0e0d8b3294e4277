// Every offset and size of every host record: from the C compiler, and from
// the bytes of records filled through their fields.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "isoweaver.h"
#include "tests/abi/record_layout_c.h"
#include "tools/host/raw_records.h"

namespace iw {
namespace {

using host::RawField;
namespace raw = host::raw;

// The host's offsets (32-bit column, or the documented 64-bit mapping).
const std::map<std::string, RawField>& Expected() {
  // Built once, on the first call. A key entered twice would be dropped by the map, which shortens
  // the table and makes the count comparison in the first test fail.
  static const std::map<std::string, RawField> table = {
      {"DLL_Descr.moduleCount", raw::kDescrModuleCount},
      {"DLL_Descr.modules", raw::kDescrModules},
      {"sizeof DLL_Descr", raw::kDescrSize},
      {"ModuleDescr.kind", raw::kModuleKind},
      {"ModuleDescr.name", raw::kModuleName},
      {"ModuleDescr.description", raw::kModuleDescription},
      {"ModuleDescr.inputs", raw::kModuleInputs},
      {"ModuleDescr.outputs", raw::kModuleOutputs},
      {"sizeof ModuleDescr", raw::kModuleSize},
      {"PortList.count", raw::kPortListCount},
      {"PortList.ports", raw::kPortListPorts},
      {"sizeof PortList", raw::kPortListSize},
      {"PortEntry.typeCode", raw::kPortTypeCode},
      {"PortEntry.typeName", raw::kPortTypeName},
      {"sizeof PortEntry", raw::kPortSize},
      {"DataList.count", raw::kListCount},
      {"DataList.items", raw::kListItems},
      {"sizeof DataList", raw::kListSize},
      {"DataItem.typeCode", raw::kItemTypeCode},
      {"DataItem.data", raw::kItemData},
      {"DataItem.size", raw::kItemSize},
      {"DataItem.reservedA", raw::kItemReservedA},
      {"DataItem.reservedB", raw::kItemReservedB},
      {"DataItem.reservedC", raw::kItemReservedC},
      {"sizeof DataItem", raw::kItemRecordSize},
      {"ParamBlock.function", raw::kParamFunction},
      {"ParamBlock.xMin", raw::kParamXMin},
      {"ParamBlock.xMax", raw::kParamXMax},
      {"ParamBlock.yMin", raw::kParamYMin},
      {"ParamBlock.yMax", raw::kParamYMax},
      {"ParamBlock.zMin", raw::kParamZMin},
      {"ParamBlock.zMax", raw::kParamZMax},
      {"ParamBlock.resultReady", raw::kParamResultReady},
      {"ParamBlock.runWithDialog", raw::kParamRunWithDialog},
      {"ParamBlock.bounds", raw::kParamBounds},
      {"ParamBlock.method", raw::kParamMethod},
      {"ParamBlock.cubeCount", raw::kParamCubeCount},
      {"ParamBlock.threads", raw::kParamThreads},
      {"ParamBlock.angleDivisions", raw::kParamAngleDivisions},
      {"sizeof ParamBlock", raw::kParamSize},
      {"SetupData.params", raw::kSetupParams},
      {"SetupData.size", raw::kSetupSize},
      {"sizeof SetupData", raw::kSetupRecordSize},
      {"TriangleNet.xMin", raw::kNetXMin},
      {"TriangleNet.xMax", raw::kNetXMax},
      {"TriangleNet.yMin", raw::kNetYMin},
      {"TriangleNet.yMax", raw::kNetYMax},
      {"TriangleNet.zMin", raw::kNetZMin},
      {"TriangleNet.zMax", raw::kNetZMax},
      {"TriangleNet.zeroTripleA", raw::kNetZeroTripleA},
      {"TriangleNet.zeroTripleB", raw::kNetZeroTripleB},
      {"TriangleNet.unitTriple", raw::kNetUnitTriple},
      {"TriangleNet.vertexCapacity", raw::kNetVertexCapacity},
      {"TriangleNet.triangleCapacity", raw::kNetTriangleCapacity},
      {"TriangleNet.vertexCount", raw::kNetVertexCount},
      {"TriangleNet.triangleCount", raw::kNetTriangleCount},
      {"TriangleNet.flagWord", raw::kNetFlagWord},
      {"TriangleNet.coords", raw::kNetCoords},
      {"TriangleNet.spareA", raw::kNetSpareA},
      {"TriangleNet.normals", raw::kNetNormals},
      {"TriangleNet.spareB", raw::kNetSpareB},
      {"TriangleNet.corners", raw::kNetCorners},
      {"TriangleNet.extraA", raw::kNetExtraA},
      {"TriangleNet.extraB", raw::kNetExtraB},
      {"TriangleNet.spareC", raw::kNetSpareC},
      {"TriangleNet.flagByte", raw::kNetFlagByte},
      {"sizeof TriangleNet", raw::kNetSize},
  };
  // Every call returns the same map, so an iterator from one call may be compared with end() from
  // another, as the lookup in the first test does.
  return table;
}

TEST(RecordLayout, TheCCompilerAgreesWithTheHostsOffsets) {
  // Together with the lookups below, equal counts show that neither table has an entry the other
  // lacks, as long as the C names are distinct. A lookup alone would miss a key that only the
  // expected table holds.
  ASSERT_EQ(iw_c_field_count, Expected().size()) << "every field of every record is listed";
  for (std::size_t i = 0; i < iw_c_field_count; ++i) {
    SCOPED_TRACE(iw_c_fields[i].name);
    const auto found = Expected().find(iw_c_fields[i].name);
    // ASSERT rather than EXPECT: the next line dereferences the iterator, which must not happen
    // for end().
    ASSERT_NE(found, Expected().end());
    // at() has to give the number for the build under test, because the C value beside it comes
    // from the real compiler layout of that same build.
    EXPECT_EQ(iw_c_fields[i].value, found->second.at());
  }
}

// Reads the at32 member instead of at(), so the literals hold in a 64-bit build as well. It checks
// the constants themselves and no compiled record.
TEST(RecordLayout, The32BitSizesAreTheHosts) {
  // The host's sizes, whatever this process's pointer width.
  EXPECT_EQ(raw::kDescrSize.at32, 8u);
  // One 4-byte integer and four 4-byte pointers: 4 + 4 * 4 = 20.
  EXPECT_EQ(raw::kModuleSize.at32, 20u);
  EXPECT_EQ(raw::kPortListSize.at32, 8u);
  EXPECT_EQ(raw::kPortSize.at32, 8u);
  EXPECT_EQ(raw::kListSize.at32, 8u);
  // Six 4-byte fields, with the data pointer counted as one of them.
  EXPECT_EQ(raw::kItemRecordSize.at32, 24u);
  // A 4-byte function pointer, six doubles and seven 4-byte integers: 4 + 48 + 28 = 80. There is
  // no room for padding between the pointer and the first double.
  EXPECT_EQ(raw::kParamSize.at32, 80u);
  EXPECT_EQ(raw::kSetupRecordSize.at32, 8u);
  // An odd size, possible only when nothing is padded. Six bounds and three triples of doubles
  // take 120 bytes, four integers 16, the flag word 2, five groups of three pointers 60, three
  // 4-byte spares 12 and the flag byte 1, which adds up to 211.
  EXPECT_EQ(raw::kNetSize.at32, 211u);
}

// Reads a T from the raw bytes at the field's offset for this build, without going through the
// struct member. The caller picks T, which must have the width and signedness of the stored field.
template <typename T>
T At(const void* record, RawField f) {
  return host::ReadRaw<T>(record, f.at());
}

// Makes a recognisable pointer that is only stored and compared, never dereferenced. Its low four
// bytes all equal n while n is at most 255: Tag(2) is 0x02020202. Neighbouring fields get
// different n, so a read that starts a few bytes off mixes two patterns and fails.
void* Tag(std::uintptr_t n) { return reinterpret_cast<void*>(n * 0x01010101u); }

// Each block writes through the named members and reads back through the raw offsets, so a member
// that moved shows up as a wrong value. This complements the offsetof comparison above, since it
// also checks the width of what is stored.
TEST(RecordBytes, DescriptorRecordsFieldsLandAtTheirOffsets) {
  DLL_Descr d;
  // A negative count has no zero bytes, so a read that is too narrow or shifted does not pass by
  // luck.
  d.moduleCount = -7;
  d.modules = static_cast<ModuleDescr*>(Tag(1));
  EXPECT_EQ(At<std::int32_t>(&d, raw::kDescrModuleCount), -7);
  EXPECT_EQ(At<void*>(&d, raw::kDescrModules), Tag(1));

  ModuleDescr m;
  m.kind = 2;
  m.name = static_cast<char*>(Tag(2));
  m.description = static_cast<char*>(Tag(3));
  m.inputs = static_cast<PortList*>(Tag(4));
  m.outputs = static_cast<PortList*>(Tag(5));
  EXPECT_EQ(At<std::int32_t>(&m, raw::kModuleKind), 2);
  EXPECT_EQ(At<void*>(&m, raw::kModuleName), Tag(2));
  EXPECT_EQ(At<void*>(&m, raw::kModuleDescription), Tag(3));
  EXPECT_EQ(At<void*>(&m, raw::kModuleInputs), Tag(4));
  EXPECT_EQ(At<void*>(&m, raw::kModuleOutputs), Tag(5));

  PortList l;
  l.count = 3;
  l.ports = static_cast<PortEntry*>(Tag(6));
  EXPECT_EQ(At<std::int32_t>(&l, raw::kPortListCount), 3);
  EXPECT_EQ(At<void*>(&l, raw::kPortListPorts), Tag(6));

  // Two entries are needed to test the stride of an array. Only the second is filled and read; the
  // first stays uninitialised.
  PortEntry e[2];
  e[1].typeCode = 13;
  e[1].typeName = static_cast<char*>(Tag(7));
  // Steps by the raw record size instead of indexing, so padding at the end of an entry would put
  // this pointer in the wrong place.
  const auto* second = reinterpret_cast<const unsigned char*>(e) + raw::kPortSize.at();
  EXPECT_EQ(At<std::int32_t>(second, raw::kPortTypeCode), 13);
  EXPECT_EQ(At<void*>(second, raw::kPortTypeName), Tag(7));
}

TEST(RecordBytes, DataListAndItemFieldsLandAtTheirOffsets) {
  DataItem items[2];
  // Positional initialisation follows the declaration order, so swapping two members in the struct
  // changes which value lands where. The values differ from one another to make such a swap
  // visible.
  items[1] = {2, Tag(8), 160000, 11, 12, 13};
  const auto* second = reinterpret_cast<const unsigned char*>(items) + raw::kItemRecordSize.at();
  EXPECT_EQ(At<std::int32_t>(second, raw::kItemTypeCode), 2);
  EXPECT_EQ(At<void*>(second, raw::kItemData), Tag(8));
  EXPECT_EQ(At<std::int32_t>(second, raw::kItemSize), 160000);
  EXPECT_EQ(At<std::int32_t>(second, raw::kItemReservedA), 11);
  EXPECT_EQ(At<std::int32_t>(second, raw::kItemReservedB), 12);
  EXPECT_EQ(At<std::int32_t>(second, raw::kItemReservedC), 13);

  // Here the pointer is a real address, the array above, and it is compared only as an address.
  DataList list{1, items};
  EXPECT_EQ(At<std::int32_t>(&list, raw::kListCount), 1);
  EXPECT_EQ(At<void*>(&list, raw::kListItems), static_cast<void*>(items));
}

TEST(RecordBytes, ParamBlockAndSetupDataFieldsLandAtTheirOffsets) {
  ParamBlock p;
  // The function pointer is a tag too and must never be called. It is read back as void*, which
  // relies on code and data pointers having the same size.
  p.function = reinterpret_cast<ImplicitFunction>(Tag(9));
  // The six bounds are fractions with power-of-two denominators, so they are exact in a double and
  // can be compared with EXPECT_EQ. All differ, so exchanged bounds are noticed.
  p.xMin = -1.5;
  p.xMax = 2.25;
  p.yMin = -3.125;
  p.yMax = 4.0625;
  p.zMin = -5.5;
  p.zMax = 6.75;
  p.resultReady = 1;
  p.runWithDialog = 0;
  p.bounds = 777;
  p.method = 3;
  // Larger than 2147483647, so it survives only in an unsigned 32-bit field and has to be read as
  // uint32_t below.
  p.cubeCount = 4000000000u;
  p.threads = 99;
  p.angleDivisions = 180;
  EXPECT_EQ(At<void*>(&p, raw::kParamFunction), Tag(9));
  EXPECT_EQ(At<double>(&p, raw::kParamXMin), -1.5);
  EXPECT_EQ(At<double>(&p, raw::kParamXMax), 2.25);
  EXPECT_EQ(At<double>(&p, raw::kParamYMin), -3.125);
  EXPECT_EQ(At<double>(&p, raw::kParamYMax), 4.0625);
  EXPECT_EQ(At<double>(&p, raw::kParamZMin), -5.5);
  EXPECT_EQ(At<double>(&p, raw::kParamZMax), 6.75);
  EXPECT_EQ(At<std::int32_t>(&p, raw::kParamResultReady), 1);
  EXPECT_EQ(At<std::int32_t>(&p, raw::kParamRunWithDialog), 0);
  EXPECT_EQ(At<std::int32_t>(&p, raw::kParamBounds), 777);
  EXPECT_EQ(At<std::int32_t>(&p, raw::kParamMethod), 3);
  EXPECT_EQ(At<std::uint32_t>(&p, raw::kParamCubeCount), 4000000000u);
  EXPECT_EQ(At<std::int32_t>(&p, raw::kParamThreads), 99);
  EXPECT_EQ(At<std::int32_t>(&p, raw::kParamAngleDivisions), 180);

  // The 80 is just a number to read back; it is not compared with sizeof p.
  SetupData s{&p, 80};
  EXPECT_EQ(At<void*>(&s, raw::kSetupParams), static_cast<void*>(&p));
  EXPECT_EQ(At<std::int32_t>(&s, raw::kSetupSize), 80);
}

TEST(RecordBytes, TriangleNetFieldsLandAtTheirOffsets) {
  TriangleNet n;
  // Gives every byte a known value first, so a read at a wrong offset meets defined bytes and
  // fails by comparison.
  std::memset(&n, 0, sizeof n);
  const double box[6] = {-1, 1, -2, 2, -3, 3};
  n.xMin = box[0];
  n.xMax = box[1];
  n.yMin = box[2];
  n.yMax = box[3];
  n.zMin = box[4];
  n.zMax = box[5];
  // The tens digit names the array and the units digit the element: 51 is normals[1]. A mix-up of
  // arrays or of elements therefore gives a different number.
  for (int i = 0; i < 3; ++i) {
    n.zeroTripleA[i] = 10 + i;
    n.zeroTripleB[i] = 20 + i;
    n.unitTriple[i] = 30 + i;
    n.coords[i] = static_cast<double*>(Tag(40 + i));
    n.normals[i] = static_cast<double*>(Tag(50 + i));
    n.corners[i] = static_cast<std::int32_t*>(Tag(60 + i));
    n.extraA[i] = Tag(70 + i);
    n.extraB[i] = Tag(80 + i);
  }
  n.vertexCapacity = 10000;
  n.triangleCapacity = 20000;
  n.vertexCount = 123;
  n.triangleCount = 456;
  // The top bit is set, so the value matches only when read as an unsigned 16-bit number.
  n.flagWord = 0xbeef;
  // Each spare area gets its own fill byte, because two of them sit between pointer groups and
  // must not be confused with one another.
  std::memset(n.spareA, 0xa1, 4);
  std::memset(n.spareB, 0xb2, 4);
  std::memset(n.spareC, 0xc3, 4);
  n.flagByte = 0x5a;

  // Must stay in the same order as box above, since the loop pairs the two by index.
  const RawField boxField[6] = {raw::kNetXMin, raw::kNetXMax, raw::kNetYMin,
                                raw::kNetYMax, raw::kNetZMin, raw::kNetZMax};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(At<double>(&n, boxField[i]), box[i]) << i;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&n);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Doubles take 8 bytes in either pointer width, so the element step is a plain 8. Pointer
    // elements change size with the build and go through ReadPtrAt with an index instead.
    EXPECT_EQ(host::ReadRaw<double>(bytes, raw::kNetZeroTripleA.at() + 8 * i), 10 + i);
    EXPECT_EQ(host::ReadRaw<double>(bytes, raw::kNetZeroTripleB.at() + 8 * i), 20 + i);
    EXPECT_EQ(host::ReadRaw<double>(bytes, raw::kNetUnitTriple.at() + 8 * i), 30 + i);
    EXPECT_EQ(host::ReadPtrAt(bytes, raw::kNetCoords, i), Tag(40 + i));
    EXPECT_EQ(host::ReadPtrAt(bytes, raw::kNetNormals, i), Tag(50 + i));
    EXPECT_EQ(host::ReadPtrAt(bytes, raw::kNetCorners, i), Tag(60 + i));
    EXPECT_EQ(host::ReadPtrAt(bytes, raw::kNetExtraA, i), Tag(70 + i));
    EXPECT_EQ(host::ReadPtrAt(bytes, raw::kNetExtraB, i), Tag(80 + i));
  }
  EXPECT_EQ(At<std::int32_t>(&n, raw::kNetVertexCapacity), 10000);
  EXPECT_EQ(At<std::int32_t>(&n, raw::kNetTriangleCapacity), 20000);
  EXPECT_EQ(At<std::int32_t>(&n, raw::kNetVertexCount), 123);
  EXPECT_EQ(At<std::int32_t>(&n, raw::kNetTriangleCount), 456);
  EXPECT_EQ(At<std::uint16_t>(&n, raw::kNetFlagWord), 0xbeef);
  // The spares are checked byte by byte, which also pins down their length of four.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bytes[raw::kNetSpareA.at() + i], 0xa1);
    EXPECT_EQ(bytes[raw::kNetSpareB.at() + i], 0xb2);
    EXPECT_EQ(bytes[raw::kNetSpareC.at() + i], 0xc3);
  }
  EXPECT_EQ(bytes[raw::kNetFlagByte.at()], 0x5a);
}

}  // namespace
}  // namespace iw

// The entries of the descriptor, the state and help entries, the setup data
// release and the default parameter block, linked into the test directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "isoweaver.h"
#include "module/params.h"
#include "module/setup_data.h"
#include "tools/host/descriptor_reader.h"
#include "tools/host/raw_records.h"

namespace iw {
namespace {

namespace raw = host::raw;

// Every block of a descriptor: the record, the module array, per module the
// two strings, the two lists, their arrays and type names.
std::vector<const void*> Blocks(const DLL_Descr* d) {
  // One module with one input and one output gives 10 pointers: 2 here, 4 for the module, then an
  // array and a type name for each of its two lists.
  std::vector<const void*> blocks = {d, d->modules};
  for (int i = 0; i < d->moduleCount; ++i) {
    const ModuleDescr& m = d->modules[i];
    blocks.insert(blocks.end(), {m.name, m.description, m.inputs, m.outputs});
    for (const PortList* list : {m.inputs, m.outputs}) {
      blocks.push_back(list->ports);
      for (int k = 0; k < list->count; ++k) blocks.push_back(list->ports[k].typeName);
    }
  }
  return blocks;
}

// A fatal assertion here ends only this helper, not the test that called it, so the caller still
// goes on to release its descriptor. The ASSERT_ macros also need the void return type.
void ExpectTheModule(const void* descriptor) {
  std::vector<host::ModuleInfo> modules;
  std::string error;
  ASSERT_TRUE(host::ReadDescriptor(descriptor, modules, error)) << error;
  // Fatal, because modules[0] is read next; the size checks on the port lists guard their first
  // elements in the same way.
  ASSERT_EQ(modules.size(), 1u);
  const host::ModuleInfo& m = modules[0];
  EXPECT_EQ(m.kind, 2);
  EXPECT_EQ(m.name, "Isoweaver");
  EXPECT_EQ(m.description, "Make a triangle net from the implicit function");
  ASSERT_EQ(m.inputs.size(), 1u);
  EXPECT_EQ(m.inputs[0].typeCode, 13);
  EXPECT_EQ(m.inputs[0].typeName, "Implicit function");
  ASSERT_EQ(m.outputs.size(), 1u);
  EXPECT_EQ(m.outputs[0].typeCode, 2);
  EXPECT_EQ(m.outputs[0].typeName, "Triangle net");
}

// The descriptor is read as raw memory through a void pointer, so the test checks the layout a
// host sees and not only the members the header declares.
TEST(Descriptor, ReadFromItsBytesListsTheOneModuleWithItsPorts) {
  DLL_Descr* d = Get_Modules();
  ASSERT_NE(d, nullptr);
  ExpectTheModule(d);
  EXPECT_EQ(Free_DLL_Descr(d), 0);
}

TEST(Descriptor, TwoCallsGiveIndependentDescriptors) {
  DLL_Descr* first = Get_Modules();
  // Made while the first is still alive. After a release the allocator may hand out the same
  // addresses again, and they would look like shared blocks.
  DLL_Descr* second = Get_Modules();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const std::vector<const void*> a = Blocks(first), b = Blocks(second);
  ASSERT_EQ(a.size(), b.size());
  for (const void* block : a) {
    SCOPED_TRACE(block);
    EXPECT_NE(block, nullptr);
    // The search is by address, not content: equal strings in both descriptors are expected, but
    // each must have its own storage. The next line finds a block that is used twice inside one
    // descriptor.
    EXPECT_EQ(std::count(b.begin(), b.end(), block), 0) << "no block is shared";
    EXPECT_EQ(std::count(a.begin(), a.end(), block), 1) << "every block is one of its own";
  }
  // Writing into one and releasing it leaves the other as it was.
  first->modules[0].name[0] = 'X';
  // The first name now reads "Xsoweaver". The second descriptor must still read "Isoweaver" after
  // this release, which fails if the two share a string or the release reaches too far.
  EXPECT_EQ(Free_DLL_Descr(first), 0);
  ExpectTheModule(second);
  EXPECT_EQ(Free_DLL_Descr(second), 0);
}

TEST(Descriptor, ReleaseOfNullIsZero) { EXPECT_EQ(Free_DLL_Descr(nullptr), 0); }

// A host builds the entry names from the descriptor's name, so renaming the module in one place
// only would leave its entries impossible to find.
TEST(Descriptor, NameIsThePrefixOfTheModuleEntries) {
  DLL_Descr* d = Get_Modules();
  ASSERT_NE(d, nullptr);
  const std::string name = d->modules[0].name;
  // The name was copied into a std::string above, so it outlives the descriptor.
  Free_DLL_Descr(d);
  EXPECT_EQ(name, ISOWEAVER_MODULE_NAME);
  for (const char* entry :
       {ISOWEAVER_STR(ISOWEAVER_ENTRY(_SETUP_FUNC)),
        ISOWEAVER_STR(ISOWEAVER_ENTRY(_MAIN_MODULE_FUNC)),
        ISOWEAVER_STR(ISOWEAVER_ENTRY(_FREE_SETUP_DATA)),
        ISOWEAVER_STR(ISOWEAVER_ENTRY(_FREE_DATA)), ISOWEAVER_STR(ISOWEAVER_ENTRY(_FREE_STATE)),
        ISOWEAVER_STR(ISOWEAVER_ENTRY(_HELP_FUNC))}) {
    SCOPED_TRACE(entry);
    // Searching backwards from position 0 can match only at the start, so the result is 0 for a
    // true prefix and npos otherwise, even if the name occurs later in the entry.
    EXPECT_EQ(std::string(entry).rfind(name + "_", 0), 0u);
  }
}

// Two of the four arguments are addresses that cannot be read and one is a local variable. An
// entry that followed or freed its argument would crash or change the 5.
TEST(FreeState, ReturnsZeroForAnyArgument) {
  int local = 5;
  for (void* state :
       {static_cast<void*>(nullptr), static_cast<void*>(&local),
        reinterpret_cast<void*>(static_cast<std::uintptr_t>(-1)), reinterpret_cast<void*>(0x10)}) {
    EXPECT_EQ(ISOWEAVER_ENTRY(_FREE_STATE)(state), 0);
  }
  EXPECT_EQ(local, 5);
}

// The pointer must stay the same because callers never release the text.
TEST(HelpText, SamePointerEveryTimeWithTheVersionInCrLfLines) {
  const char* first = ISOWEAVER_ENTRY(_HELP_FUNC)();
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ISOWEAVER_ENTRY(_HELP_FUNC)(), first);
  const std::string text = first;
  EXPECT_NE(text.find("1.8.0.2"), std::string::npos);
  EXPECT_NE(text.find("Isoweaver"), std::string::npos);
  // Starts at 1 because the last line needs no line end: four CR LF pairs make five lines.
  std::size_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // Fatal, since text[i - 1] would wrap below the start of the string if the text began with a
      // line feed.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(text[i - 1], '\r') << "line " << lines << " ends in CR LF";
      ++lines;
    } else if (text[i] == '\r') {
      // A carriage return as the very last character fails here, before the next index is read.
      ASSERT_LT(i + 1, text.size());
      EXPECT_EQ(text[i + 1], '\n');
    }
  }
  EXPECT_GE(lines, 5u) << "address, title and version, project, authors";
}

TEST(SetupData, FreeOfNullIsZero) { EXPECT_EQ(ISOWEAVER_ENTRY(_FREE_SETUP_DATA)(nullptr), 0); }

// The holder takes over the block: releasing the holder is the only clean-up, and deleting the
// block as well would free it twice.
TEST(SetupData, HoldersStateTheBlockSizeAndReleaseWithTheirBlock) {
  SetupData* data = NewSetupData(NewParamBlock());
  ASSERT_NE(data, nullptr);
  ASSERT_NE(data->params, nullptr);
  EXPECT_EQ(host::ReadRaw<std::int32_t>(data, raw::kSetupSize.at()),
            static_cast<std::int32_t>(raw::kParamSize.at()));
  // The pointer takes 4 or 8 bytes, the six bounds 48 and the seven 32-bit fields 28, which gives
  // 80 or 84. As 84 is no multiple of 8, padding at the end would change the size.
  EXPECT_EQ(data->size, sizeof(void*) == 4 ? 80 : 84);
  EXPECT_EQ(ISOWEAVER_ENTRY(_FREE_SETUP_DATA)(data), 0);

  // A holder without a block is released too.
  SetupData* empty = NewSetupData(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(ISOWEAVER_ENTRY(_FREE_SETUP_DATA)(empty), 0);
}

TEST(SetDefaultParams, WritesEveryFieldAtItsOffset) {
  unsigned char bytes[sizeof(ParamBlock)];
  // The fill makes a field that SetDefaultParams skips show up as garbage, where zeroed memory
  // could pass for a default of 0 or null.
  std::memset(bytes, 0xcd, sizeof bytes);
  EXPECT_EQ(SetDefaultParams(reinterpret_cast<ParamBlock*>(bytes)), 0);
  using host::ReadRaw;
  EXPECT_EQ(ReadRaw<void*>(bytes, raw::kParamFunction.at()), nullptr);
  EXPECT_EQ(ReadRaw<double>(bytes, raw::kParamXMin.at()), -4.0);
  EXPECT_EQ(ReadRaw<double>(bytes, raw::kParamXMax.at()), 4.0);
  EXPECT_EQ(ReadRaw<double>(bytes, raw::kParamYMin.at()), -4.0);
  EXPECT_EQ(ReadRaw<double>(bytes, raw::kParamYMax.at()), 4.0);
  EXPECT_EQ(ReadRaw<double>(bytes, raw::kParamZMin.at()), -4.0);
  EXPECT_EQ(ReadRaw<double>(bytes, raw::kParamZMax.at()), 4.0);
  EXPECT_EQ(ReadRaw<std::int32_t>(bytes, raw::kParamResultReady.at()), 0);
  EXPECT_EQ(ReadRaw<std::int32_t>(bytes, raw::kParamRunWithDialog.at()), 1);
  EXPECT_EQ(ReadRaw<std::int32_t>(bytes, raw::kParamBounds.at()), 1000);
  EXPECT_EQ(ReadRaw<std::int32_t>(bytes, raw::kParamMethod.at()), 2);
  EXPECT_EQ(ReadRaw<std::uint32_t>(bytes, raw::kParamCubeCount.at()), 160u);
  EXPECT_EQ(ReadRaw<std::int32_t>(bytes, raw::kParamThreads.at()), 1);
  EXPECT_EQ(ReadRaw<std::int32_t>(bytes, raw::kParamAngleDivisions.at()), 18);

  ParamBlock* block = NewParamBlock();
  ASSERT_NE(block, nullptr);
  // Compares whole blocks, so a byte that SetDefaultParams left at 0xcd would show here even if no
  // field check above covers it.
  EXPECT_EQ(std::memcmp(block, bytes, sizeof bytes), 0) << "a new block holds the defaults";
  ParamBlock* copy = CopyParamBlock(block);
  ASSERT_NE(copy, nullptr);
  // The copy needs its own storage, because both blocks are deleted separately below.
  EXPECT_NE(copy, block);
  EXPECT_EQ(std::memcmp(copy, block, sizeof bytes), 0);
  DeleteParamBlock(block);
  DeleteParamBlock(copy);
}

}  // namespace
}  // namespace iw

// The host's records read and written as raw bytes at fixed offsets, the way
// the host environment sees them; nothing here uses the module's structs.
//
// Offsets are those of the 32-bit layout; on a 64-bit process every pointer is
// 8 bytes wide, moving each later field by 4 per pointer before it (the mapping
// that isoweaver.h documents). Both columns are written out below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace iw::host {

struct RawField {
  std::size_t at32;
  std::size_t at64;
  std::size_t at() const { return sizeof(void*) == 4 ? at32 : at64; }
};

namespace raw {
// DLL_Descr
inline constexpr RawField kDescrModuleCount{0, 0}, kDescrModules{4, 4}, kDescrSize{8, 12};
// ModuleDescr
inline constexpr RawField kModuleKind{0, 0}, kModuleName{4, 4}, kModuleDescription{8, 12},
    kModuleInputs{12, 20}, kModuleOutputs{16, 28}, kModuleSize{20, 36};
// PortList and PortEntry
inline constexpr RawField kPortListCount{0, 0}, kPortListPorts{4, 4}, kPortListSize{8, 12};
inline constexpr RawField kPortTypeCode{0, 0}, kPortTypeName{4, 4}, kPortSize{8, 12};
// DataList and DataItem
inline constexpr RawField kListCount{0, 0}, kListItems{4, 4}, kListSize{8, 12};
inline constexpr RawField kItemTypeCode{0, 0}, kItemData{4, 4}, kItemSize{8, 12},
    kItemReservedA{12, 16}, kItemReservedB{16, 20}, kItemReservedC{20, 24}, kItemRecordSize{24, 28};
// ParamBlock
inline constexpr RawField kParamFunction{0, 0}, kParamXMin{4, 8}, kParamXMax{12, 16},
    kParamYMin{20, 24}, kParamYMax{28, 32}, kParamZMin{36, 40}, kParamZMax{44, 48},
    kParamResultReady{52, 56}, kParamRunWithDialog{56, 60}, kParamBounds{60, 64},
    kParamMethod{64, 68}, kParamCubeCount{68, 72}, kParamThreads{72, 76},
    kParamAngleDivisions{76, 80}, kParamSize{80, 84};
// SetupData
inline constexpr RawField kSetupParams{0, 0}, kSetupSize{4, 8}, kSetupRecordSize{8, 12};
// TriangleNet
inline constexpr RawField kNetXMin{0, 0}, kNetXMax{8, 8}, kNetYMin{16, 16}, kNetYMax{24, 24},
    kNetZMin{32, 32}, kNetZMax{40, 40}, kNetZeroTripleA{48, 48}, kNetZeroTripleB{72, 72},
    kNetUnitTriple{96, 96}, kNetVertexCapacity{120, 120}, kNetTriangleCapacity{124, 124},
    kNetVertexCount{128, 128}, kNetTriangleCount{132, 132}, kNetFlagWord{136, 136},
    kNetCoords{138, 138}, kNetSpareA{150, 162}, kNetNormals{154, 166}, kNetSpareB{166, 190},
    kNetCorners{170, 194}, kNetExtraA{182, 218}, kNetExtraB{194, 242}, kNetSpareC{206, 266},
    kNetFlagByte{210, 270}, kNetSize{211, 271};
}  // namespace raw

template <typename T>
T ReadRaw(const void* record, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
  return value;
}

template <typename T>
void WriteRaw(void* record, std::size_t offset, T value) {
  std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

inline std::int32_t ReadI32(const void* record, RawField f) {
  return ReadRaw<std::int32_t>(record, f.at());
}
inline double ReadF64(const void* record, RawField f) { return ReadRaw<double>(record, f.at()); }
inline void* ReadPtr(const void* record, RawField f) { return ReadRaw<void*>(record, f.at()); }
// The i-th pointer of an array of pointers that starts at f.
inline void* ReadPtrAt(const void* record, RawField f, std::size_t i) {
  return ReadRaw<void*>(record, f.at() + i * sizeof(void*));
}

}  // namespace iw::host

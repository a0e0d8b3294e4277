// Setup data: its blocks and the release entry.
#include "module/setup_data.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "module/params.h"

namespace iw {

ParamBlock* NewParamBlock() {
  ParamBlock* block = static_cast<ParamBlock*>(std::malloc(sizeof(ParamBlock)));
  if (block != nullptr) SetDefaultParams(block);
  return block;
}

// Copies the bytes as they are, so the function pointer is shared with source, which must not be
// null.
ParamBlock* CopyParamBlock(const ParamBlock* source) {
  ParamBlock* block = static_cast<ParamBlock*>(std::malloc(sizeof(ParamBlock)));
  if (block != nullptr) std::memcpy(block, source, sizeof(ParamBlock));
  return block;
}

void DeleteParamBlock(ParamBlock* block) { std::free(block); }

SetupData* NewSetupData(ParamBlock* params) {
  SetupData* data = static_cast<SetupData*>(std::malloc(sizeof(SetupData)));
  if (data == nullptr) return nullptr;
  data->params = params;
  // The size is that of the parameter block, not of this two-field holder.
  data->size = static_cast<std::int32_t>(sizeof(ParamBlock));
  return data;
}

}  // namespace iw

extern "C" {

// The block goes first because its address is read from the holder. A null holder is accepted, and
// so is a holder without a block.
ISOWEAVER_API int32_t ISOWEAVER_CALL ISOWEAVER_ENTRY(_FREE_SETUP_DATA)(SetupData* data) {
  if (data == nullptr) return 0;
  iw::DeleteParamBlock(data->params);
  std::free(data);
  return 0;
}

}  // extern "C"

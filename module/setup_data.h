// The blocks of setup data the module hands to the host: ParamBlock and its
// SetupData holder. Every holder and block the module makes comes from here, so
// that Isoweaver_FREE_SETUP_DATA releases it with the allocator that made it.
#pragma once

#include "isoweaver.h"

namespace iw {

// A new block holding the defaults of SetDefaultParams; null when memory runs
// out. Released by DeleteParamBlock, or with its holder.
ParamBlock* NewParamBlock();
// A new block holding a copy of source; null when memory runs out.
ParamBlock* CopyParamBlock(const ParamBlock* source);
// Releases a block of NewParamBlock or CopyParamBlock (null accepted).
void DeleteParamBlock(ParamBlock* block);

// A new holder {params, sizeof(ParamBlock)} that owns params (which may be
// null); null when memory runs out (params is then not taken). Released by
// Isoweaver_FREE_SETUP_DATA together with its block.
SetupData* NewSetupData(ParamBlock* params);

}  // namespace iw

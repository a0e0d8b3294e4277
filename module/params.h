// Defaults of the parameter block.
#pragma once

#include <cstdint>

#include "isoweaver.h"

namespace iw {

// Writes every field of block with its default: null function, area -4 ... 4 on
// each axis, resultReady 0, runWithDialog 1, bounds 1000, method 2 (exhaustive
// search), cubeCount 160, threads 1, angleDivisions 18. Returns 0.
std::int32_t SetDefaultParams(ParamBlock* block);

}  // namespace iw

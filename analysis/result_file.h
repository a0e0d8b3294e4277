// The result file (".rsl"): the lines of the run report list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/save_status.h"

namespace iw {

// Writes each line followed by "\n", in text mode, in order; no header (an empty
// list gives an empty file). Returns kSaveDone, or kSaveFailed when the file
// cannot be opened or a write or the close fails.
std::int32_t WriteResultFile(const char* path, const std::vector<std::string>& lines);

}  // namespace iw

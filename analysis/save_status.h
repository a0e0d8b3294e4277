// Results of the file writers.
#pragma once

#include <cstdint>

namespace iw {

// 0: the file is written and closed. 1: it could not be opened, or a write or the
// close failed (disk full, for example); whatever reached the file is incomplete.
inline constexpr std::int32_t kSaveDone = 0;
inline constexpr std::int32_t kSaveFailed = 1;

// Receives progress positions 0 ... 100 of a writer.
using SaveProgress = void (*)(void* context, std::int32_t position);

}  // namespace iw

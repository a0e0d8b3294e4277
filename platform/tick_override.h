// Backend side of the fixed tick count of tests.
#pragma once

#include <cstdint>

namespace iw {

// True and the value when a test has fixed the tick count.
bool FixedTickCount(std::uint32_t& value);

}  // namespace iw

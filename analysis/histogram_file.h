// The histogram file (".hist"): one line per bin of an angle histogram.
#pragma once

#include <cstdint>

#include "analysis/angle_histogram.h"
#include "analysis/save_status.h"

namespace iw {

// Writes, in text mode, "#Histogram cetnosti jednotlivych uhlu v triangulaci\n\n"
// and for b = 0 ... N - 1 the line "%3.1f-%3.1f\t%ld\n" of b * w, (b + 1) * w
// and counts[b], where w = 180 / N and the products are single precision.
// Returns kSaveDone, or kSaveFailed when the file cannot be opened or a write or
// the close fails.
std::int32_t WriteHistogramFile(const char* path, const AngleHistogram& histogram);

}  // namespace iw

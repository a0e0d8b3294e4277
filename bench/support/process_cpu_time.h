// CPU time of the whole benchmark process, for the benchmarks that set a run's
// CPU time against its wall time.
#pragma once

#include <ctime>

namespace iw {

// User and system seconds of every thread of the process so far.
inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace iw

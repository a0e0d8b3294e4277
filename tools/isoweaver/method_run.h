// One run of a work method on the module's launchers, asynchronously, with a
// notification queue as the notify window: the run notifications drive the
// progress display, each worker is joined on its WM_WORKER_DONE, and a stop
// request (Ctrl-C) waits until every worker has ended by itself.
#pragma once

#include <cstdint>

#include "surface/run_state.h"
#include "tools/isoweaver/progress_display.h"

namespace iw::cli {

struct MethodRunResult {
  std::int32_t status = 0;  // 0 done, -1 no start point or seed, 5 stopped
  std::uint32_t runTimeMs = 0;
};

// Runs RunState.params->method (0 ... 3) on run, whose
// ParamBlock holds the function. stopRequested is polled while the run is in
// work; once it returns true the run's stop request is raised (if it is not
// already) and the workers are waited for. Returns after every worker has
// ended; the mesh is in the working record of the method.
MethodRunResult RunMethod(RunState* run, ProgressDisplay* display, bool (*stopRequested)());

}  // namespace iw::cli

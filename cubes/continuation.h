// The cube continuation (methods 0 and 1): its launcher, its worker thread and
// the step to a face neighbour.
#pragma once

#include <cstdint>

#include "cubes/cube_process.h"
#include "platform/platform.h"
#include "surface/run_state.h"

namespace iw {

// Made by StartCubeContinuation, owned and released by the worker.
struct ContinuationWorkerRecord {
  WindowHandle notifyWindow;  // null in a synchronous run
  std::uint32_t workerIndex;  // always 0
  RunState* runState;
};

// Clears the stop request, resets the results, sets up RunState.cube and starts
// ContinuationWorker.
// - window null (synchronous): waits for the worker and returns its result, -1
//   when no start point was found (RunState.cube is then null), else 0. slot is
//   not used.
// - window given (asynchronous): stores the thread in *slot and returns 0 at once;
//   the caller joins it (JoinThread) on WM_WORKER_DONE.
// When the set-up or the thread cannot be made, the run ends without a result:
// stores empty, tables released, WM_WORKER_DONE (0, 0) posted to window, *slot
// null, result 0.
std::int32_t StartCubeContinuation(RunState* run, WindowHandle window, Thread** slot);

// The thread procedure; argument is a ContinuationWorkerRecord. Start search by
// ParamBlock.method, start point, then the depth-first walk over the cubes that
// the surface crosses, with WM_RUN_PULSE / WM_RUN_COUNTS whenever the triangle
// count stands on a multiple of 1000, WM_WORKER_DONE at the end and the search
// tables released. Result 0, or 0xFFFFFFFF (-1) when no start point was found.
// A stop request ends it between two cubes (or two tries of the start search):
// nothing more is posted, the stores keep their complete triangles, the tables
// are released. When memory runs out the run ends without a result (stores
// emptied, tables released, WM_WORKER_DONE with 0).
std::uint32_t ContinuationWorker(void* argument);

}  // namespace iw

// The marching-triangles method (method 3): its launcher and its worker thread.
#pragma once

#include <cstdint>

#include "marching/mt_mesh.h"
#include "platform/platform.h"
#include "surface/run_state.h"

namespace iw {

// Made by StartMarchingTriangles, owned and released by the worker.
struct MtWorkerRecord {
  WindowHandle notifyWindow;  // null in a synchronous run
  std::uint32_t workerIndex;  // always 0
  RunState* runState;
};

// Clears the stop request, resets the results, sets up RunState.mesh and starts
// MtWorker.
// - window null (synchronous): waits for the worker and returns its result: -1
//   when no seed was found or built (RunState.mesh is then null), else 0. slot is
//   not used.
// - window given (asynchronous): stores the thread in *slot and returns 0 at once;
//   the caller joins it (JoinThread) on WM_WORKER_DONE.
// When the set-up or the thread cannot be made, the run ends without a result:
// stores empty, grid released, WM_WORKER_DONE (0, 0) posted to window, *slot
// null, result 0.
std::int32_t StartMarchingTriangles(RunState* run, WindowHandle window, Thread** slot);

// The thread procedure; argument is an MtWorkerRecord. Seed point, seed hexagon,
// then growth steps on the current front until no front with more than two nodes
// is left; WM_RUN_PULSE / WM_RUN_COUNTS whenever a step leaves the triangle count
// on a multiple of 1000, WM_WORKER_DONE (index, 0) at the end, (index, -1) when no
// seed was found or built. Result 0, or 0xFFFFFFFF (-1) without a seed.
// The grid and the remaining fronts are released when the run ends.
// A stop request ends the run before a seed pass or a growth step: nothing more
// is posted and the stores keep every triangle made so far. When memory runs out
// the run ends without a result (stores emptied, WM_WORKER_DONE with 0).
std::uint32_t MtWorker(void* argument);

// The most triangles a run makes before it ends with what it has: 8 * A / h^2,
// with A the surface area of the doubled area box and h the edge length (about
// three times that area in triangles of edge h), at most INT32_MAX. A front that
// keeps growing over a surface it has already covered (a front that never closes)
// would otherwise grow until memory runs out.
std::int32_t MtTriangleBudget(const ParamBlock* params, double edgeLength);

}  // namespace iw

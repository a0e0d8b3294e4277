#include "run/work_method.h"

#include "cubes/continuation.h"
#include "cubes/exhaustive_search.h"
#include "marching/mt_worker.h"
#include "run/run_results.h"

namespace iw {

std::int32_t LaunchWorkMethod(RunState* run, WindowHandle window, Thread** slots) {
  // The results of both working records go before any method runs.
  ResetResults(run);
  switch (run->params->method) {
    case ISOWEAVER_METHOD_RANDOM_SEARCH:
    case ISOWEAVER_METHOD_NUMERIC:
      return StartCubeContinuation(run, window, slots);
    case ISOWEAVER_METHOD_EXHAUSTIVE:
      StartExhaustiveSearch(run, window, slots);
      return 0;
    case ISOWEAVER_METHOD_MARCHING_TRIANGLES:
      return StartMarchingTriangles(run, window, slots);
    default:
      return 0;
  }
}

}  // namespace iw

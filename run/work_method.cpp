#include "run/work_method.h"

#include <cmath>

#include "cubes/continuation.h"
#include "cubes/exhaustive_search.h"
#include "marching/mt_worker.h"
#include "run/run_results.h"

namespace iw {

bool CanServeRun(const ParamBlock& params) {
  for (double bound :
       {params.xMin, params.xMax, params.yMin, params.yMax, params.zMin, params.zMax}) {
    if (!std::isfinite(bound)) return false;
  }
  return params.cubeCount <= kMaxCubeCount;
}

bool RunFits(const ParamBlock& params) {
  if (params.method == ISOWEAVER_METHOD_EXHAUSTIVE)
    return ExhaustiveScanFits(params.cubeCount, params.threads);
  return true;
}

std::int32_t LaunchWorkMethod(RunState* run, WindowHandle window, Thread** slots) {
  // Decided before anything is reset: a refused run keeps the last results.
  if (!CanServeRun(*run->params) || !RunFits(*run->params)) return kLaunchRefused;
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

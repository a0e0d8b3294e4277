// The launch of any work method: the cube continuation (methods 0 and 1), the
// exhaustive search (2) and marching triangles (3), by ParamBlock.method.
#pragma once

#include <cstdint>

#include "isoweaver.h"
#include "platform/platform.h"
#include "surface/run_state.h"

namespace iw {

// Whether method names one of the four work methods.
inline bool IsWorkMethod(std::int32_t method) {
  return method >= ISOWEAVER_METHOD_RANDOM_SEARCH && method <= ISOWEAVER_METHOD_MARCHING_TRIANGLES;
}

// Thread slots a run of params.method needs: ParamBlock.threads for the
// exhaustive search (its launcher may lower that count), one otherwise.
inline std::int32_t WorkMethodSlots(const ParamBlock& params) {
  return params.method == ISOWEAVER_METHOD_EXHAUSTIVE ? params.threads : 1;
}

// The largest cube count a run accepts, the top of the documented range.
constexpr std::uint32_t kMaxCubeCount = 10000;

// Whether any run can serve params: every bound of the area finite and the cube
// count at most kMaxCubeCount. An infinite or NaN bound makes the methods
// follow or grow the surface without end, and a cube count beyond the range
// makes the start searches and the grids unbounded; a host may restore any
// bytes, so such a block is refused before anything starts.
bool CanServeRun(const ParamBlock& params);

// Whether a run of params can fit in the memory a run may take, as far as that
// is known before it starts: the exhaustive search's planes must fit
// (ExhaustiveScanFits); the other methods grow with the surface and are judged
// as they run.
bool RunFits(const ParamBlock& params);

// LaunchWorkMethod's result for a block that CanServeRun or RunFits refuses:
// nothing was started, reset or evaluated, and no notification will come.
constexpr std::int32_t kLaunchRefused = -2;

// Refuses a block CanServeRun or RunFits rejects; otherwise empties the results of both
// working records (ResetResults), then launches RunState.params->method with
// the launch convention: a null window runs it synchronously, a window with
// slots (WorkMethodSlots of them) asynchronously. Returns kLaunchRefused for a
// block no run can serve, -1 when method 0, 1 or 3 found no start point or
// seed in a synchronous run, else 0; the exhaustive search is judged by its
// stores alone, and a method outside 0 ... 3 launches nothing.
std::int32_t LaunchWorkMethod(RunState* run, WindowHandle window, Thread** slots);

}  // namespace iw

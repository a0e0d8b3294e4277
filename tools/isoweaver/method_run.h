// One run of a work method on the module's launchers, asynchronously, with a
// notification queue as the notify window: the run notifications go to an
// observer (the command's progress display, the Python module's callback),
// each worker is joined on its WM_WORKER_DONE, and a stop request (Ctrl-C, an
// error in the caller's function) waits until every worker has ended by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "surface/mesh_view.h"
#include "surface/run_state.h"
#include "tools/isoweaver/run_observer.h"

namespace iw::cli {

struct MethodRunResult {
  std::int32_t status = 0;  // 0 done, -1 no start point or seed, 5 stopped
  std::uint32_t runTimeMs = 0;
};

// Runs RunState.params->method (0 ... 3) on run, whose ParamBlock holds the
// function; observer may be null. stopRequested (may be empty) is polled on the
// calling thread while the run is in work; once it returns true the run's stop
// request is raised (if it is not already) and the workers are waited for.
// Returns after every worker has ended; the mesh is in the working record of
// the method. Methods 0 and 1 run on ParamBlock.threads workers
// (RunState.continuationWorkers), as method 2 does.
MethodRunResult RunMethod(RunState* run, RunObserver* observer,
                          const std::function<bool()>& stopRequested);

// The run report's block for a finished run of run's method, whose function
// line is functionText. For methods 0 and 1 a line "Seed:\t S" after the
// threads line names the start search's seed (RunState.seed), with which the
// run can be repeated.
std::vector<std::string> MethodRunReportLines(const RunState* run, const MethodRunResult& result,
                                              const std::string& functionText);

// Why a finished run made no mesh: "Start point not found." or "No data
// generated."; null when it made one, which *mesh then views.
const char* MethodRunFailure(const RunState* run, const MethodRunResult& result, MeshView* mesh);

// A seed for a run that was given none: drawn from the clock, as the module's
// worker draws it for the host.
std::uint32_t DrawRunSeed();

// The report's line for a run of method 0 or 1 that Bounds cut: the surface
// went on across a face toward a cube beyond them (CubeProcess.boundsClipped).
std::string ClippedLine(const RunState& run);

// Empties and releases the working records of run and their search tables;
// run's ParamBlock stays.
void ReleaseRunRecords(RunState* run);

}  // namespace iw::cli

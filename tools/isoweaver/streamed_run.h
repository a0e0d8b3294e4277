// The exhaustive search written to files as it goes (--stream): the slabs are
// meshed in ranges one after another, each on all the run's threads in bands
// of rows, and each range is merged into the mesh files as it ends
// (StreamMeshFile), so neither the mesh nor more than a range or two of it,
// nor whole planes per thread, are held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "surface/run_state.h"
#include "tools/isoweaver/run_observer.h"

namespace iw::cli {

struct StreamedRunResult {
  std::int32_t status = 0;  // 0 done, 5 stopped (kRunStatusStopped), 1 failed
  std::uint32_t runTimeMs = 0;
  std::int32_t triangleCount = 0;
  std::int32_t vertexCount = 0;
  // Why it failed: "No data generated.", or a file that could not be written
  // ("PATH not written: why"), or a range that ran out of memory.
  std::string failure;
  bool fileFailed = false;  // the failure is a file's
};

// How a streamed run over n corners per axis cuts the grid: ranges of slabs,
// each scanned in bands of rows (SetExhaustiveSlabRange), so each worker holds
// the planes of a band's rows, not whole planes. Ranges of about 2^29 corners
// (16 ... 64 slabs) keep the stores of a range in flight small and the planes
// where ranges meet (evaluated by both) few; about eight bands per thread keep
// the threads busy to a range's end, with at least 16 rows each so that the
// rows where bands meet (evaluated by both) are few.
struct StreamCut {
  std::int32_t rangeSlabs;
  std::int32_t bandRows;
};
StreamCut StreamCutOf(std::int32_t n, std::int32_t threads);

// Runs method 2 of run (its ParamBlock holds the function) range by range and
// writes every path (.ply or .stl) as WriteMeshFile would write the mesh, in
// the order ReverseForViewers(moduleOrder) gives. A run that is stopped or
// fails before its end leaves none of the files under its name. observer (may be null) sees the
// progress and counts of the whole run.
StreamedRunResult RunStreamed(RunState* run, RunObserver* observer,
                              const std::function<bool()>& stopRequested,
                              const std::vector<std::string>& paths, bool moduleOrder);

}  // namespace iw::cli

// What the workers of the exhaustive run in work share besides the CubeProcess:
// whether the run has failed (memory, set-up, a thread that did not start) and
// the latest store counts for the progress notifications. Process-wide, like the
// search lock: one cube-method run is in work at a time.
#pragma once

#include <cstdint>

#include "cubes/cube_process.h"

namespace iw {

// Clears the failure and the counts; the launcher calls it before any worker runs.
void BeginExhaustiveRunStatus();

void MarkExhaustiveRunFailed();
// Read without a lock; a failure shows at the workers' next check.
bool ExhaustiveRunFailed();

// With the search lock held, after a change of the tables or stores: carries a
// memory failure of the process over into the run's failure and publishes the
// triangle and vertex counts.
void NoteProcessState(const CubeProcess* process);

// The counts last published; read without the lock (they may lag behind).
void ReadExhaustiveCounts(std::int32_t* triangles, std::int32_t* vertices);

}  // namespace iw

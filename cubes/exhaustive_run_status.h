// What the workers of the exhaustive run in work share besides the CubeProcess:
// whether the run has failed (memory, set-up, a thread that did not start) and
// each worker's latest store counts for the progress notifications.
// Process-wide, like the search lock: one cube-method run is in work at a time.
#pragma once

#include <cstdint>

namespace iw {

// Clears the failure and makes room for the counts of workers workers (all 0);
// the launcher calls it before any worker runs. False when memory runs out (the
// run is then marked failed and the counts read 0).
bool BeginExhaustiveRunStatus(std::int32_t workers);
// Releases the counts; called once no worker reads or writes them any more.
void EndExhaustiveRunStatus();

void MarkExhaustiveRunFailed();
// Read without a lock; a failure shows at the workers' next check.
bool ExhaustiveRunFailed();

// Worker worker's own store counts, published without a lock.
void PublishWorkerCounts(std::int32_t worker, std::int32_t triangles, std::int32_t vertices);

// The sums of the counts last published by all workers; read without a lock
// (they may lag behind).
void ReadExhaustiveCounts(std::int32_t* triangles, std::int32_t* vertices);

}  // namespace iw

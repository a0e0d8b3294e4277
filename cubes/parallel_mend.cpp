// The mend of face triangle pairs (cubes/face_pairs.h) on the workers of a
// parallel continuation: they search the finished stores for the triangles on
// one grid plane in chunks, and the few found are then compared and laid anew
// as one worker's mend does, so the stores end as MendFaceTrianglePairs leaves
// them.
#include <cstring>

#include "cubes/face_pairs.h"
#include "cubes/parallel_run.h"
#include "platform/memory.h"

namespace iw {
namespace {

// Triangles a worker searches at once: about ten microseconds of work. A mesh
// of 30,000 triangles then gives fifteen workers a chunk each, and none waits
// long at the end for another.
constexpr std::int32_t kMendChunk = 1 << 11;

}  // namespace

void StartMend(ParallelRun* run) {
  run->mendTriangles = run->process->triangleCount;
  run->nextChunk.store(0, std::memory_order_relaxed);
}

void MendWorker(ParallelRun* run, std::int32_t w) {
  ParallelWorker* worker = &run->workers[w];
  const std::int32_t count = run->mendTriangles;
  for (;;) {
    if (run->mendFailed.load(std::memory_order_relaxed)) return;
    const std::int32_t chunk = run->nextChunk.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= (count + kMendChunk - 1) / kMendChunk) return;
    const std::int32_t begin = chunk * kMendChunk;
    const std::int32_t end = count - begin < kMendChunk ? count : begin + kMendChunk;
    if (!CollectPlaneTriangles(run->process, begin, end, &worker->planes, &worker->planeCount,
                               &worker->planeCapacity)) {
      run->mendFailed.store(true, std::memory_order_relaxed);
      return;
    }
  }
}

void FinishMend(ParallelRun* run) {
  std::int64_t total = 0;
  for (std::int32_t w = 0; w < run->workerCount; ++w) total += run->workers[w].planeCount;
  // Without memory for the comparison the stores stay as they are, as with
  // one worker.
  if (run->mendFailed.load(std::memory_order_relaxed) || run->mendTriangles < 2 || total == 0)
    return;
  auto* found = static_cast<PlaneTriangle*>(
      MemAlloc(sizeof(PlaneTriangle) * static_cast<std::size_t>(total)));
  if (found == nullptr) return;
  std::int32_t at = 0;
  for (std::int32_t w = 0; w < run->workerCount; ++w) {
    const ParallelWorker& worker = run->workers[w];
    if (worker.planeCount == 0) continue;  // (its list may be null)
    std::memcpy(found + at, worker.planes,
                sizeof(PlaneTriangle) * static_cast<std::size_t>(worker.planeCount));
    at += worker.planeCount;
  }
  MendPlaneTriangles(run->process, found, at);
  MemFree(found);
}

}  // namespace iw

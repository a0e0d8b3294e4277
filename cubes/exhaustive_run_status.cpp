#include "cubes/exhaustive_run_status.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/memory.h"

namespace iw {
namespace {

// Each worker writes its counts after every row: one cache line per worker, so
// the workers do not take the line from each other.
constexpr std::size_t kLine = 64;
struct WorkerCounts {
  std::atomic<std::int32_t> triangles{0};
  std::atomic<std::int32_t> vertices{0};
  char pad[kLine - 2 * sizeof(std::atomic<std::int32_t>)];
};
static_assert(sizeof(WorkerCounts) == kLine, "one line per worker");

std::atomic<bool> g_failed{false};
WorkerCounts* g_counts = nullptr;  // line-aligned within g_countsBlock
void* g_countsBlock = nullptr;
std::int32_t g_workers = 0;

}  // namespace

bool BeginExhaustiveRunStatus(std::int32_t workers) {
  g_failed.store(false, std::memory_order_relaxed);
  EndExhaustiveRunStatus();
  if (workers <= 0) return true;
  void* raw = MemAlloc(sizeof(WorkerCounts) * static_cast<std::size_t>(workers) + kLine);
  if (raw == nullptr) {
    MarkExhaustiveRunFailed();
    return false;
  }
  g_countsBlock = raw;
  const auto at = (reinterpret_cast<std::uintptr_t>(raw) + kLine - 1) & ~(kLine - 1);
  g_counts = reinterpret_cast<WorkerCounts*>(at);
  for (std::int32_t w = 0; w < workers; ++w) new (&g_counts[w]) WorkerCounts();
  g_workers = workers;
  return true;
}

void EndExhaustiveRunStatus() {
  MemFree(g_countsBlock);
  g_countsBlock = nullptr;
  g_counts = nullptr;
  g_workers = 0;
}

void MarkExhaustiveRunFailed() { g_failed.store(true, std::memory_order_relaxed); }

bool ExhaustiveRunFailed() { return g_failed.load(std::memory_order_relaxed); }

void PublishWorkerCounts(std::int32_t worker, std::int32_t triangles, std::int32_t vertices) {
  if (worker < 0 || worker >= g_workers) return;
  WorkerCounts& counts = g_counts[worker];
  // Most rows add nothing: a store only when a count changed keeps the line
  // shared with worker 0, which reads every worker's counts.
  if (counts.triangles.load(std::memory_order_relaxed) != triangles)
    counts.triangles.store(triangles, std::memory_order_relaxed);
  if (counts.vertices.load(std::memory_order_relaxed) != vertices)
    counts.vertices.store(vertices, std::memory_order_relaxed);
}

void ReadExhaustiveCounts(std::int32_t* triangles, std::int32_t* vertices) {
  std::int64_t t = 0;
  std::int64_t v = 0;
  for (std::int32_t w = 0; w < g_workers; ++w) {
    t += g_counts[w].triangles.load(std::memory_order_relaxed);
    v += g_counts[w].vertices.load(std::memory_order_relaxed);
  }
  *triangles = static_cast<std::int32_t>(t);
  *vertices = static_cast<std::int32_t>(v);
}

}  // namespace iw

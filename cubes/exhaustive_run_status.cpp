#include "cubes/exhaustive_run_status.h"

#include <atomic>
#include <new>

#include "platform/memory.h"

namespace iw {
namespace {

struct WorkerCounts {
  std::atomic<std::int32_t> triangles{0};
  std::atomic<std::int32_t> vertices{0};
};

std::atomic<bool> g_failed{false};
WorkerCounts* g_counts = nullptr;
std::int32_t g_workers = 0;

}  // namespace

bool BeginExhaustiveRunStatus(std::int32_t workers) {
  g_failed.store(false, std::memory_order_relaxed);
  EndExhaustiveRunStatus();
  if (workers <= 0) return true;
  void* raw = MemAlloc(sizeof(WorkerCounts) * static_cast<std::size_t>(workers));
  if (raw == nullptr) {
    MarkExhaustiveRunFailed();
    return false;
  }
  g_counts = static_cast<WorkerCounts*>(raw);
  for (std::int32_t w = 0; w < workers; ++w) new (&g_counts[w]) WorkerCounts();
  g_workers = workers;
  return true;
}

void EndExhaustiveRunStatus() {
  MemFree(g_counts);
  g_counts = nullptr;
  g_workers = 0;
}

void MarkExhaustiveRunFailed() { g_failed.store(true, std::memory_order_relaxed); }

bool ExhaustiveRunFailed() { return g_failed.load(std::memory_order_relaxed); }

void PublishWorkerCounts(std::int32_t worker, std::int32_t triangles, std::int32_t vertices) {
  if (worker < 0 || worker >= g_workers) return;
  g_counts[worker].triangles.store(triangles, std::memory_order_relaxed);
  g_counts[worker].vertices.store(vertices, std::memory_order_relaxed);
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

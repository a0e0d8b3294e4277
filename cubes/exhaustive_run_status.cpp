#include "cubes/exhaustive_run_status.h"

#include <atomic>

namespace iw {
namespace {
std::atomic<bool> g_failed{false};
std::atomic<std::int32_t> g_triangles{0};
std::atomic<std::int32_t> g_vertices{0};
}  // namespace

void BeginExhaustiveRunStatus() {
  g_failed.store(false, std::memory_order_relaxed);
  g_triangles.store(0, std::memory_order_relaxed);
  g_vertices.store(0, std::memory_order_relaxed);
}

void MarkExhaustiveRunFailed() { g_failed.store(true, std::memory_order_relaxed); }

bool ExhaustiveRunFailed() { return g_failed.load(std::memory_order_relaxed); }

void NoteProcessState(const CubeProcess* process) {
  if (process->memoryFailed != 0) MarkExhaustiveRunFailed();
  g_triangles.store(process->triangleCount, std::memory_order_relaxed);
  g_vertices.store(process->vertexCount, std::memory_order_relaxed);
}

void ReadExhaustiveCounts(std::int32_t* triangles, std::int32_t* vertices) {
  *triangles = g_triangles.load(std::memory_order_relaxed);
  *vertices = g_vertices.load(std::memory_order_relaxed);
}

}  // namespace iw

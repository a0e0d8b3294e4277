// The three hash tables of the sparse grid: corner values, visited cubes and the
// vertices on grid edges. Every chain is singly linked with new entries at the
// head; entries live in the run's arena.
#include <cstddef>
#include <utility>

#include "cubes/cube_process.h"
#include "cubes/run_arena.h"

namespace iw {
namespace {

CubeProcess* OwnerOf(const void* table) { return HeaderOfTable(table)->owner; }

// Puts the corners of an edge in the order i, then j, then k.
void OrderEdge(std::int32_t& i1, std::int32_t& j1, std::int32_t& k1, std::int32_t& i2,
               std::int32_t& j2, std::int32_t& k2) {
  if (i1 > i2 || (i1 == i2 && j1 > j2) || (i1 == i2 && j1 == j2 && k1 > k2)) {
    std::swap(i1, i2);
    std::swap(j1, j2);
    std::swap(k1, k2);
  }
}

}  // namespace

std::int32_t LoadCornerRecord(RunState* run, std::int32_t i, std::int32_t j, std::int32_t k,
                              CornerRecord* record) {
  CubeProcess* cp = run->cube;
  const ParamBlock* pb = run->params;
  const double s = cp->cubeSize;
  record->i = i;
  record->j = j;
  record->k = k;
  record->x = pb->xMin + static_cast<double>(i) * s;
  record->y = pb->yMin + static_cast<double>(j) * s;
  record->z = pb->zMin + static_cast<double>(k) * s;

  std::atomic<CornerCacheEntry*>& head = cp->cornerTable[GridHash(i, j, k)];
  for (CornerCacheEntry* e = head.load(std::memory_order_acquire); e != nullptr; e = e->next) {
    if (e->i == i && e->j == j && e->k == k) {
      record->value = e->value;
      return 0;
    }
  }
  record->value = cp->function(record->x, record->y, record->z);
  auto* entry = static_cast<CornerCacheEntry*>(ArenaAllocate(cp->arena, sizeof(CornerCacheEntry)));
  if (entry == nullptr) {
    cp->memoryFailed = 1;
    return 1;
  }
  entry->i = i;
  entry->j = j;
  entry->k = k;
  entry->value = record->value;
  entry->next = head.load(std::memory_order_relaxed);
  head.store(entry, std::memory_order_release);
  return 0;
}

CornerRecord* MakeCornerRecord(RunState* run, std::int32_t i, std::int32_t j, std::int32_t k) {
  CubeProcess* cp = run->cube;
  CornerRecord* record = ArenaNewCorner(cp->arena);
  if (record == nullptr) {
    cp->memoryFailed = 1;
    return nullptr;
  }
  record->uses = 1;
  if (LoadCornerRecord(run, i, j, k, record) != 0) return nullptr;
  return record;
}

std::int32_t MarkCubeVisited(VisitedCubeEntry** table, std::int32_t i, std::int32_t j,
                             std::int32_t k) {
  VisitedCubeEntry*& head = table[GridHash(i, j, k)];
  for (VisitedCubeEntry* e = head; e != nullptr; e = e->next)
    if (e->i == i && e->j == j && e->k == k) return 1;
  CubeProcess* cp = OwnerOf(table);
  auto* entry = static_cast<VisitedCubeEntry*>(ArenaAllocate(cp->arena, sizeof(VisitedCubeEntry)));
  if (entry == nullptr) {
    cp->memoryFailed = 1;
    return 1;
  }
  *entry = VisitedCubeEntry{i, j, k, head};
  head = entry;
  return 0;
}

std::int32_t StoreEdgeVertex(EdgeVertexEntry** table, std::int32_t i1, std::int32_t j1,
                             std::int32_t k1, std::int32_t i2, std::int32_t j2, std::int32_t k2,
                             std::int32_t vertex) {
  OrderEdge(i1, j1, k1, i2, j2, k2);
  EdgeVertexEntry*& head = table[GridHash(i1, j1, k1) + GridHash(i2, j2, k2)];
  CubeProcess* cp = OwnerOf(table);
  auto* entry = static_cast<EdgeVertexEntry*>(ArenaAllocate(cp->arena, sizeof(EdgeVertexEntry)));
  if (entry == nullptr) {
    cp->memoryFailed = 1;
    return 1;
  }
  *entry = EdgeVertexEntry{i1, j1, k1, i2, j2, k2, vertex, head};
  head = entry;
  return 0;
}

std::int32_t FindEdgeVertex(EdgeVertexEntry* const* table, std::int32_t i1, std::int32_t j1,
                            std::int32_t k1, std::int32_t i2, std::int32_t j2, std::int32_t k2) {
  OrderEdge(i1, j1, k1, i2, j2, k2);
  for (const EdgeVertexEntry* e = table[GridHash(i1, j1, k1) + GridHash(i2, j2, k2)]; e != nullptr;
       e = e->next) {
    if (e->i1 == i1 && e->j1 == j1 && e->k1 == k1 && e->i2 == i2 && e->j2 == j2 && e->k2 == k2)
      return e->vertex;
  }
  return -1;
}

}  // namespace iw

// The three tables of the sparse grid: corner values, visited cubes and the
// vertices on grid edges, each an open-addressing table on the full indices.
#include "cubes/cube_tables.h"

#include <new>
#include <utility>

#include "cubes/cube_process.h"
#include "cubes/run_arena.h"

namespace iw {
namespace {

// Puts the corners of an edge in the order i, then j, then k.
void OrderEdge(std::int32_t& i1, std::int32_t& j1, std::int32_t& k1, std::int32_t& i2,
               std::int32_t& j2, std::int32_t& k2) {
  if (i1 > i2 || (i1 == i2 && j1 > j2) || (i1 == i2 && j1 == j2 && k1 > k2)) {
    std::swap(i1, i2);
    std::swap(j1, j2);
    std::swap(k1, k2);
  }
}

// Room of a new table: enough for small runs without a growth step.
constexpr std::uint32_t kFirstCapacity = 1u << 12;

template <class Entry>
CubeTable<Entry>* NewTable(CubeProcess* owner) {
  void* raw = MemAlloc(sizeof(CubeTable<Entry>));
  if (raw == nullptr) return nullptr;
  auto* table = new (raw) CubeTable<Entry>();
  table->owner = owner;
  if (!InitOpenTable(&table->entries, kFirstCapacity)) {
    MemFree(raw);
    return nullptr;
  }
  return table;
}

template <class Entry>
void DeleteTable(CubeTable<Entry>* table) {
  if (table == nullptr) return;
  ReleaseOpenTable(&table->entries);
  MemFree(table);
}

// The entry for key, added when absent (*added); null when the table could not
// grow (the owner is then marked memoryFailed).
template <class Entry>
Entry* FindOrAdd(CubeTable<Entry>* table, const Entry& key, bool* added) {
  Entry* slot = FindOrAddOpenTable(&table->entries, key, added);
  if (slot == nullptr) table->owner->memoryFailed = 1;
  return slot;
}

}  // namespace

std::uint64_t VisitedCubeEntry::Hash() const { return HashGridPoint(i, j, k); }
std::uint64_t CornerCacheEntry::Hash() const { return HashGridPoint(i, j, k); }
std::uint64_t EdgeVertexEntry::Hash() const {
  // A grid edge is its smaller corner and its axis (two low bits); corners that
  // are no grid edge apart share the slots of their smaller corner.
  const std::uint64_t axis = i2 != i1 ? 0 : (j2 != j1 ? 1 : 2);
  return HashGridPoint(i1, j1, k1, 2) | axis;
}

bool NewCubeTables(CubeProcess* cp) {
  cp->visitedCubes = NewTable<VisitedCubeEntry>(cp);
  cp->cornerTable = NewTable<CornerCacheEntry>(cp);
  cp->edgeTable = NewTable<EdgeVertexEntry>(cp);
  return cp->visitedCubes != nullptr && cp->cornerTable != nullptr && cp->edgeTable != nullptr;
}

void DeleteCubeTables(CubeProcess* cp) {
  DeleteTable(cp->visitedCubes);
  DeleteTable(cp->cornerTable);
  DeleteTable(cp->edgeTable);
  cp->visitedCubes = nullptr;
  cp->cornerTable = nullptr;
  cp->edgeTable = nullptr;
}

CornerRecord* MakeCornerRecord(RunState* run, std::int32_t i, std::int32_t j, std::int32_t k) {
  CubeProcess* cp = run->cube;
  CornerRecord* record = ArenaNewCorner(cp->arena);
  if (record == nullptr) {
    cp->memoryFailed = 1;
    return nullptr;
  }
  const ParamBlock* pb = run->params;
  const double s = cp->cubeSize;
  record->uses = 1;
  record->i = i;
  record->j = j;
  record->k = k;
  record->x = pb->xMin + static_cast<double>(i) * s;
  record->y = pb->yMin + static_cast<double>(j) * s;
  record->z = pb->zMin + static_cast<double>(k) * s;

  bool added;
  CornerCacheEntry* entry = FindOrAdd(cp->cornerTable, CornerCacheEntry{i, j, k, 0.0}, &added);
  if (entry == nullptr) return nullptr;
  if (added) entry->value = cp->function(record->x, record->y, record->z);
  record->value = entry->value;
  return record;
}

std::int32_t MarkCubeVisited(VisitedCubeTable* table, std::int32_t i, std::int32_t j,
                             std::int32_t k) {
  bool added;
  // A cube whose mark cannot be made counts as visited: it is never queued.
  if (FindOrAdd(table, VisitedCubeEntry{i, j, k}, &added) == nullptr) return 1;
  return added ? 0 : 1;
}

std::int32_t StoreEdgeVertex(EdgeVertexTable* table, std::int32_t i1, std::int32_t j1,
                             std::int32_t k1, std::int32_t i2, std::int32_t j2, std::int32_t k2,
                             std::int32_t vertex) {
  OrderEdge(i1, j1, k1, i2, j2, k2);
  bool added;
  EdgeVertexEntry* entry =
      FindOrAdd(table, EdgeVertexEntry{i1, j1, k1, i2, j2, k2, vertex}, &added);
  if (entry == nullptr) return 1;
  entry->vertex = vertex;
  return 0;
}

std::int32_t FindEdgeVertex(const EdgeVertexTable* table, std::int32_t i1, std::int32_t j1,
                            std::int32_t k1, std::int32_t i2, std::int32_t j2, std::int32_t k2) {
  OrderEdge(i1, j1, k1, i2, j2, k2);
  const EdgeVertexEntry* entry =
      FindOpenTable(&table->entries, EdgeVertexEntry{i1, j1, k1, i2, j2, k2, 0});
  return entry != nullptr ? entry->vertex : -1;
}

}  // namespace iw

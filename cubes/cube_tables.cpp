// The sparse grid of the continuation: bricks of grid points in blocks, and an
// open-addressing table (linear probing, at most half full, doubling) of slots
// that hold the brick indices and lead to the bricks.
#include "cubes/cube_tables.h"

#include <cstring>
#include <new>

#include "cubes/cube_process.h"
#include "cubes/open_table.h"
#include "cubes/run_arena.h"
#include "platform/memory.h"

namespace iw {
namespace {

// Room of a new grid: enough for small runs without a growth step.
constexpr std::uint32_t kFirstCapacity = 1u << 12;

GridBrick* BrickAt(const CubeGrid* grid, std::uint32_t number) {
  return &grid->blocks[number / kGridBlockBricks][number % kGridBlockBricks];
}

// The slot of the brick (bi, bj, bk) among capacity slots (a power of two), or
// the empty slot where it would go.
GridSlot* ProbeSlots(GridSlot* slots, std::uint32_t capacity, std::int32_t bi, std::int32_t bj,
                     std::int32_t bk) {
  const std::uint32_t mask = capacity - 1;
  std::uint32_t at = HashGridIndices(bi, bj, bk) & mask;
  for (;;) {
    GridSlot* slot = &slots[at];
    if (slot->brick == 0 || (slot->bi == bi && slot->bj == bj && slot->bk == bk)) return slot;
    at = (at + 1) & mask;
  }
}

GridSlot* ProbeGrid(const CubeGrid* grid, std::int32_t bi, std::int32_t bj, std::int32_t bk) {
  return ProbeSlots(grid->slots, grid->capacity, bi, bj, bk);
}

// Doubles the slots, keeping every brick. False when memory runs out (the grid
// is then unchanged).
bool GrowSlots(CubeGrid* grid) {
  if (grid->capacity > 0x40000000u ||
      grid->capacity > static_cast<std::size_t>(-1) / (2 * sizeof(GridSlot)))
    return false;
  const std::uint32_t capacity = grid->capacity * 2;
  auto* slots = static_cast<GridSlot*>(MemAllocZeroed(sizeof(GridSlot) * capacity));
  if (slots == nullptr) return false;
  for (std::uint32_t n = 0; n < grid->capacity; ++n) {
    const GridSlot& old = grid->slots[n];
    if (old.brick != 0) *ProbeSlots(slots, capacity, old.bi, old.bj, old.bk) = old;
  }
  MemFree(grid->slots);
  grid->slots = slots;
  grid->capacity = capacity;
  return true;
}

// Room for one more brick in the blocks. The blocks come zero-filled: fresh
// pages are zero already, so a brick is not written before it is used.
// False when memory runs out.
bool ReserveBrick(CubeGrid* grid) {
  if (grid->count < grid->blockCount * kGridBlockBricks) return true;
  return AddChunk(&grid->blocks, &grid->blockCount, &grid->blockCapacity, kGridBlockBricks, true);
}

// The place in CubeGrid.recent of the brick (bi, bj, bk).
CubeGrid::RecentBrick& RecentPlace(CubeGrid* grid, std::int32_t bi, std::int32_t bj,
                                   std::int32_t bk) {
  return grid->recent[(bi & 7) | ((bj & 7) << 3) | ((bk & 7) << 6)];
}

bool IsBrick(const CubeGrid::RecentBrick& recent, std::int32_t bi, std::int32_t bj,
             std::int32_t bk) {
  return recent.brick != nullptr && recent.bi == bi && recent.bj == bj && recent.bk == bk;
}

// Keeps the brick of a slot as the recent one of its place.
GridBrick* Remember(const CubeGrid* grid, CubeGrid::RecentBrick* recent, const GridSlot& slot) {
  GridBrick* brick = BrickAt(grid, slot.brick - 1);
  *recent = CubeGrid::RecentBrick{slot.bi, slot.bj, slot.bk, brick};
  return brick;
}

// The brick (bi, bj, bk), from the recent ones or looked up; null when absent.
GridBrick* FindBrick(CubeGrid* grid, std::int32_t bi, std::int32_t bj, std::int32_t bk) {
  CubeGrid::RecentBrick& recent = RecentPlace(grid, bi, bj, bk);
  if (IsBrick(recent, bi, bj, bk)) return recent.brick;
  const GridSlot* slot = ProbeGrid(grid, bi, bj, bk);
  if (slot->brick == 0) return nullptr;
  return Remember(grid, &recent, *slot);
}

// The brick (bi, bj, bk), added empty when absent; null when the grid could not
// grow (the owner is then marked memoryFailed).
GridBrick* FindOrAddBrick(CubeGrid* grid, std::int32_t bi, std::int32_t bj, std::int32_t bk) {
  CubeGrid::RecentBrick& recent = RecentPlace(grid, bi, bj, bk);
  if (IsBrick(recent, bi, bj, bk)) return recent.brick;
  GridSlot* slot = ProbeGrid(grid, bi, bj, bk);
  if (slot->brick == 0) {
    if (grid->count >= 0xFFFFFFFEu || !ReserveBrick(grid)) {
      grid->owner->memoryFailed = 1;
      return nullptr;
    }
    if ((static_cast<std::uint64_t>(grid->count) + 1) * 2 > grid->capacity) {
      if (!GrowSlots(grid)) {
        grid->owner->memoryFailed = 1;
        return nullptr;
      }
      slot = ProbeGrid(grid, bi, bj, bk);
    }
    GridBrick* brick = BrickAt(grid, grid->count);  // zero-filled
    brick->bi = bi;
    brick->bj = bj;
    brick->bk = bk;
    *slot = GridSlot{bi, bj, bk, ++grid->count};
  }
  return Remember(grid, &recent, *slot);
}

// A grid point: its brick's indices and its number within the brick.
struct GridPoint {
  std::int32_t bi, bj, bk;
  std::int32_t at;
};

GridPoint PointOf(std::int32_t i, std::int32_t j, std::int32_t k) {
  return GridPoint{i >> kBrickShift, j >> kBrickShift, k >> kBrickShift, BrickPointNumber(i, j, k)};
}

// The lower corner and the axis of the grid edge between two corners; false
// when they are not one step apart along one axis (wrapping as the indices do).
bool GridEdge(std::int32_t i1, std::int32_t j1, std::int32_t k1, std::int32_t i2, std::int32_t j2,
              std::int32_t k2, GridPoint* lower, std::int32_t* axis) {
  const std::uint32_t d[3] = {static_cast<std::uint32_t>(i2) - static_cast<std::uint32_t>(i1),
                              static_cast<std::uint32_t>(j2) - static_cast<std::uint32_t>(j1),
                              static_cast<std::uint32_t>(k2) - static_cast<std::uint32_t>(k1)};
  for (std::int32_t a = 0; a < 3; ++a) {
    if (d[(a + 1) % 3] != 0 || d[(a + 2) % 3] != 0) continue;
    if (d[a] == 1u) {
      *lower = PointOf(i1, j1, k1);
    } else if (d[a] == 0xFFFFFFFFu) {
      *lower = PointOf(i2, j2, k2);
    } else {
      return false;
    }
    *axis = a;
    return true;
  }
  return false;
}

// Room of a brick's first edge list; each next one has twice as much.
constexpr std::uint32_t kFirstEdgeRoom = 16;

}  // namespace

bool AddBrickEdge(CubeGrid* grid, GridPlace place, std::int32_t axis, std::int32_t vertex) {
  BrickEdges* edges = place.brick->edges;
  if (edges == nullptr || edges->count == edges->capacity) {
    // A longer list in the arena; the old one stays there unused until the
    // arena goes with the tables.
    const std::uint32_t capacity = edges == nullptr ? kFirstEdgeRoom : edges->capacity * 2;
    auto* grown = static_cast<BrickEdges*>(
        ArenaAllocate(grid->owner->arena, sizeof(BrickEdges) + capacity * sizeof(std::int32_t)));
    if (grown == nullptr) {
      grid->owner->memoryFailed = 1;
      return false;
    }
    if (edges != nullptr) {
      std::memcpy(grown, edges, sizeof(BrickEdges) + sizeof(std::int32_t) * edges->count);
    } else {
      *grown = BrickEdges{};
    }
    grown->capacity = capacity;
    place.brick->edges = edges = grown;
  }
  // Into its place in the order of the list.
  const std::int32_t entry = BrickEdgeRank(place, axis);
  std::int32_t* vertices = BrickEdgeVertices(edges);
  std::memmove(vertices + entry + 1, vertices + entry,
               sizeof(std::int32_t) * (edges->count - static_cast<std::uint32_t>(entry)));
  vertices[entry] = vertex;
  ++edges->count;
  for (std::int32_t later = axis + 1; later < 3; ++later) ++edges->before[later];
  place.brick->edgeBits[axis] |= std::uint64_t{1} << place.at;
  return true;
}

bool NewCubeTables(CubeProcess* cp) {
  void* raw = MemAlloc(sizeof(CubeGrid));
  if (raw == nullptr) return false;
  auto* grid = new (raw) CubeGrid();
  grid->owner = cp;
  grid->slots = static_cast<GridSlot*>(MemAllocZeroed(sizeof(GridSlot) * kFirstCapacity));
  if (grid->slots == nullptr || !ReserveBrick(grid)) {
    cp->grid = grid;
    DeleteCubeTables(cp);
    return false;
  }
  grid->capacity = kFirstCapacity;
  cp->grid = grid;
  return true;
}

void DeleteCubeTables(CubeProcess* cp) {
  CubeGrid* grid = cp->grid;
  if (grid == nullptr) return;
  for (std::uint32_t b = 0; b < grid->blockCount; ++b) MemFree(grid->blocks[b]);
  MemFree(grid->blocks);
  MemFree(grid->slots);
  MemFree(grid);
  cp->grid = nullptr;
}

GridPlace PlaceOfPoint(CubeGrid* grid, std::int32_t i, std::int32_t j, std::int32_t k) {
  const GridPoint p = PointOf(i, j, k);
  return GridPlace{FindOrAddBrick(grid, p.bi, p.bj, p.bk), p.at};
}

CornerRecord* MakeCornerRecord(RunState* run, std::int32_t i, std::int32_t j, std::int32_t k) {
  CubeProcess* cp = run->cube;
  CornerRecord* record = ArenaNewCorner(cp->arena);
  if (record == nullptr) {
    cp->memoryFailed = 1;
    return nullptr;
  }
  record->i = i;
  record->j = j;
  record->k = k;
  double position[3];
  CornerPosition(cp, run->params, i, j, k, position);
  record->x = position[0];
  record->y = position[1];
  record->z = position[2];
  const GridPlace place = PlaceOfPoint(cp->grid, i, j, k);
  if (place.brick == nullptr) return nullptr;
  record->value = GridCornerValue(cp, place, position);
  return record;
}

std::int32_t MarkCubeVisited(CubeGrid* grid, std::int32_t i, std::int32_t j, std::int32_t k) {
  return MarkVisitedAt(PlaceOfPoint(grid, i, j, k));
}

std::int32_t StoreEdgeVertex(CubeGrid* grid, std::int32_t i1, std::int32_t j1, std::int32_t k1,
                             std::int32_t i2, std::int32_t j2, std::int32_t k2,
                             std::int32_t vertex) {
  GridPoint p;
  std::int32_t axis;
  if (!GridEdge(i1, j1, k1, i2, j2, k2, &p, &axis)) return 1;
  GridBrick* brick = FindOrAddBrick(grid, p.bi, p.bj, p.bk);
  if (brick == nullptr) return 1;
  const GridPlace place{brick, p.at};
  const std::int32_t entry = BrickEdgeEntry(place, axis);
  if (entry >= 0) {  // replaced where it is kept
    BrickEdgeVertices(brick->edges)[entry] = vertex;
    return 0;
  }
  return AddBrickEdge(grid, place, axis, vertex) ? 0 : 1;
}

std::int32_t FindEdgeVertex(CubeGrid* grid, std::int32_t i1, std::int32_t j1, std::int32_t k1,
                            std::int32_t i2, std::int32_t j2, std::int32_t k2) {
  GridPoint p;
  std::int32_t axis;
  if (!GridEdge(i1, j1, k1, i2, j2, k2, &p, &axis)) return -1;
  GridBrick* brick = FindBrick(grid, p.bi, p.bj, p.bk);
  if (brick == nullptr) return -1;
  return FindBrickEdge(GridPlace{brick, p.at}, axis);
}

}  // namespace iw

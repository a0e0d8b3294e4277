// The shared grid of the parallel continuation: regions found through an
// open-addressing table read without a lock, bricks put into regions by a
// compare and swap.
#include "cubes/shared_grid.h"

#include <cstring>
#include <new>

#include "cubes/open_table.h"
#include "platform/memory.h"

namespace iw {
namespace {

constexpr std::uint32_t kFirstRegionSlots = 1u << 12;

bool IsRegion(const SharedRegion* region, std::int32_t ri, std::int32_t rj, std::int32_t rk) {
  return region->ri == ri && region->rj == rj && region->rk == rk;
}

// The region in table, or null; probing stops at the first empty slot.
SharedRegion* ProbeRegion(const RegionTable* table, std::int32_t ri, std::int32_t rj,
                          std::int32_t rk) {
  const std::uint32_t mask = table->capacity - 1;
  for (std::uint32_t at = HashGridIndices(ri, rj, rk) & mask;; at = (at + 1) & mask) {
    SharedRegion* region = table->slots[at].load(std::memory_order_acquire);
    if (region == nullptr || IsRegion(region, ri, rj, rk)) return region;
  }
}

// Puts region into the first empty slot of its probe sequence; under the lock.
void PlaceRegion(RegionTable* table, SharedRegion* region) {
  const std::uint32_t mask = table->capacity - 1;
  for (std::uint32_t at = HashGridIndices(region->ri, region->rj, region->rk) & mask;;
       at = (at + 1) & mask) {
    if (table->slots[at].load(std::memory_order_relaxed) == nullptr) {
      table->slots[at].store(region, std::memory_order_release);
      return;
    }
  }
}

// A table of capacity empty slots from the grid's arena; under the lock.
RegionTable* NewRegionTable(SharedGrid* grid, std::uint32_t capacity) {
  auto* table = static_cast<RegionTable*>(ArenaAllocate(grid->arena, sizeof(RegionTable)));
  // The slots of large tables do not fit an arena block.
  void* slots = MemAllocZeroed(sizeof(std::atomic<SharedRegion*>) * capacity);
  if (table == nullptr || slots == nullptr) {
    MemFree(slots);
    return nullptr;
  }
  table->capacity = capacity;
  table->slots = static_cast<std::atomic<SharedRegion*>*>(slots);
  for (std::uint32_t n = 0; n < capacity; ++n)
    new (&table->slots[n]) std::atomic<SharedRegion*>(nullptr);
  table->older = nullptr;
  return table;
}

// Adds made, a region no other worker sees yet, unless another worker added its
// region first; gives the one in the table. Under the lock. Null when memory
// ran out.
SharedRegion* InsertRegion(SharedGrid* grid, SharedRegion* made) {
  RegionTable* table = grid->table.load(std::memory_order_relaxed);
  if (SharedRegion* found = ProbeRegion(table, made->ri, made->rj, made->rk)) return found;
  if (grid->regionCount == grid->regionCapacity) {
    void* list = grid->regions;
    if (!GrowStore(&list, grid->regionCount, &grid->regionCapacity, sizeof(SharedRegion*)))
      return nullptr;
    grid->regions = static_cast<SharedRegion**>(list);
  }
  if ((static_cast<std::uint64_t>(grid->regionCount) + 1) * 2 > table->capacity) {
    if (table->capacity > 0x40000000u) return nullptr;
    RegionTable* grown = NewRegionTable(grid, table->capacity * 2);
    if (grown == nullptr) return nullptr;
    for (std::int32_t r = 0; r < grid->regionCount; ++r) PlaceRegion(grown, grid->regions[r]);
    grown->older = table;
    grid->table.store(grown, std::memory_order_release);
    table = grown;
  }
  grid->regions[grid->regionCount++] = made;
  PlaceRegion(table, made);
  return made;
}

// An empty region (ri, rj, rk) from the cursor's arena (or its spare), not in
// the table yet; null when memory ran out.
SharedRegion* MakeRegion(GridCursor* cursor, std::int32_t ri, std::int32_t rj, std::int32_t rk) {
  SharedRegion* region = cursor->spareRegion;
  cursor->spareRegion = nullptr;
  if (region == nullptr) {
    void* raw = ArenaAllocate(cursor->bricks, sizeof(SharedRegion));
    if (raw == nullptr) return nullptr;
    region = new (raw) SharedRegion();
  }
  region->ri = ri;
  region->rj = rj;
  region->rk = rk;
  for (auto& brick : region->bricks) brick.store(nullptr, std::memory_order_relaxed);
  region->walk = RegionWalk::kIdle;
  region->walker = -1;
  region->inbox = nullptr;
  region->inboxCount = region->inboxCapacity = 0;
  return region;
}

GridCursor::Recent& RecentPlace(GridCursor* cursor, std::int32_t ri, std::int32_t rj,
                                std::int32_t rk) {
  return cursor->recent[(ri & 7) | ((rj & 7) << 3) | ((rk & 7) << 6)];
}

// The region, found or (make) added; null when absent or memory ran out.
SharedRegion* RegionOf(GridCursor* cursor, std::int32_t ri, std::int32_t rj, std::int32_t rk,
                       bool make) {
  GridCursor::Recent& recent = RecentPlace(cursor, ri, rj, rk);
  if (recent.region != nullptr && recent.ri == ri && recent.rj == rj && recent.rk == rk)
    return recent.region;
  SharedGrid* grid = cursor->grid;
  SharedRegion* region = ProbeRegion(grid->table.load(std::memory_order_acquire), ri, rj, rk);
  if (region == nullptr) {
    if (!make) return nullptr;
    // The region whose state the walk keeps for this one's block, made first:
    // a region is seen with it once in the table.
    SharedRegion* leader = nullptr;
    const std::int32_t m = ~((1 << grid->walkBlockShift) - 1);
    if ((ri & m) != ri || (rj & m) != rj || (rk & m) != rk) {
      leader = RegionOf(cursor, ri & m, rj & m, rk & m, true);
      if (leader == nullptr) return nullptr;
    }
    // Made before the lock is taken: the lock covers the table alone, not
    // the fresh memory's faults.
    SharedRegion* made = MakeRegion(cursor, ri, rj, rk);
    if (made != nullptr) made->walkLeader = leader != nullptr ? leader : made;
    if (made != nullptr) {
      std::lock_guard<SpinLock> hold(grid->lock);
      region = InsertRegion(grid, made);
    }
    if (region == nullptr) {
      grid->failed.store(true, std::memory_order_relaxed);
      return nullptr;
    }
    if (region != made) cursor->spareRegion = made;  // another worker's is in place
  }
  recent = GridCursor::Recent{ri, rj, rk, region};
  return region;
}

std::int32_t BrickNumberInRegion(std::int32_t bi, std::int32_t bj, std::int32_t bk) {
  constexpr std::int32_t m = (1 << kRegionBrickShift) - 1;
  return ((bi & m) << (2 * kRegionBrickShift)) | ((bj & m) << kRegionBrickShift) | (bk & m);
}

}  // namespace

SharedGrid* NewSharedGrid() {
  void* raw = MemAlloc(sizeof(SharedGrid));
  if (raw == nullptr) return nullptr;
  auto* grid = new (raw) SharedGrid();
  grid->arena = NewRunArena();
  RegionTable* table = grid->arena != nullptr ? NewRegionTable(grid, kFirstRegionSlots) : nullptr;
  if (table == nullptr) {
    DeleteSharedGrid(grid);
    return nullptr;
  }
  grid->table.store(table, std::memory_order_relaxed);
  return grid;
}

void DeleteSharedGrid(SharedGrid* grid) {
  if (grid == nullptr) return;
  for (RegionTable* table = grid->table.load(std::memory_order_relaxed); table != nullptr;
       table = table->older)
    MemFree(table->slots);
  for (std::int32_t r = 0; r < grid->regionCount; ++r) {
    AskAhead(grid->regions, grid->regionCount, r);
    MemFree(grid->regions[r]->inbox);
  }
  MemFree(grid->regions);
  DeleteRunArena(grid->arena);
  grid->~SharedGrid();
  MemFree(grid);
}

SharedRegion* FindRegion(GridCursor* cursor, std::int32_t ri, std::int32_t rj, std::int32_t rk) {
  return RegionOf(cursor, ri, rj, rk, false);
}

SharedBrick* FindSharedBrick(GridCursor* cursor, std::int32_t bi, std::int32_t bj,
                             std::int32_t bk) {
  SharedRegion* region = RegionOf(cursor, bi >> kRegionBrickShift, bj >> kRegionBrickShift,
                                  bk >> kRegionBrickShift, false);
  if (region == nullptr) return nullptr;
  return region->bricks[BrickNumberInRegion(bi, bj, bk)].load(std::memory_order_acquire);
}

SharedBrick* SharedBrickFor(GridCursor* cursor, std::int32_t bi, std::int32_t bj,
                            std::int32_t bk) {
  SharedRegion* region = RegionOf(cursor, bi >> kRegionBrickShift, bj >> kRegionBrickShift,
                                  bk >> kRegionBrickShift, true);
  if (region == nullptr) return nullptr;
  std::atomic<SharedBrick*>& slot = region->bricks[BrickNumberInRegion(bi, bj, bk)];
  SharedBrick* brick = slot.load(std::memory_order_acquire);
  if (brick != nullptr) return brick;
  SharedBrick* made = cursor->spare;
  if (made == nullptr) {
    void* raw = ArenaAllocate(cursor->bricks, sizeof(SharedBrick));
    if (raw == nullptr) {
      cursor->grid->failed.store(true, std::memory_order_relaxed);
      return nullptr;
    }
    made = new (raw) SharedBrick();
  }
  cursor->spare = nullptr;
  made->bi = bi;
  made->bj = bj;
  made->bk = bk;
  const SharedGrid* grid = cursor->grid;
  made->ownPoints = made->ownCubes = false;
  if (grid->ownedBlocks) {
    // The brick's place in its block along each axis.
    const std::int32_t last = (1 << (kRegionBrickShift + grid->walkBlockShift)) - 1;
    const std::int32_t at[3] = {bi & last, bj & last, bk & last};
    made->ownPoints = at[0] != 0 && at[1] != 0 && at[2] != 0;
    made->ownCubes = made->ownPoints && at[0] != last && at[1] != last && at[2] != last;
  }
  made->region = region;
  made->known.store(0, std::memory_order_relaxed);
  made->claimed.store(0, std::memory_order_relaxed);
  made->visited.store(0, std::memory_order_relaxed);
  made->positivePoints.store(0, std::memory_order_relaxed);
  made->nonNegativePoints.store(0, std::memory_order_relaxed);
  if (slot.compare_exchange_strong(brick, made, std::memory_order_acq_rel,
                                   std::memory_order_acquire))
    return made;
  cursor->spare = made;  // another worker's brick is in place
  return brick;
}

SharedPlace SharedPlaceOf(GridCursor* cursor, std::int32_t i, std::int32_t j, std::int32_t k) {
  return SharedPlace{SharedBrickFor(cursor, i >> kBrickShift, j >> kBrickShift, k >> kBrickShift),
                     BrickPointNumber(i, j, k)};
}

SharedPlace FindSharedPlace(GridCursor* cursor, std::int32_t i, std::int32_t j, std::int32_t k) {
  return SharedPlace{
      FindSharedBrick(cursor, i >> kBrickShift, j >> kBrickShift, k >> kBrickShift),
      BrickPointNumber(i, j, k)};
}

bool SeedSharedGrid(GridCursor* cursor, const CubeGrid* serial) {
  for (std::uint32_t n = 0; n < serial->count; ++n) {
    const GridBrick& from = serial->blocks[n / kGridBlockBricks][n % kGridBlockBricks];
    if (from.known == 0) continue;
    SharedBrick* to = SharedBrickFor(cursor, from.bi, from.bj, from.bk);
    if (to == nullptr) return false;
    std::uint64_t positive = 0, nonNegative = 0;
    for (std::int32_t at = 0; at < kBrickPoints; ++at)
      if ((from.known >> at & 1) != 0) AddSigns(from.values[at], at, &positive, &nonNegative);
    to->claimed.fetch_or(from.known, std::memory_order_relaxed);
    PublishSigns(to, from.known, positive, nonNegative);
  }
  return true;
}

}  // namespace iw

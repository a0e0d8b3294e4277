// The sparse grid that the workers of a parallel cube continuation share: the
// bricks of 4 x 4 x 4 grid points of the serial grid, gathered in regions of
// 4 x 4 x 4 bricks (16 cubes per axis), which an open-addressing table finds by
// their indices. Lookups take no lock: a region is inserted under the grid's
// lock (once per region), a brick is put into its region with a compare and
// swap, and the signs of a grid point's value (all the meshers use of it),
// its claim and the visited mark of the cube at that lowest corner are bits of
// atomic words in its brick. Each worker reads
// the grid through a cursor of its own that remembers the regions it found
// last.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "cubes/cube_process.h"
#include "cubes/cube_tables.h"
#include "cubes/grid_steps.h"
#include "cubes/run_arena.h"

namespace iw {

inline constexpr std::int32_t kRegionBrickShift = 2;  // 4 bricks per axis
inline constexpr std::int32_t kRegionShift = kBrickShift + kRegionBrickShift;  // 16 cubes
inline constexpr std::int32_t kRegionSide = 1 << kRegionShift;
inline constexpr std::int32_t kRegionBricks = 1 << (3 * kRegionBrickShift);

// A lock held for a few stores at a time: a waiter spins instead of going to
// sleep, which spares the holder the wake on release.
class SpinLock {
 public:
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire))
      while (held_.load(std::memory_order_relaxed)) __builtin_ia32_pause();
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

struct SharedRegion;

struct SharedBrick {
  std::int32_t bi, bj, bk;  // the grid indices shifted right by kBrickShift
  // When the walk goes block by block (SharedGrid.ownedBlocks), only the
  // worker that walks the brick's block touches its points' words (no point
  // of it is a corner of a cube of another block), and its visited word (no
  // cube of it has a face neighbour in another block): it writes them with
  // plain stores, not locked operations.
  bool ownPoints, ownCubes;
  SharedRegion* region;  // the region that holds it
  // Bit per point: the signs of f there are in positivePoints and
  // nonNegativePoints (set once they are).
  std::atomic<std::uint64_t> known;
  // Bit per point: a worker has taken on evaluating f there.
  std::atomic<std::uint64_t> claimed;
  // Bit per point: the cube at that lowest corner belongs to the run.
  std::atomic<std::uint64_t> visited;
  // Bit per point: f there is > 0, >= 0 (a value that is not a number is
  // neither). A brick is a few cache lines: the walk's workers share less.
  std::atomic<std::uint64_t> positivePoints;
  std::atomic<std::uint64_t> nonNegativePoints;
  // The sign bits of the corners of the cube at each lowest corner (bit c for
  // corner c: its value is > 0 in positive, >= 0 in nonNegative), written by the
  // walk for the cubes it claimed.
  std::uint8_t positive[kBrickPoints];
  std::uint8_t nonNegative[kBrickPoints];
};

// A region's share of the stores: its own vertices (those on edges it owns)
// and its triangles.
struct RegionOutput {
  std::int32_t vertexCount = 0, triangleCount = 0;
  // The region's owned edges on its faces (those that cubes of other regions
  // use) as an open-addressing table of 2^edgeBits slots from edgeBegin on in
  // the slots of worker: 0 empty, else (code + 1) << 16 | the vertex's number
  // within the region.
  std::int32_t worker = -1;
  std::int32_t edgeBegin = 0, edgeBits = 0;
  // Where the numbering pass kept the region's own edges, its triangles'
  // vertex references and the edges of other regions they use, in the arrays
  // of worker; the count of the last.
  std::int32_t ownBegin = 0, referenceBegin = 0, foreignBegin = 0, foreignCount = 0;
  // The place of the region's first vertex and triangle in the stores.
  std::int32_t vertexOffset = 0, triangleOffset = 0;
  // The write pass's pieces of it not written yet; written: its vertices and
  // triangles are in the stores.
  std::atomic<std::int32_t> piecesLeft{0};
  bool written = false;
  std::int32_t keptOffset = 0;  // its first vertex's place after a stop
};

// A cube found by the walk whose corners are still to be evaluated.
struct PendingCell {
  std::int32_t i, j, k;
  SharedBrick* brick;  // holds the cube's lowest corner
};

// Where a block of regions stands in the walk (SharedGrid.walkBlockShift): no
// cube of it waits, it waits in the queue for a worker, a worker walks it.
enum class RegionWalk : std::int32_t { kIdle, kQueued, kWalked };

struct SharedRegion {
  std::int32_t ri, rj, rk;  // the grid indices shifted right by kRegionShift
  // The region that keeps the walk's state of its block (the one whose
  // indices are multiples of 2 ^ SharedGrid.walkBlockShift); made before
  // this one.
  SharedRegion* walkLeader;
  // In a block's leader: the walk's cubes of the block that wait for the
  // worker that walks it next, and the block's state; under walkLock.
  SpinLock walkLock;
  RegionWalk walk;
  std::int32_t walker;  // the worker that took the block last; -1: none
  PendingCell* inbox;
  std::int32_t inboxCount, inboxCapacity;
  // The region's bricks by their number ((bi mod 4) * 16 + (bj mod 4) * 4 +
  // bk mod 4); null where there is none.
  std::atomic<SharedBrick*> bricks[kRegionBricks];
  RegionOutput output;
};

// One generation of the region table; an outgrown one stays until the grid
// goes, as a worker may still be probing it.
struct RegionTable {
  std::uint32_t capacity;  // a power of two
  std::atomic<SharedRegion*>* slots;
  RegionTable* older;
};

struct SharedGrid {
  std::atomic<RegionTable*> table{nullptr};
  char apartFromTable[64];  // the lock's line is written, the table's read
  // The walk goes in blocks of 2 ^ walkBlockShift regions per axis, each
  // walked by one worker at a time (set before the first region is made).
  std::int32_t walkBlockShift = 0;
  // The cubes of a block are walked only by the worker that walks the block
  // (not so with a batch function, whose walk goes across the blocks).
  bool ownedBlocks = false;
  SpinLock lock;  // inserts regions
  RunArena* arena = nullptr;  // the tables; under the lock
  // Every region, in the order made; under the lock until the walk ends.
  SharedRegion** regions = nullptr;
  std::int32_t regionCount = 0;
  std::int32_t regionCapacity = 0;
  // Set when memory ran out; the workers end at their next test.
  // (Apart from what the lock guards: the workers read it as they go.)
  char apartFromRegions[64];
  std::atomic<bool> failed{false};
};

// The steps over all the regions, which the walk's workers wrote, ask for
// the lines of the region kAskAhead ahead of the one they are at (and of its
// output), so that they do not wait on each region's in turn.
inline constexpr std::int32_t kAskAhead = 16;
inline void AskAhead(SharedRegion* const* regions, std::int32_t count, std::int32_t at) {
  if (at + kAskAhead >= count) return;
  const SharedRegion* region = regions[at + kAskAhead];
  __builtin_prefetch(region);
  __builtin_prefetch(&region->output);
}

// A new, empty grid; null when memory runs out.
SharedGrid* NewSharedGrid();
// Releases the grid with the regions' inboxes, before the workers' arenas that
// hold the regions and the bricks.
void DeleteSharedGrid(SharedGrid* grid);

// A grid point's place: its brick and its number within the brick.
struct SharedPlace {
  SharedBrick* brick;
  std::int32_t at;
};

// A worker's view of the grid: the regions it found last, by their indices
// modulo 8, and the arena of the bricks and regions it makes.
struct GridCursor {
  struct Recent {
    std::int32_t ri, rj, rk;
    SharedRegion* region;
  };
  SharedGrid* grid = nullptr;
  RunArena* bricks = nullptr;
  // Made for a place (a region) another worker filled first.
  SharedBrick* spare = nullptr;
  SharedRegion* spareRegion = nullptr;
  Recent recent[512] = {};
};

// The region (ri, rj, rk); null when there is none.
SharedRegion* FindRegion(GridCursor* cursor, std::int32_t ri, std::int32_t rj, std::int32_t rk);

// The brick (bi, bj, bk); null when there is none.
SharedBrick* FindSharedBrick(GridCursor* cursor, std::int32_t bi, std::int32_t bj,
                             std::int32_t bk);

// The brick (bi, bj, bk), made (empty) with its region when absent; null when
// memory ran out (SharedGrid.failed is then set).
SharedBrick* SharedBrickFor(GridCursor* cursor, std::int32_t bi, std::int32_t bj, std::int32_t bk);

// The place of grid point (i, j, k), made when absent (brick null when memory
// ran out), or only found (brick null when absent).
SharedPlace SharedPlaceOf(GridCursor* cursor, std::int32_t i, std::int32_t j, std::int32_t k);
SharedPlace FindSharedPlace(GridCursor* cursor, std::int32_t i, std::int32_t j, std::int32_t k);

// Marks the cube whose lowest corner is at place; true when this call marked
// it, false when it was marked already.
inline bool ClaimCube(SharedPlace place) {
  const std::uint64_t bit = std::uint64_t{1} << place.at;
  return (place.brick->visited.fetch_or(bit, std::memory_order_relaxed) & bit) == 0;
}

// Marks the cube whose lowest corner is at place, which the caller found
// unmarked, in a brick whose cubes only the caller marks (ownCubes).
inline void MarkOwnCube(SharedPlace place) {
  const std::uint64_t bit = std::uint64_t{1} << place.at;
  place.brick->visited.store(place.brick->visited.load(std::memory_order_relaxed) | bit,
                             std::memory_order_relaxed);
}

// Whether the cube whose lowest corner is at place is marked (place.brick may
// be null: not marked).
inline bool CubeClaimed(SharedPlace place) {
  return place.brick != nullptr &&
         (place.brick->visited.load(std::memory_order_relaxed) & (std::uint64_t{1} << place.at)) !=
             0;
}

// The points among wanted (bits of point numbers) whose values are known.
inline std::uint64_t KnownValues(const SharedBrick* brick, std::uint64_t wanted) {
  return brick->known.load(std::memory_order_acquire) & wanted;
}

// Takes on evaluating f at the points of missing: gives those the caller
// takes (it must then PublishValues them), not those another caller took.
inline std::uint64_t ClaimValues(SharedBrick* brick, std::uint64_t missing) {
  return missing & ~brick->claimed.fetch_or(missing, std::memory_order_relaxed);
}

// Writes the signs of the values at the points of mine (AddSigns' bits)
// and marks them as known.
inline void PublishSigns(SharedBrick* brick, std::uint64_t mine, std::uint64_t positive,
                         std::uint64_t nonNegative) {
  // The old words are not wanted: plain locked ors, not compare-exchange loops.
  if (positive != 0) brick->positivePoints.fetch_or(positive, std::memory_order_relaxed);
  if (nonNegative != 0) brick->nonNegativePoints.fetch_or(nonNegative, std::memory_order_relaxed);
  brick->known.fetch_or(mine, std::memory_order_release);
}

// PublishSigns for a brick whose points only the caller evaluates
// (ownPoints), which took mine on without a claim.
inline void PublishOwnSigns(SharedBrick* brick, std::uint64_t mine, std::uint64_t positive,
                            std::uint64_t nonNegative) {
  const auto add = [](std::atomic<std::uint64_t>* word, std::uint64_t bits) {
    word->store(word->load(std::memory_order_relaxed) | bits, std::memory_order_relaxed);
  };
  add(&brick->positivePoints, positive);
  add(&brick->nonNegativePoints, nonNegative);
  add(&brick->known, mine);
}

// Copies the signs of the corner values that the serial grid of the process holds (the
// start cube's search evaluated them) into the shared grid, as known. False
// when memory ran out.
bool SeedSharedGrid(GridCursor* cursor, const CubeGrid* serial);

}  // namespace iw

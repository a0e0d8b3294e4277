// The division of the grid into slabs and the write-back of the lowered count.
#include "cubes/work_distribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "module/params.h"

namespace iw {
namespace {

struct DistributionCase {
  std::uint32_t cubeCount;
  std::int32_t requested;
  std::int32_t effective;
  std::vector<SlabRange> slabs;  // all workers, in index order
};

std::string Describe(const std::vector<SlabRange>& ranges) {
  std::string text;
  for (const SlabRange& r : ranges) {
    text += std::to_string(r.firstSlab) + "+" + std::to_string(r.slabCount) + " ";
  }
  return text;
}

TEST(WorkDistribution, SlabRangesOfEveryWorker) {
  const std::vector<DistributionCase> cases = {
      {160, 3, 3, {{1, 53}, {54, 53}, {107, 52}}},
      {10, 20, 8, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}}},
      {160, 1, 1, {{1, 158}}},
      {12, 5, 5, {{1, 2}, {3, 2}, {5, 2}, {7, 2}, {9, 2}}},   // S divisible by T
      {13, 5, 5, {{1, 3}, {4, 2}, {6, 2}, {8, 2}, {10, 2}}},  // first S mod T get one more
      {3, 4, 1, {{1, 1}}},                                    // the smallest grid with a slab
  };
  for (const DistributionCase& c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.cubeCount) + " T=" + std::to_string(c.requested));
    const std::int32_t effective = EffectiveThreadCount(c.cubeCount, c.requested);
    ASSERT_EQ(effective, c.effective);
    std::vector<SlabRange> got;
    for (std::int32_t t = 0; t < effective; ++t)
      got.push_back(WorkerSlabs(c.cubeCount, effective, t));
    EXPECT_EQ(Describe(got), Describe(c.slabs));
    // The runs tile 1 ... n - 2 without gap or overlap.
    std::int32_t next = 1;
    for (const SlabRange& r : got) {
      EXPECT_EQ(r.firstSlab, next);
      next += r.slabCount;
    }
    EXPECT_EQ(next, static_cast<std::int32_t>(c.cubeCount) - 1);
  }
}

TEST(WorkDistribution, ChunksTileTheSlabsAndShrinkTowardTheEnd) {
  struct ChunkCase {
    std::uint32_t cubeCount;
    std::int32_t threads;  // effective
    std::int32_t chunks;
    std::int32_t firstSlabs;  // of chunk 0
  };
  const ChunkCase cases[] = {
      // One worker scans the grid as one chunk.
      {160, 1, 1, 158},
      // About four even chunks per thread, then shorter ones.
      {160, 15, 72, 4},
      {640, 15, 118, 11},
      {40, 2, 12, 5},
      // One slab each when the threads are many; never more chunks than slabs.
      {160, 100, 158, 1},
      {10, 8, 8, 1},
      {3, 1, 1, 1},
      // No slab.
      {2, 4, 0, 0},
      {0, 1, 0, 0},
  };
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.cubeCount) + " T=" + std::to_string(c.threads));
    const std::int32_t chunks = ChunkCount(c.cubeCount, c.threads);
    EXPECT_EQ(chunks, c.chunks);
    std::int32_t next = 1;
    std::int32_t largest = c.firstSlabs;
    for (std::int32_t k = 0; k < chunks; ++k) {
      const SlabRange r = ChunkSlabs(c.cubeCount, c.threads, k);
      EXPECT_EQ(r.firstSlab, next);
      if (k == 0) {
        EXPECT_EQ(r.slabCount, c.firstSlabs);
      }
      // The first chunk's length, then no more than the slabs left over twice
      // the threads, rounded up: never growing.
      const std::int32_t left = static_cast<std::int32_t>(c.cubeCount) - 1 - next;
      const std::int32_t tail = (left + 2 * c.threads - 1) / (2 * c.threads);
      EXPECT_EQ(r.slabCount, c.threads == 1 ? left : std::min(c.firstSlabs, tail));
      EXPECT_GE(r.slabCount, 1);
      EXPECT_LE(r.slabCount, largest);
      largest = r.slabCount;
      EXPECT_EQ(NextChunk(c.cubeCount, c.threads, r).firstSlab, r.firstSlab + r.slabCount);
      next += r.slabCount;
    }
    if (chunks > 0) {
      EXPECT_EQ(next, static_cast<std::int32_t>(c.cubeCount) - 1);
      EXPECT_GE(chunks, std::min(c.threads, static_cast<std::int32_t>(c.cubeCount) - 2))
          << "every thread has a chunk to take";
    }
    EXPECT_EQ(NextChunk(c.cubeCount, c.threads, {next, 0}).slabCount, 0) << "nothing past the end";
  }
}

TEST(WorkDistribution, OutOfRangeCountsGiveNoSlabs) {
  // A grid below 3 cubes has no slab; every requested worker gets none.
  for (std::uint32_t n : {0u, 1u, 2u, 0x80000000u, 0xffffffffu}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(SlabCountOfGrid(n), 0);
    EXPECT_EQ(EffectiveThreadCount(n, 4), 4);
    const SlabRange r = WorkerSlabs(n, 4, 3);
    EXPECT_EQ(r.slabCount, 0);
  }
  for (std::int32_t t : {0, -1, -100}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(EffectiveThreadCount(160, t), 0);
  }
}

TEST(WorkDistribution, WritesTheLoweredCountBack) {
  struct WriteBack {
    std::uint32_t cubeCount;
    std::int32_t requested;
    std::int32_t returned;
    std::int32_t stored;
  };
  const WriteBack cases[] = {
      {10, 20, 8, 8},    {10, 8, 8, 8},  {160, 100, 100, 100}, {160, 3, 3, 3},
      {12, 100, 10, 10}, {160, 0, 0, 0}, {160, -5, 0, -5},     {2, 7, 7, 7},
  };
  for (const WriteBack& c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.cubeCount) + " T=" + std::to_string(c.requested));
    ParamBlock params;
    SetDefaultParams(&params);
    params.cubeCount = c.cubeCount;
    params.threads = c.requested;
    const ParamBlock before = params;
    EXPECT_EQ(DistributeWork(&params), c.returned);
    EXPECT_EQ(params.threads, c.stored);
    params.threads = before.threads;
    EXPECT_EQ(std::memcmp(&params, &before, sizeof params), 0) << "only threads may change";
  }
}

}  // namespace
}  // namespace iw

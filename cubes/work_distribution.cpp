#include "cubes/work_distribution.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace iw {

std::int32_t SlabCountOfGrid(std::uint32_t cubeCount) {
  constexpr std::uint32_t kLargest =
      static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  if (cubeCount < 3 || cubeCount > kLargest) return 0;
  return static_cast<std::int32_t>(cubeCount - 2);
}

std::int32_t EffectiveThreadCount(std::uint32_t cubeCount, std::int32_t threads) {
  if (threads <= 0) return 0;
  const std::int32_t slabs = SlabCountOfGrid(cubeCount);
  if (slabs == 0) return threads;
  return std::min(threads, slabs);
}

SlabRange WorkerSlabs(std::uint32_t cubeCount, std::int32_t threads, std::int32_t worker) {
  assert(threads > 0 && worker >= 0 && worker < threads && "worker outside the run");
  const std::int32_t slabs = SlabCountOfGrid(cubeCount);
  if (slabs == 0) return {1, 0};
  assert(threads <= slabs && "thread count not lowered to the slab count");
  const std::int32_t q = slabs / threads;
  const std::int32_t r = slabs % threads;
  SlabRange range;
  range.firstSlab = 1 + worker * q + std::min(worker, r);
  range.slabCount = worker < r ? q + 1 : q;
  return range;
}

std::int32_t ChunkCount(std::uint32_t cubeCount, std::int32_t threads) {
  constexpr std::int32_t kChunksPerThread = 6;
  constexpr std::int32_t kLeastSlabs = 3;
  const std::int32_t slabs = SlabCountOfGrid(cubeCount);
  if (slabs == 0 || threads <= 0) return 0;
  if (threads == 1) return 1;
  const std::int64_t wanted = static_cast<std::int64_t>(threads) * kChunksPerThread;
  const std::int64_t largest = std::max<std::int64_t>(threads, slabs / kLeastSlabs);
  return static_cast<std::int32_t>(std::min<std::int64_t>({wanted, largest, slabs}));
}

std::int32_t DistributeWork(ParamBlock* params) {
  const std::int32_t effective = EffectiveThreadCount(params->cubeCount, params->threads);
  if (effective > 0 && effective < params->threads) params->threads = effective;
  return effective;
}

}  // namespace iw

// Division of the exhaustive search's grid into slabs: one run of consecutive
// slabs per worker, and chunks of consecutive slabs that the workers' threads
// take in slab order.
//
// A slab is the layer of cubes at one x-index i; the slabs of a run are
// i = 1 ... n - 2 for n = ParamBlock.cubeCount. The first S mod T workers (or
// chunks) get one slab more than the others.
#pragma once

#include <cstdint>

#include "isoweaver.h"

namespace iw {

// The slabs of one worker: x-indices firstSlab ... firstSlab + slabCount - 1.
struct SlabRange {
  std::int32_t firstSlab;
  std::int32_t slabCount;
};

// Number of slabs of a grid of cubeCount cubes per axis: n - 2, and 0 where that
// is not a positive signed 32-bit number (n below 3, or n above 2^31 - 1).
std::int32_t SlabCountOfGrid(std::uint32_t cubeCount);

// The worker count that runs for threads requested threads: min(threads, S).
// 0 when threads is 0 or below. A grid without slabs (n below 3) keeps the
// requested count: every worker then gets no slab and ends at once.
std::int32_t EffectiveThreadCount(std::uint32_t cubeCount, std::int32_t threads);

// The slabs of worker 0 <= worker < threads, where threads is an effective count
// (EffectiveThreadCount): worker t starts at 1 + t*q + min(t, r) and gets q + 1
// slabs if t < r, else q, with q = S / threads and r = S mod threads.
SlabRange WorkerSlabs(std::uint32_t cubeCount, std::int32_t threads, std::int32_t worker);

// The chunks the slabs of a run with threads workers (an effective count) are
// cut into, in slab order: one for a single worker; else chunks of the same
// length, about four per thread of at least three slabs (never fewer chunks
// than threads), that shrink toward the end of the grid to the slabs left over
// twice the thread count (rounded up), so the threads end close together. At
// most S; 0 for a grid without slabs.
std::int32_t ChunkCount(std::uint32_t cubeCount, std::int32_t threads);

// The chunk after previous, which is a chunk of the run or, for the first one,
// {1, 0}; its slabCount is 0 past the last chunk.
SlabRange NextChunk(std::uint32_t cubeCount, std::int32_t threads, SlabRange previous);

// The slabs of chunk 0 <= chunk < ChunkCount(cubeCount, threads).
SlabRange ChunkSlabs(std::uint32_t cubeCount, std::int32_t threads, std::int32_t chunk);

// Applies the distribution to a parameter block: lowers ParamBlock.threads to the
// effective count when more threads than slabs were requested and returns the
// effective count. Thread counts of 0 or below are out of range: the block is
// left as it is and 0 is returned.
std::int32_t DistributeWork(ParamBlock* params);

}  // namespace iw

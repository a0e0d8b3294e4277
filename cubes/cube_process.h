// The working state and result of the three cube methods: the sparse grid, its
// three hash tables, the cube stack and the vertex and triangle stores.
#pragma once

#include <atomic>
#include <cstdint>

#include "module/isoweaver.h"
#include "module/run_state.h"

namespace iw {

// A surface vertex: position, then the unit normal (or the zero vector where f
// gives no gradient).
struct SurfaceVertex {
  double x, y, z;
  double nx, ny, nz;
};

// Three indices into the vertex store, in stored order.
struct SurfaceTriangle {
  std::int32_t a, b, c;
};

// A grid corner with its position and its value of f.
struct CornerRecord {
  std::int32_t i, j, k;
  double x, y, z;
  double value;
};

// A cube waiting on the stack (or scratch of the exhaustive search): its lowest
// corner, its eight corners by corner number, the record below it.
struct CubeRecord {
  std::int32_t i, j, k;
  CornerRecord* corners[8];
  CubeRecord* next;
};

struct VisitedCubeEntry {
  std::int32_t i, j, k;
  VisitedCubeEntry* next;
};

struct CornerCacheEntry {
  std::int32_t i, j, k;
  double value;
  CornerCacheEntry* next;  // complete before the entry is published at a bucket head
};

struct EdgeVertexEntry {
  std::int32_t i1, j1, k1, i2, j2, k2;  // (i1, j1, k1) is the smaller corner
  std::int32_t vertex;
  EdgeVertexEntry* next;
};

inline constexpr std::int32_t kVisitedBuckets = 1 << 18;
inline constexpr std::int32_t kCornerBuckets = 1 << 18;
inline constexpr std::int32_t kEdgeBuckets = 1 << 19;

// Bucket of grid point (i, j, k): the low six bits of each index.
inline std::int32_t GridHash(std::int32_t i, std::int32_t j, std::int32_t k) {
  return ((i & 63) * 4096) | ((j & 63) * 64) | (k & 63);
}

struct CubeProcess {
  ImplicitFunction function = nullptr;
  double cubeSize = 0.0;     // s = (xMax - xMin) / cubeCount + 1e-10
  double normalDelta = 0.0;  // s * 0.01
  std::int32_t bounds = 0;   // largest |i|, |j|, |k| the continuation may visit
  double start[3] = {0.0, 0.0, 0.0};

  std::int32_t vertexCount = 0;
  std::int32_t vertexCapacity = 0;
  SurfaceVertex* vertices = nullptr;

  std::int32_t triangleCount = 0;
  std::int32_t triangleCapacity = 0;
  SurfaceTriangle* triangles = nullptr;

  CubeRecord* cubeStack = nullptr;
  VisitedCubeEntry** visitedCubes = nullptr;  // 2^18 chain heads; null when released
  // 2^18 chain heads. The exhaustive search reads them without the search lock:
  // heads are written with release and read with acquire ordering.
  std::atomic<CornerCacheEntry*>* cornerTable = nullptr;
  EdgeVertexEntry** edgeTable = nullptr;  // 2^19 chain heads
};

}  // namespace iw

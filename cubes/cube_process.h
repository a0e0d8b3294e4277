// The working state and result of the three cube methods: the sparse grid, its
// three hash tables, the cube stack and the vertex and triangle stores.
#pragma once

#include <atomic>
#include <cstdint>

#include "isoweaver.h"
#include "surface/run_state.h"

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
  // Cube records of the continuation that point to this record; the record is
  // recycled when the last of them is done. 1 after MakeCornerRecord.
  std::int32_t uses;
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

struct RunArena;  // run-owned memory of the search (cubes/run_arena.h)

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

  // Memory of the run's search: chain entries, corner records and cube records
  // come from here and are released all at once by ReleaseCubeSearchTables. Null
  // when released.
  RunArena* arena = nullptr;
  // Set to 1 when an allocation of the stores, the tables or the records failed
  // during the run. A run that sees it ends as a run without a result; reset by
  // SetUpCubeProcess.
  std::int32_t memoryFailed = 0;
};

// ---- Set-up, stores and release ---------------------------------------------------

// Creates RunState.cube when absent (otherwise reuses it, whose stores and tables
// must already be released), takes function, cube size, normal step and bounds
// from RunState.params, empties the stores and the stack, allocates the three
// zero-filled tables and fills the CubePolygonTable. Returns 0. Returns 1 when
// memory for the record or its tables cannot be obtained: then everything the
// call allocated is released again (RunState.cube may exist with null tables).
std::int32_t SetUpCubeProcess(RunState* run);

// Appends vertex to the vertex store, growing it to 10000 records when empty and
// to twice its count when full. Returns 0; 1 when the store cannot grow (nothing
// appended, CubeProcess.memoryFailed set).
std::int32_t AppendVertex(CubeProcess* process, SurfaceVertex vertex);

// Appends the triangle (a, b, c) of a fan to the triangle store as (a, c, b),
// growing the store like AppendVertex. Returns 1; 0 when the store cannot grow
// (nothing appended, CubeProcess.memoryFailed set).
std::int32_t AppendTriangle(std::int32_t a, std::int32_t b, std::int32_t c, CubeProcess* process);

// A new corner record for grid corner (i, j, k): its position by the grid formula
// and its value of f, taken from the corner table or evaluated once and cached.
// The record belongs to the run: it is released with the search tables by
// ReleaseCubeSearchTables and never by the caller. Null when memory runs out
// (CubeProcess.memoryFailed set).
CornerRecord* MakeCornerRecord(RunState* run, std::int32_t i, std::int32_t j, std::int32_t k);

// As MakeCornerRecord, but fills a record of the caller's (scratch records of the
// exhaustive search). Returns 0; 1 when the cache entry cannot be made (the
// record is then still filled, with its value evaluated).
std::int32_t LoadCornerRecord(RunState* run, std::int32_t i, std::int32_t j, std::int32_t k,
                              CornerRecord* record);

// Tests and marks cube (i, j, k) in the visited-cube table of a set-up process.
// Returns 1 if it was there already, 0 if it has just been added. When the entry
// cannot be made it returns 1 (the cube is then never queued) and marks the
// table's process memoryFailed.
std::int32_t MarkCubeVisited(VisitedCubeEntry** table, std::int32_t i, std::int32_t j,
                             std::int32_t k);

// Records vertex for the grid edge between the two corners (given in either order)
// at the head of its bucket, without looking for an existing entry. Returns 0; 1
// when the entry cannot be made (the table's process marked memoryFailed).
std::int32_t StoreEdgeVertex(EdgeVertexEntry** table, std::int32_t i1, std::int32_t j1,
                             std::int32_t k1, std::int32_t i2, std::int32_t j2, std::int32_t k2,
                             std::int32_t vertex);

// The vertex index stored for the edge between the two corners (either order), or
// -1 when there is none.
std::int32_t FindEdgeVertex(EdgeVertexEntry* const* table, std::int32_t i1, std::int32_t j1,
                            std::int32_t k1, std::int32_t i2, std::int32_t j2, std::int32_t k2);

// Releases the vertex and triangle stores and zeroes counts, capacities and
// CubeProcess.start. The record and its tables stay. Null accepted.
void ResetCubeResults(CubeProcess* process);

// Releases the three tables with every chain entry, every cube record still on
// the stack and every corner record of the run, and empties the
// CubePolygonTable. The stores, CubeProcess.start and the record stay. Safe on
// null and on tables already released.
void ReleaseCubeSearchTables(CubeProcess* process);

// Releases RunState.cube (its stores and tables too) and sets it to null.
void DeleteCubeProcess(RunState* run);

}  // namespace iw

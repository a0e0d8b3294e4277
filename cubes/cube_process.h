// The working state and result of the three cube methods: the sparse grid of
// bricks, the cube stack and the vertex and triangle stores.
#pragma once

#include <cstdint>

#include "isoweaver.h"
#include "platform/memory.h"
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
};

// A cube to triangulate: its lowest corner, its eight corners by corner number
// and a link for lists of records.
struct CubeRecord {
  std::int32_t i, j, k;
  CornerRecord* corners[8];
  CubeRecord* next;
};

// The sparse grid of the continuation: dense bricks of 4 x 4 x 4 grid points,
// found through an open-addressing table on their full brick indices. A brick
// holds, per point, the corner value (with a mark that it is known) and the
// mark of the cube whose lowest corner it is, and a short list of the vertices
// on the grid edges that leave its points toward higher indices (few of its
// 192 edges ever get one). The walk moves between neighbouring cubes, so
// consecutive lookups mostly stay in the bricks found last.
inline constexpr std::int32_t kBrickShift = 2;
inline constexpr std::int32_t kBrickSide = 1 << kBrickShift;
inline constexpr std::int32_t kBrickPoints = kBrickSide * kBrickSide * kBrickSide;

// The edge vertices of a brick: count entries in room for capacity, kept in
// the run's arena. The block goes on with their vertex indices, capacity
// std::int32_t, ordered by the edge's axis and then by its point's number, so
// an entry's position is the number of the brick's edges before it
// (GridBrick.edgeBits). before[axis]: the entries of the lower axes.
struct BrickEdges {
  std::uint32_t count;
  std::uint32_t capacity;
  std::uint32_t before[3];
};

struct GridBrick {
  std::int32_t bi, bj, bk;  // the grid indices shifted right by kBrickShift
  std::uint64_t known;      // bit per point: values[point] holds f there
  std::uint64_t visited;    // bit per point: the cube at that lowest corner was visited
  // Bit per point, per axis: the edge along the axis from the point has a
  // vertex in the list.
  std::uint64_t edgeBits[3];
  // The brick across each face, [axis][0 lower, 1 higher], once a step across
  // it has found it; null before.
  GridBrick* across[3][2];
  BrickEdges* edges;  // null until the brick's first edge vertex
  double values[kBrickPoints];
};

struct CubeProcess;

inline constexpr std::uint32_t kGridBlockBricks = 32;
inline constexpr std::uint32_t kGridRecent = 512;

// A slot of the grid's table: the brick's indices beside its number, so a probe
// does not touch the bricks it passes.
struct GridSlot {
  std::int32_t bi, bj, bk;
  std::uint32_t brick;  // 0 empty, else the brick's number + 1
};

struct CubeGrid {
  GridSlot* slots = nullptr;
  std::uint32_t capacity = 0;    // slots, a power of two
  std::uint32_t count = 0;       // bricks
  GridBrick** blocks = nullptr;  // bricks by number, kGridBlockBricks to a block
  std::uint32_t blockCount = 0;
  std::uint32_t blockCapacity = 0;
  // The brick found last at each (bi, bj, bk) modulo 8, with its indices so a
  // test does not touch the brick: the bricks around a cube and those of the
  // cubes just walked have places of their own.
  struct RecentBrick {
    std::int32_t bi, bj, bk;
    GridBrick* brick;
  };
  RecentBrick recent[kGridRecent] = {};
  // The process whose memory failure a grid that cannot grow reports.
  CubeProcess* owner = nullptr;
};

struct RunArena;  // run-owned memory of the search (cubes/run_arena.h)

// A cube waiting on the continuation's stack: its lowest corner, the signs of
// its corner values (bit c for corner c: the value is > 0 in positive, >= 0 in
// nonNegative) and the brick that holds its lowest corner. Its corner values
// were evaluated when it was queued and stay in the grid.
struct PendingCube {
  std::int32_t i, j, k;
  std::uint8_t positive, nonNegative;
  GridBrick* brick;
};

struct CubeProcess {
  ImplicitFunction function = nullptr;
  const BatchFunction* batch = nullptr;  // RunState.batch: f at many points per call, or null
  double cubeSize = 0.0;     // s = (xMax - xMin) / cubeCount + 1e-10
  double normalDelta = 0.0;  // s * 0.01
  std::int32_t bounds = 0;   // largest |i|, |j|, |k| the continuation may visit
  double start[3] = {0.0, 0.0, 0.0};
  // The area box of the run, the lower and upper end per axis (x, y, z; an
  // inverted area's ends in order): the start searches take a start point only
  // inside it.
  double area[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

  std::int32_t vertexCount = 0;
  std::int32_t vertexCapacity = 0;
  SurfaceVertex* vertices = nullptr;

  std::int32_t triangleCount = 0;
  std::int32_t triangleCapacity = 0;
  SurfaceTriangle* triangles = nullptr;

  // The continuation's stack of cubes waiting to be processed, the top at
  // cubeStackCount - 1; null when released.
  PendingCube* cubeStack = nullptr;
  std::int32_t cubeStackCount = 0;
  std::int32_t cubeStackCapacity = 0;
  // The grid of the continuation: corner values, visited cubes and edge
  // vertices; null when released. The exhaustive search keeps tables of its own
  // per worker (cubes/exhaustive_scan.h).
  CubeGrid* grid = nullptr;

  // Memory of the corner records of MakeCornerRecord and of the bricks' edge
  // lists, released all at once by ReleaseCubeSearchTables. Null when released.
  RunArena* arena = nullptr;
  // Set to 1 when an allocation of the stores, the tables or the records failed
  // during the run. A run that sees it ends as a run without a result; reset by
  // SetUpCubeProcess.
  std::int32_t memoryFailed = 0;
  // Set to 1 when the continuation met a crossed face toward a cube beyond
  // CubeProcess.bounds, so the mesh is open there; reset by SetUpCubeProcess.
  std::int32_t boundsClipped = 0;
};

// ---- Set-up, stores and release ---------------------------------------------------

// Creates RunState.cube when absent (otherwise reuses it, whose stores and tables
// must already be released), takes function, cube size, normal step and bounds
// from RunState.params, empties the stores and the stack, makes the empty grid
// and fills the CubePolygonTable. Returns 0. Returns 1 when
// memory for the record or its grid cannot be obtained: then everything the
// call allocated is released again (RunState.cube may exist with a null grid).
std::int32_t SetUpCubeProcess(RunState* run);

// Appends vertex to the vertex store, growing it to 10000 records when empty and
// to twice its count when full. Returns 0; 1 when the store cannot grow (nothing
// appended, CubeProcess.memoryFailed set).
// Inline, since a run appends in its inner loop and the store is seldom full.
inline std::int32_t AppendVertex(CubeProcess* process, SurfaceVertex vertex) {
  if (process->vertexCount == process->vertexCapacity &&
      !GrowStore(reinterpret_cast<void**>(&process->vertices), process->vertexCount,
                 &process->vertexCapacity, sizeof(SurfaceVertex))) {
    process->memoryFailed = 1;
    return 1;
  }
  process->vertices[process->vertexCount] = vertex;
  ++process->vertexCount;
  return 0;
}

// Appends the triangle (a, b, c) of a fan to the triangle store as (a, c, b),
// growing the store like AppendVertex. Returns 1; 0 when the store cannot grow
// (nothing appended, CubeProcess.memoryFailed set).
inline std::int32_t AppendTriangle(std::int32_t a, std::int32_t b, std::int32_t c,
                                   CubeProcess* process) {
  if (process->triangleCount == process->triangleCapacity &&
      !GrowStore(reinterpret_cast<void**>(&process->triangles), process->triangleCount,
                 &process->triangleCapacity, sizeof(SurfaceTriangle))) {
    process->memoryFailed = 1;
    return 0;
  }
  process->triangles[process->triangleCount] = SurfaceTriangle{a, c, b};
  ++process->triangleCount;
  return 1;
}

// A new corner record for grid corner (i, j, k): its position by the grid formula
// and its value of f, taken from the grid or evaluated once and kept there.
// The record belongs to the run: it is released with the search tables by
// ReleaseCubeSearchTables and never by the caller. Null when memory runs out
// (CubeProcess.memoryFailed set).
CornerRecord* MakeCornerRecord(RunState* run, std::int32_t i, std::int32_t j, std::int32_t k);

// Tests and marks cube (i, j, k) in the grid of a set-up process. Returns 1 if
// it was marked already, 0 if it has just been marked. When the mark cannot be
// made it returns 1 (the cube is then never queued) and marks the grid's
// process memoryFailed.
std::int32_t MarkCubeVisited(CubeGrid* grid, std::int32_t i, std::int32_t j, std::int32_t k);

// Records vertex for the grid edge between the two corners (given in either
// order; one is the other plus one along one axis, with wrap-around), replacing
// an entry the edge had. Returns 0; 1 when the entry cannot be made (the grid's
// process marked memoryFailed) or the corners are no grid edge apart.
std::int32_t StoreEdgeVertex(CubeGrid* grid, std::int32_t i1, std::int32_t j1, std::int32_t k1,
                             std::int32_t i2, std::int32_t j2, std::int32_t k2,
                             std::int32_t vertex);

// The vertex index stored for the grid edge between the two corners (either
// order), or -1 when there is none.
std::int32_t FindEdgeVertex(CubeGrid* grid, std::int32_t i1, std::int32_t j1, std::int32_t k1,
                            std::int32_t i2, std::int32_t j2, std::int32_t k2);

// Releases the vertex and triangle stores and zeroes counts, capacities and
// CubeProcess.start. The record and its grid stay. Null accepted.
void ResetCubeResults(CubeProcess* process);

// Releases the grid with every brick, every cube record still on
// the stack and every corner record of the run, and empties the
// CubePolygonTable. The stores, CubeProcess.start and the record stay. Safe on
// null and on a grid already released.
void ReleaseCubeSearchTables(CubeProcess* process);

// Releases RunState.cube (its stores and grid too) and sets it to null.
void DeleteCubeProcess(RunState* run);

}  // namespace iw

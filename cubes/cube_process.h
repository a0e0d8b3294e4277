// The working state and result of the three cube methods: the sparse grid, its
// three hash tables, the cube stack and the vertex and triangle stores.
#pragma once

#include <cstdint>

#include "cubes/open_table.h"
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

// Entries of the three tables of the sparse grid, kept in hash tables on their
// full indices (cubes/open_table.h).
struct VisitedCubeEntry {
  std::int32_t i, j, k;
  bool SameKey(const VisitedCubeEntry& o) const { return i == o.i && j == o.j && k == o.k; }
  std::uint64_t Hash() const;
};

#pragma pack(push, 4)
struct CornerCacheEntry {
  std::int32_t i, j, k;
  double value;
  bool SameKey(const CornerCacheEntry& o) const { return i == o.i && j == o.j && k == o.k; }
  std::uint64_t Hash() const;
};
#pragma pack(pop)

struct EdgeVertexEntry {
  std::int32_t i1, j1, k1, i2, j2, k2;  // (i1, j1, k1) is the smaller corner
  std::int32_t vertex;
  bool SameKey(const EdgeVertexEntry& o) const {
    return i1 == o.i1 && j1 == o.j1 && k1 == o.k1 && i2 == o.i2 && j2 == o.j2 && k2 == o.k2;
  }
  std::uint64_t Hash() const;
};

struct CubeProcess;

// A table of the process: its entries and the process whose memory failure a
// table that cannot grow reports.
template <class Entry>
struct CubeTable {
  OpenTable<Entry> entries;
  CubeProcess* owner = nullptr;
};
using VisitedCubeTable = CubeTable<VisitedCubeEntry>;
using CornerTable = CubeTable<CornerCacheEntry>;
using EdgeVertexTable = CubeTable<EdgeVertexEntry>;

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
  // The tables of the continuation; null when released. The exhaustive search
  // keeps tables of its own per worker (cubes/exhaustive_scan.h).
  VisitedCubeTable* visitedCubes = nullptr;
  CornerTable* cornerTable = nullptr;
  EdgeVertexTable* edgeTable = nullptr;

  // Memory of the run's search: corner records and cube records come from here
  // and are released all at once by ReleaseCubeSearchTables. Null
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
// from RunState.params, empties the stores and the stack, makes the three empty
// tables and fills the CubePolygonTable. Returns 0. Returns 1 when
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

// Tests and marks cube (i, j, k) in the visited-cube table of a set-up process.
// Returns 1 if it was there already, 0 if it has just been added. When the entry
// cannot be made it returns 1 (the cube is then never queued) and marks the
// table's process memoryFailed.
std::int32_t MarkCubeVisited(VisitedCubeTable* table, std::int32_t i, std::int32_t j,
                             std::int32_t k);

// Records vertex for the grid edge between the two corners (given in either
// order), replacing an entry the edge had. Returns 0; 1
// when the entry cannot be made (the table's process marked memoryFailed).
std::int32_t StoreEdgeVertex(EdgeVertexTable* table, std::int32_t i1, std::int32_t j1,
                             std::int32_t k1, std::int32_t i2, std::int32_t j2, std::int32_t k2,
                             std::int32_t vertex);

// The vertex index stored for the edge between the two corners (either order), or
// -1 when there is none.
std::int32_t FindEdgeVertex(const EdgeVertexTable* table, std::int32_t i1, std::int32_t j1,
                            std::int32_t k1, std::int32_t i2, std::int32_t j2, std::int32_t k2);

// Releases the vertex and triangle stores and zeroes counts, capacities and
// CubeProcess.start. The record and its tables stay. Null accepted.
void ResetCubeResults(CubeProcess* process);

// Releases the three tables with every entry, every cube record still on
// the stack and every corner record of the run, and empties the
// CubePolygonTable. The stores, CubeProcess.start and the record stay. Safe on
// null and on tables already released.
void ReleaseCubeSearchTables(CubeProcess* process);

// Releases RunState.cube (its stores and tables too) and sets it to null.
void DeleteCubeProcess(RunState* run);

}  // namespace iw

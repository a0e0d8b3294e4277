// One exhaustive-search worker's own data: the corner values of the three grid
// planes that its current slab and the cubes around its edges touch (rolling
// planes), its record of visited cubes and of edge vertices for those planes,
// and its own vertex and triangle stores. Memory beyond the stores is O(n^2).
// A worker uses no lock while it scans; the stores of all workers are merged
// into the CubeProcess in worker order (MergeExhaustiveScan) as if each worker
// had run alone, one after another.
#pragma once

#include <cstdint>

#include "cubes/cube_process.h"
#include "cubes/open_table.h"
#include "surface/run_state.h"

namespace iw {

// The vertex of one grid edge, keyed by the edge within its plane (or, in the
// frontier, within the grid).
struct PlaneEdgeEntry {
  std::uint64_t key;
  std::int32_t vertex;
  bool SameKey(const PlaneEdgeEntry& o) const { return key == o.key; }
  std::uint64_t Hash() const { return MixBits(key); }
};

// A vertex this worker made on an edge that earlier workers' cubes share (the
// y and z edges of the planes firstSlab - 1 and firstSlab, the x edges between
// them): an earlier worker may have made it already.
struct BoundaryVertex {
  std::int32_t vertex;  // in this worker's store
  std::uint64_t key;    // the edge in the grid (FrontierKey)
};

struct ExhaustiveScan {
  const CubeProcess* process = nullptr;  // function, cube size, normal step: read only
  double origin[3] = {0.0, 0.0, 0.0};    // xMin, yMin, zMin
  std::int32_t n = 0;                    // corner indices j and k run over 0 ... n - 1
  std::int32_t firstSlab = 0;
  std::int32_t lastPlane = 0;  // firstSlab + slabCount: the plane the next worker shares
  // A previous worker exists. The cubes of slab firstSlab - 1 are the previous
  // worker's, but where its scan does not reach one that this worker's edges
  // cross, this worker triangulates it, as a single worker would in this slab.
  bool shareLowPlane = false;

  // Ring of the corner planes x = i - 1, i, i + 1 of slab i, slot i mod 3.
  double* values[3] = {nullptr, nullptr, nullptr};
  std::uint8_t* known[3] = {nullptr, nullptr, nullptr};
  std::int32_t valuePlane[3] = {-1, -1, -1};
  // Ring of the cube planes i - 1 and i, slot ci mod 2.
  std::uint8_t* visited[2] = {nullptr, nullptr};
  std::int32_t visitedPlane[2] = {-1, -1};
  // The vertices on the edges of planes i - 1, i, i + 1 (the y and z edges in
  // the plane and the x edges from it), slot i mod 3.
  OpenTable<PlaneEdgeEntry> edges[3];
  std::int32_t edgePlane[3] = {-1, -1, -1};

  // The worker's stores, grown like those of the CubeProcess.
  std::int32_t vertexCount = 0;
  std::int32_t vertexCapacity = 0;
  SurfaceVertex* vertices = nullptr;
  std::int32_t triangleCount = 0;
  std::int32_t triangleCapacity = 0;
  SurfaceTriangle* triangles = nullptr;
  std::int32_t boundaryCount = 0;
  std::int32_t boundaryCapacity = 0;
  BoundaryVertex* boundary = nullptr;

  bool failed = false;  // memory ran out
};

// The vertices of the merged workers on the edges the next worker shares with
// them: keyed by FrontierKey, the index in the CubeProcess store. Filled and
// read by MergeExhaustiveScan under the search lock.
using ExhaustiveFrontier = OpenTable<PlaneEdgeEntry>;

// Bytes of the planes of one worker over a grid of cubeCount cubes per axis.
double ExhaustiveScanBytes(std::uint32_t cubeCount);

// A new scan of the slabs firstSlab ... firstSlab + slabCount - 1; null when
// memory runs out.
ExhaustiveScan* NewExhaustiveScan(const RunState* run, std::int32_t firstSlab,
                                  std::int32_t slabCount, bool shareLowPlane);

// Releases the scan with everything it holds (null accepted).
void DeleteExhaustiveScan(ExhaustiveScan* scan);

// Scans row j of slab i: for k = 1 ... n - 2 the corners a (i, j, k), b (i+1,
// j, k), c (i, j+1, k), d (i, j, k+1); each edge whose two values have a
// product that is not >= 0 has its up to four cubes triangulated into the
// scan's stores (cubes below the first slab and cubes done before are
// skipped). False when memory ran out.
bool ScanExhaustiveRow(ExhaustiveScan* scan, std::int32_t i, std::int32_t j);

// Appends the scan's vertices and triangles to the CubeProcess stores, after
// those of the workers merged before it, taking their vertex (from frontier)
// for an edge they share where they made one; then leaves in frontier the
// vertices the next worker may share. The store capacities end as appends one
// by one would leave them. False when memory ran out.
bool MergeExhaustiveScan(ExhaustiveScan* scan, ExhaustiveFrontier* frontier, CubeProcess* cp);

}  // namespace iw

// The merge of the exhaustive search's chunks: each chunk's stores are appended
// to the CubeProcess in slab order, taking the vertices earlier chunks made on
// the edges they share, so the result is that of one worker scanning all slabs.
#pragma once

#include "cubes/cube_process.h"
#include "cubes/exhaustive_scan.h"
#include "cubes/open_table.h"

namespace iw {

// The vertices of the merged chunks on the edges the next chunk shares with
// them: keyed by FrontierKey, the index in the CubeProcess store. Filled and
// read by MergeExhaustiveScan under the search lock.
using ExhaustiveFrontier = OpenTable<PlaneEdgeEntry>;
// Appends the scan's vertices and triangles to the CubeProcess stores, after
// those of the chunks merged before it, taking their vertex (from frontier)
// for an edge they share where they made one; then leaves in frontier the
// vertices the next chunk may share. The store capacities end as appends one
// by one would leave them. spare is an initialised table whose contents are
// dropped (the frontier's old entries end there). False when memory ran out.
//
// carry (may be null) receives the scan's vertices that are new in the stores
// (no earlier chunk made them) on boundary edges with keys below carry->keyLimit,
// with their index in the stores: a run over a range of slabs hands these on,
// since chunks of a range before it may have made them.
struct ExhaustiveCarry {
  std::uint64_t keyLimit = 0;
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  BoundaryVertex* vertices = nullptr;  // MemAlloc; released by the owner
};
bool MergeExhaustiveScan(ExhaustiveScan* scan, ExhaustiveFrontier* frontier,
                         ExhaustiveFrontier* spare, CubeProcess* cp,
                         ExhaustiveCarry* carry = nullptr);

// The merge in two steps, for a caller that takes the merged records itself
// (a file written as the scans come) instead of stores:
// - MapExhaustiveScan gives each of the scan's vertices its index in the merged
//   result after base vertices: an earlier scan's vertex for an edge they share,
//   else the next new index, in the scan's order (false when memory runs out);
// - AdvanceExhaustiveFrontier then leaves in frontier the vertices the next
//   scan may share (as MergeExhaustiveScan; spare as there).
struct ExhaustiveVertexMap {
  std::int32_t base = 0;
  std::int32_t taken = 0;         // vertices that are earlier scans'
  std::int32_t* index = nullptr;  // per vertex; null: vertex v is base + v
  std::int32_t Of(std::int32_t v) const { return index != nullptr ? index[v] : base + v; }
};
bool MapExhaustiveScan(const ExhaustiveScan* scan, const ExhaustiveFrontier* frontier,
                       std::int32_t base, ExhaustiveVertexMap* map);
void ReleaseExhaustiveVertexMap(ExhaustiveVertexMap* map);
bool AdvanceExhaustiveFrontier(const ExhaustiveScan* scan, const ExhaustiveVertexMap& map,
                               ExhaustiveFrontier* frontier, ExhaustiveFrontier* spare);

// A scan to merge that was made elsewhere (a run over a range of slabs, in this
// process or another): the slabs firstSlab ... lastPlane - 1 of a grid of n
// corners per axis, with room for the given counts of vertices, triangles,
// boundary vertices and tail entries, which the caller fills. Released by
// DeleteExhaustiveScan; null when memory runs out.
ExhaustiveScan* NewMergeInput(std::int32_t n, std::int32_t firstSlab, std::int32_t lastPlane,
                              std::int32_t vertexCount, std::int32_t triangleCount,
                              std::int32_t boundaryCount, std::int32_t tailCount);

// The merge of scans made elsewhere (ranges of slabs), in slab order, into
// stores of its own: the vertex and triangle stores of `stores` hold the result.
struct ExhaustiveRangeMerge {
  CubeProcess stores;
  ExhaustiveFrontier frontier;
  ExhaustiveFrontier spare;
  std::int32_t nextSlab = 1;  // where the next scan must begin
};
// False when memory runs out.
bool InitExhaustiveRangeMerge(ExhaustiveRangeMerge* merge);
// Merges the scan that begins at merge->nextSlab (false for any other, or when
// memory runs out); the scan stays the caller's.
bool AddToExhaustiveRangeMerge(ExhaustiveRangeMerge* merge, ExhaustiveScan* scan);
// After the last scan: mends the stores' face pairs as a run over all slabs
// does (MendFaceTrianglePairs).
void FinishExhaustiveRangeMerge(ExhaustiveRangeMerge* merge);
// Releases the tables and the stores.
void ReleaseExhaustiveRangeMerge(ExhaustiveRangeMerge* merge);

}  // namespace iw

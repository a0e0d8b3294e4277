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
bool MergeExhaustiveScan(ExhaustiveScan* scan, ExhaustiveFrontier* frontier,
                         ExhaustiveFrontier* spare, CubeProcess* cp);

}  // namespace iw

// The merge of the bands of rows that scanned one chunk of slabs side by side.
//
// A chunk may be scanned as bands of rows, each on a thread of its own with
// planes of only its rows (and the row on each side that it shares with the
// band there). Each band scan notes where each slab began in its stores and
// keeps the vertices it made on the edges it shares with a neighbouring band.
// The merge takes, slab by slab, the bands in row order, which is the order a
// single worker scans them in, so the result is the scan of the chunk by one
// worker over whole planes: its vertices, triangles, boundary vertices and
// tail, in their order.
#pragma once

#include <cstdint>

#include "cubes/exhaustive_scan.h"

namespace iw {

// The scan of the chunk that the band scans (of the same slabs, in row order,
// tiling the rows 1 ... n - 2) give together; the bands stay the caller's. Null
// when memory runs out.
ExhaustiveScan* MergeExhaustiveBands(ExhaustiveScan* const* bands, std::int32_t count);

}  // namespace iw

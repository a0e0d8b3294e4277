// Surface vertices of the cube continuation: bisection on a grid edge, the vertex
// normal, the vertex shared by the cubes around an edge, and the triangles of one
// cube.
#pragma once

#include <cstdint>

#include "cubes/cube_process.h"
#include "cubes/polygon_table.h"
#include "isoweaver.h"
#include "surface/locate_surface_point.h"

namespace iw {

// The unit normal at p (three doubles) from the negated forward differences of
// CubeProcess.function with step CubeProcess.normalDelta, evaluated in the order
// f(p), f(p + dx), f(p + dy), f(p + dz). Where the differences are all 0 the
// normal is the zero vector. Writes n (three doubles); returns 0.
std::int32_t EstimateNormal(const double* p, const CubeProcess* process, double* n);

// The surface vertex on the edge from c1 (its lower corner) to c2: the bisection
// oriented by c1's value, and its normal.
SurfaceVertex LocateEdgeVertex(const CornerRecord* c1, const CornerRecord* c2,
                               const CubeProcess* process);

// The same for the edge from position p1 (its lower corner, where f is v1) to
// position p2.
SurfaceVertex LocateEdgeVertexAt(const double* p1, const double* p2, double v1,
                                 const CubeProcess* process);

// The index of the surface vertex on the edge from c1 (its lower corner) to c2:
// found in the edge-vertex table, or located, given a normal, appended and
// recorded. -1 when memory runs out (CubeProcess.memoryFailed set).
std::int32_t GetEdgeVertex(const CornerRecord* c1, const CornerRecord* c2, CubeProcess* process);

// Appends the triangles of cube (its eight corner records all present): for each
// polygon of its sign case in list order, the fan from the polygon's first vertex.
// Returns 1 when done; 0 when memory ran out (no partial triangle is stored).
std::int32_t TriangulateCube(const CubeRecord* cube, CubeProcess* process);

// The triangles of the sign case signCase (bit c set when corner c's value is
// positive) over any vertex source and triangle store: for each polygon of the
// case in list order, the fan from the polygon's first vertex.
// sink.EdgeVertex(first, second) gives the vertex index of the edge between the
// corners numbered first (the lower) and second (-1 when memory ran out) and
// sink.Triangle(a, b, c) stores a fan triangle (false when memory ran out).
// Returns 1 when done; 0 when memory ran out.
template <class Sink>
std::int32_t TriangulateSignCase(std::int32_t signCase, Sink& sink) {
  // The case's polygons as CubePolygonBytes keeps them: a flat run read in
  // order instead of two lists of nodes to chase.
  const std::uint8_t* bytes = CubePolygonBytes[signCase];
  for (std::int32_t edges = *bytes++; edges != 0; edges = *bytes++) {
    std::int32_t a = -1;
    std::int32_t b = -1;
    for (std::int32_t count = 1; count <= edges; ++count) {
      const std::int32_t corners = *bytes++;
      const std::int32_t c = sink.EdgeVertex(corners & 15, corners >> 4);
      if (c < 0) return 0;
      if (count > 2 && !sink.Triangle(a, b, c)) return 0;
      if (count < 3) a = b;
      b = c;
    }
  }
  return 1;
}

// TriangulateCube over any vertex source and triangle store: sink.EdgeVertex(c1,
// c2) gives the vertex index of an edge (-1 when memory ran out) and
// sink.Triangle(a, b, c) stores a fan triangle (false when memory ran out).
template <class Sink>
std::int32_t TriangulateCubeWith(const CubeRecord* cube, Sink& sink) {
  std::int32_t signCase = 0;
  for (std::int32_t c = 0; c < 8; ++c)
    if (cube->corners[c]->value > 0.0) signCase |= 1 << c;
  // The corner records of the corner numbers.
  struct RecordSink {
    const CubeRecord* cube;
    Sink& sink;
    std::int32_t EdgeVertex(std::int32_t first, std::int32_t second) {
      return sink.EdgeVertex(cube->corners[first], cube->corners[second]);
    }
    bool Triangle(std::int32_t a, std::int32_t b, std::int32_t c) { return sink.Triangle(a, b, c); }
  };
  RecordSink records{cube, sink};
  return TriangulateSignCase(signCase, records);
}

}  // namespace iw

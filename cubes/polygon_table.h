// The numbering of a cube's corners, edges and faces, and the process-wide table
// of the polygons in which the surface cuts a cube, for each of the 256 sign
// cases.
//
// Corner c of cube (i, j, k) is grid corner (i + bit 2 of c, j + bit 1 of c,
// k + bit 0 of c). Faces: 0 low x, 1 high x, 2 low y, 3 high y, 4 low z, 5 high z.
#pragma once

#include <cstdint>

namespace iw {

// Per edge 0 ... 11: its lower and upper corner and the two faces that hold it.
inline constexpr std::int32_t kEdgeFirstCorner[12] = {0, 2, 0, 1, 4, 6, 4, 5, 0, 1, 2, 3};
inline constexpr std::int32_t kEdgeSecondCorner[12] = {1, 3, 2, 3, 5, 7, 6, 7, 4, 5, 6, 7};
inline constexpr std::int32_t kEdgeLeftFace[12] = {2, 0, 0, 5, 1, 3, 4, 1, 4, 2, 3, 5};
inline constexpr std::int32_t kEdgeRightFace[12] = {0, 3, 4, 0, 2, 1, 1, 5, 2, 5, 4, 3};

// Per face 0 ... 5: the bit of the corner number that flips when one passes
// through the face into the neighbouring cube.
inline constexpr std::int32_t kFaceBit[6] = {2, 2, 1, 1, 0, 0};

// One edge of a polygon: the edge number and the next edge of the polygon.
struct PolygonEdge {
  std::int32_t edge;
  PolygonEdge* next;
};

// One polygon of a sign case: its first edge and the next polygon of the case.
struct CubePolygon {
  PolygonEdge* first;
  CubePolygon* next;
};

// 256 list heads indexed by the sign case (sum of 2^c over the positive corners).
// Filled by BuildCubePolygonTable, emptied by EmptyCubePolygonTable; read without
// a lock while a cube-method run is in work (one such run at a time).
extern CubePolygon* CubePolygonTable[256];

// The same polygons for the triangulation's inner loop, one run of bytes per
// sign case: per polygon its edge count, then per edge its lower corner (low four
// bits) and upper corner (high four bits); a count of 0 ends the case. Filled by
// BuildCubePolygonTable from the lists and in their order, emptied with them.
inline constexpr std::int32_t kCaseBytes = 20;  // 12 edges in 4 polygons and the end fit
extern std::uint8_t CubePolygonBytes[256][kCaseBytes];

// The edge after edge when walking around face (one of edge's two faces); 0 for
// an edge outside 0 ... 11.
std::int32_t NextClockwiseEdge(std::int32_t edge, std::int32_t face);

// The face of edge that is not face.
std::int32_t OtherFace(std::int32_t edge, std::int32_t face);

// Fills the 256 lists by walking around the faces of the cube. Each polygon
// starts with its lowest-numbered edge followed by the other crossed edges in
// the reverse of the walk's order; the polygons of a case are listed in the
// reverse of the order in which they were built. A table left filled is emptied
// first. Returns 0; 1 when memory runs out (the table is then left empty).
std::int32_t BuildCubePolygonTable();

// Releases every node of the table and sets the 256 heads to null (and every
// case of CubePolygonBytes to no polygon).
void EmptyCubePolygonTable();

}  // namespace iw

// The polygon table of the 256 sign cases, built by walking around the faces of
// the cube from one crossed edge to the next.
#include "cubes/polygon_table.h"

#include <cstring>

#include "platform/memory.h"

namespace iw {

// Turns each pattern of inside and outside cube corners, one bit per corner, into the polygons
// that cross the cube's edges. BuildCubePolygonTable makes linked lists of edges for each case,
// then FillCaseBytes flattens them into bytes. EmptyCubePolygonTable frees the lists and zeroes
// the bytes; it also cleans up before a rebuild and after a failed allocation. Both tables are
// globals changed without a lock here.
CubePolygon* CubePolygonTable[256] = {};
std::uint8_t CubePolygonBytes[256][kCaseBytes] = {};

namespace {

// Per edge: the face on which the walk's next edge is kTestResult, and the
// result on the edge's other face.
constexpr std::int32_t kTestFace[12] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3};
constexpr std::int32_t kTestResult[12] = {3, 2, 0, 1, 6, 7, 5, 4, 4, 0, 1, 5};
constexpr std::int32_t kOtherResult[12] = {8, 11, 10, 9, 9, 10, 8, 11, 2, 7, 6, 3};

// CubePolygonBytes from the lists.
void FillCaseBytes() {
  // Each polygon becomes a count and one byte per edge, first corner in the low four bits, second
  // in the high four. A count of 0 ends the case, so a lone triangle takes 5 bytes.
  for (std::int32_t n = 0; n < 256; ++n) {
    std::uint8_t* bytes = CubePolygonBytes[n];
    for (const CubePolygon* polygon = CubePolygonTable[n]; polygon != nullptr;
         polygon = polygon->next) {
      std::uint8_t* count = bytes++;
      *count = 0;
      for (const PolygonEdge* e = polygon->first; e != nullptr; e = e->next) {
        *bytes++ = static_cast<std::uint8_t>(kEdgeFirstCorner[e->edge] |
                                             (kEdgeSecondCorner[e->edge] << 4));
        ++*count;
      }
    }
    *bytes = 0;
  }
}

// All heads are checked because cases 0 and 255 have no crossed edge and stay null even once
// built.
bool TableIsEmpty() {
  for (CubePolygon* head : CubePolygonTable)
    if (head != nullptr) return false;
  return true;
}

}  // namespace

// Edge 0 leads to edge 3 on face 0, and to edge 8 for any other face value.
std::int32_t NextClockwiseEdge(std::int32_t edge, std::int32_t face) {
  if (edge < 0 || edge > 11) return 0;
  return face == kTestFace[edge] ? kTestResult[edge] : kOtherResult[edge];
}

std::int32_t OtherFace(std::int32_t edge, std::int32_t face) {
  const std::int32_t left = kEdgeLeftFace[edge];
  return face == left ? kEdgeRightFace[edge] : left;
}

std::int32_t BuildCubePolygonTable() {
  if (!TableIsEmpty()) EmptyCubePolygonTable();
  for (std::int32_t n = 0; n < 256; ++n) {
    bool done[12] = {};
    bool crossed[12];
    for (std::int32_t e = 0; e < 12; ++e)
      crossed[e] = ((n >> kEdgeFirstCorner[e]) & 1) != ((n >> kEdgeSecondCorner[e]) & 1);
    for (std::int32_t e = 0; e < 12; ++e) {
      if (!crossed[e] || done[e]) continue;
      auto* polygon = static_cast<CubePolygon*>(MemAlloc(sizeof(CubePolygon)));
      if (polygon == nullptr) {
        EmptyCubePolygonTable();
        return 1;
      }
      polygon->first = nullptr;
      // Linked in at once, so a failure below leaves nothing outside the table.
      polygon->next = CubePolygonTable[n];
      CubePolygonTable[n] = polygon;

      std::int32_t edge = e;
      // The first corner's sign picks the starting face.
      std::int32_t face = ((n >> kEdgeFirstCorner[e]) & 1) ? kEdgeRightFace[e] : kEdgeLeftFace[e];
      for (;;) {
        edge = NextClockwiseEdge(edge, face);
        done[edge] = true;
        // An uncrossed edge keeps the face, so the walk goes on around it.
        if (!crossed[edge]) continue;
        auto* node = static_cast<PolygonEdge*>(MemAlloc(sizeof(PolygonEdge)));
        if (node == nullptr) {
          EmptyCubePolygonTable();
          return 1;
        }
        node->edge = edge;
        node->next = polygon->first;
        polygon->first = node;
        // The starting edge is added last and so heads the list, which runs against the walk.
        if (edge == e) break;
        face = OtherFace(edge, face);
      }
    }
  }
  FillCaseBytes();
  return 0;
}

void EmptyCubePolygonTable() {
  for (CubePolygon*& head : CubePolygonTable) {
    CubePolygon* polygon = head;
    while (polygon != nullptr) {
      PolygonEdge* node = polygon->first;
      while (node != nullptr) {
        PolygonEdge* next = node->next;
        MemFree(node);
        node = next;
      }
      CubePolygon* next = polygon->next;
      MemFree(polygon);
      polygon = next;
    }
    head = nullptr;
  }
  std::memset(CubePolygonBytes, 0, sizeof CubePolygonBytes);
}

}  // namespace iw

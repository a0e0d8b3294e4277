// Making and releasing the grid of a CubeProcess.
#pragma once

#include <cstdint>

#include "cubes/cube_process.h"
#include "isoweaver.h"

namespace iw {

// Makes CubeProcess.grid, empty. False when memory runs out (the grid is then
// null).
bool NewCubeTables(CubeProcess* cp);

// Releases the grid (null accepted) and sets the field to null.
void DeleteCubeTables(CubeProcess* cp);

// A grid point's place: its brick and its number within the brick.
struct GridPlace {
  GridBrick* brick;
  std::int32_t at;
};

// The number of grid point (i, j, k) within its brick.
inline std::int32_t BrickPointNumber(std::int32_t i, std::int32_t j, std::int32_t k) {
  constexpr std::int32_t m = kBrickSide - 1;
  return ((i & m) << (2 * kBrickShift)) | ((j & m) << kBrickShift) | (k & m);
}

// The place of grid point (i, j, k), its brick added when absent. The brick is
// null when the grid could not grow (the grid's process is then marked
// memoryFailed). Bricks never move while the grid lives.
GridPlace PlaceOfPoint(CubeGrid* grid, std::int32_t i, std::int32_t j, std::int32_t k);

// The position of grid corner (i, j, k) by the grid formula: the area's minimum
// plus the index times CubeProcess.cubeSize, per axis.
inline void CornerPosition(const CubeProcess* cp, const ParamBlock* params, std::int32_t i,
                           std::int32_t j, std::int32_t k, double* position) {
  const double s = cp->cubeSize;
  position[0] = params->xMin + static_cast<double>(i) * s;
  position[1] = params->yMin + static_cast<double>(j) * s;
  position[2] = params->zMin + static_cast<double>(k) * s;
}

// The value of f at grid corner (i, j, k), whose place is given: taken from the
// grid, or evaluated once at position and kept there.
inline double GridCornerValue(const CubeProcess* cp, GridPlace place, const double* position) {
  const std::uint64_t bit = std::uint64_t{1} << place.at;
  if ((place.brick->known & bit) == 0) {
    place.brick->values[place.at] = cp->function(position[0], position[1], position[2]);
    place.brick->known |= bit;
  }
  return place.brick->values[place.at];
}

// The vertex indices of a brick's edge list.
inline std::int32_t* BrickEdgeVertices(BrickEdges* edges) {
  return reinterpret_cast<std::int32_t*>(edges + 1);
}

// The number of bits set in v (the baseline instruction sets have no count
// instruction).
inline std::int32_t CountBits(std::uint64_t v) {
  v -= (v >> 1) & 0x5555555555555555ull;
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::int32_t>((v * 0x0101010101010101ull) >> 56);
}

// The position in its brick's edge list (which the brick has) that the edge
// along axis from the grid point at place has or would take: the number of the
// brick's edges before it.
inline std::int32_t BrickEdgeRank(GridPlace place, std::int32_t axis) {
  const std::uint64_t below = (std::uint64_t{1} << place.at) - 1;
  return static_cast<std::int32_t>(place.brick->edges->before[axis]) +
         CountBits(place.brick->edgeBits[axis] & below);
}

// The position in its brick's edge list of the edge along axis from the grid
// point at place, or -1 when the list has none.
inline std::int32_t BrickEdgeEntry(GridPlace place, std::int32_t axis) {
  if ((place.brick->edgeBits[axis] & (std::uint64_t{1} << place.at)) == 0) return -1;
  return BrickEdgeRank(place, axis);
}

// The vertex index kept for the edge along axis from the grid point at place,
// or -1 when there is none.
inline std::int32_t FindBrickEdge(GridPlace place, std::int32_t axis) {
  const std::int32_t entry = BrickEdgeEntry(place, axis);
  return entry < 0 ? -1 : BrickEdgeVertices(place.brick->edges)[entry];
}

// Keeps vertex for the edge along axis from the grid point at place, which
// has none yet. False when the list cannot grow (the grid's process is then
// marked memoryFailed).
bool AddBrickEdge(CubeGrid* grid, GridPlace place, std::int32_t axis, std::int32_t vertex);

// Tests and marks the cube whose lowest corner is at place. 1 when it was
// marked already (or the place could not be had: such a cube is never
// queued), 0 when it has just been marked.
inline std::int32_t MarkVisitedAt(GridPlace place) {
  if (place.brick == nullptr) return 1;
  const std::uint64_t bit = std::uint64_t{1} << place.at;
  if ((place.brick->visited & bit) != 0) return 1;
  place.brick->visited |= bit;
  return 0;
}

}  // namespace iw

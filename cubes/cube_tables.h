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

// Making and releasing the grid of a CubeProcess.
#pragma once

#include <cstdint>
#include <cstring>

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

// The keys and the vertex indices of a brick's edge list.
inline std::uint8_t* BrickEdgeKeys(BrickEdges* edges) {
  return reinterpret_cast<std::uint8_t*>(edges + 1);
}
inline std::int32_t* BrickEdgeVertices(BrickEdges* edges) {
  return reinterpret_cast<std::int32_t*>(BrickEdgeKeys(edges) + edges->capacity);
}

// The key of the edge along axis from the grid point at place in its brick's
// edge list.
inline std::uint8_t BrickEdgeKey(GridPlace place, std::int32_t axis) {
  return static_cast<std::uint8_t>(place.at * 4 + axis + 1);
}

// The position in its brick's edge list of the edge along axis from the grid
// point at place, or -1 when the list has none. The keys are compared 8 at a
// time.
inline std::int32_t BrickEdgeEntry(GridPlace place, std::int32_t axis) {
  BrickEdges* edges = place.brick->edges;
  if (edges == nullptr) return -1;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const std::uint64_t key = BrickEdgeKey(place, axis);
  const std::uint8_t* keys = BrickEdgeKeys(edges);
  for (std::uint32_t n = 0; n < edges->count; n += 8) {
    std::uint64_t word;
    std::memcpy(&word, keys + n, sizeof word);
    const std::uint64_t x = word ^ (key * kOnes);
    // The lowest byte of x that is zero, exactly (higher ones may be missed or
    // misread, but keys are unique).
    const std::uint64_t zero = (x - kOnes) & ~x & (kOnes << 7);
    if (zero != 0) {
      const std::uint32_t at = n + static_cast<std::uint32_t>(__builtin_ctzll(zero)) / 8;
      return at < edges->count ? static_cast<std::int32_t>(at) : -1;
    }
  }
  return -1;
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

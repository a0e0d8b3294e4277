// Making and releasing the grid of a CubeProcess.
#pragma once

#include "cubes/cube_process.h"

namespace iw {

// Makes CubeProcess.grid, empty. False when memory runs out (the grid is then
// null).
bool NewCubeTables(CubeProcess* cp);

// Releases the grid (null accepted) and sets the field to null.
void DeleteCubeTables(CubeProcess* cp);

}  // namespace iw

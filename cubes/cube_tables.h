// Making and releasing the three tables of a CubeProcess.
#pragma once

#include "cubes/cube_process.h"

namespace iw {

// Makes CubeProcess.visitedCubes, cornerTable and edgeTable, empty. False when
// memory runs out; the tables made are then still to be deleted.
bool NewCubeTables(CubeProcess* cp);

// Releases the three tables (null accepted) and sets the fields to null.
void DeleteCubeTables(CubeProcess* cp);

}  // namespace iw

// The mesh view of a CubeProcess's vertex and triangle stores.
#pragma once

#include "cubes/cube_process.h"
#include "surface/mesh_view.h"

namespace iw {

// The view of the stores of the record (its counts, arrays and function).
MeshView ViewCubeProcess(const CubeProcess& cube);

}  // namespace iw

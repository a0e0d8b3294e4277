// The mesh view of an MtMesh's vertex and triangle stores.
#pragma once

#include "marching/mt_mesh.h"
#include "surface/mesh_view.h"

namespace iw {

// The view of the stores of the record (its counts, arrays and function).
MeshView ViewMtMesh(const MtMesh& mesh);

}  // namespace iw

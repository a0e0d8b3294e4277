// Surface area of a mesh.
#pragma once

#include "surface/mesh_view.h"

namespace iw {

// Sum over the triangles, in store order, of 0.5 |(P1 - P2) x (P3 - P2)|.
// Asserts that every index names a vertex of the view.
double SurfaceArea(const MeshView& mesh);

}  // namespace iw

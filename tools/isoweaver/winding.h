// Which way a mesh's triangles face, judged by its vertex normals.
#pragma once

#include "surface/mesh_view.h"

namespace iw::cli {

// True when the triangles, taken as a whole, are ordered clockwise seen from
// the side their vertex normals point to: the sum over the triangles of the
// right-hand-rule normal dotted with the sum of the three vertex normals is
// negative. The meshers' normals point toward decreasing f, so reversing such a
// mesh makes it counter-clockwise seen from there (the front that viewers expect
// on the outside of a surface that is positive inside). A whole-mesh decision,
// so a consistently oriented mesh stays consistent.
bool WindingOpposesNormals(const MeshView& mesh);

}  // namespace iw::cli

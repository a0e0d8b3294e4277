// Wavefront OBJ export of a mesh: positions, vertex normals and triangles.
#pragma once

#include <cstdint>

#include "analysis/save_status.h"
#include "surface/mesh_view.h"

namespace iw {

// Writes path (binary mode, "\n" line ends):
//   "# Isoweaver mesh: V vertices, T triangles\n", then "v x y z\n" per vertex,
//   "vn nx ny nz\n" per vertex and "f a//a b//b c//c\n" per triangle with the
//   1-based index of each vertex (position and normal share it).
// Numbers are the shortest text that reads back as the same double, with "."
// whatever the locale. The triangles keep the store's vertex order, or the
// reverse order (a, c, b) when reverseWinding is set.
// Returns kSaveDone; kSaveFailed when a triangle names no vertex of the view
// (nothing is written then), the file cannot be opened, or a write or the close
// fails (errno then tells why).
std::int32_t WriteObjFile(const char* path, const MeshView& mesh, bool reverseWinding);

}  // namespace iw

// OFF export of a mesh: positions and triangles (the format has no normals).
#pragma once

#include <cstdint>

#include "analysis/save_status.h"
#include "surface/mesh_view.h"

namespace iw {

// Writes path (binary mode, "\n" line ends): "OFF\n", "V T 0\n", then "x y z\n"
// per vertex and "3 a b c\n" per triangle with 0-based indices. Numbers are the
// shortest text that reads back as the same double, with "." whatever the
// locale. The triangles keep the store's vertex order, or (a, c, b) when
// reverseWinding is set.
// Returns kSaveDone; kSaveFailed when a triangle names no vertex of the view
// (nothing is written then), the file cannot be opened, or a write or the close
// fails (errno then tells why).
std::int32_t WriteOffFile(const char* path, const MeshView& mesh, bool reverseWinding);

}  // namespace iw

// PLY export of a mesh, binary little-endian, with vertex normals.
#pragma once

#include <cstdint>

#include "analysis/save_status.h"
#include "surface/mesh_view.h"

namespace iw {

// The header written before the data: "ply", "format binary_little_endian 1.0",
// a comment, "element vertex V" with float properties x y z nx ny nz,
// "element face T" with "property list uchar int vertex_indices", "end_header",
// each line ending in "\n".
// Then V records of six little-endian 32-bit floats (position, normal) and T
// records of the byte 3 and three little-endian int32 0-based indices: the file
// is header + 24 V + 13 T bytes long.
//
// Writes path. The triangles keep the store's vertex order, or (a, c, b) when
// reverseWinding is set. Returns kSaveDone; kSaveFailed when a triangle names no
// vertex of the view (nothing is written then), the file cannot be opened, or a
// write or the close fails (errno then tells why).
std::int32_t WritePlyFile(const char* path, const MeshView& mesh, bool reverseWinding);

// The header of a file of that many vertices and faces, with its terminating
// zero, in room bytes (512 hold any); returns its length without the zero.
std::int32_t PlyHeaderText(char* text, std::int32_t room, std::int32_t vertices,
                           std::int32_t faces);

}  // namespace iw

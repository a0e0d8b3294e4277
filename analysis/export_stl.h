// Binary STL export of a mesh: one facet per triangle with its facet normal.
#pragma once

#include <cstdint>

#include "analysis/save_status.h"
#include "surface/mesh_view.h"

namespace iw {

// Writes path: an 80-byte header (text that does not begin with "solid", padded
// with zero bytes), the little-endian uint32 triangle count, then per triangle
// twelve little-endian 32-bit floats (facet normal, then the three corners) and
// a zero uint16: 84 + 50 T bytes. The facet normal is the unit normal of the
// corners in the written order by the right-hand rule (zero for a degenerate
// triangle). The triangles keep the store's vertex order, or (a, c, b) when
// reverseWinding is set. Vertex normals are not part of the format.
// Returns kSaveDone; kSaveFailed when a triangle names no vertex of the view
// (nothing is written then), the file cannot be opened, or a write or the close
// fails (errno then tells why).
std::int32_t WriteStlFile(const char* path, const MeshView& mesh, bool reverseWinding);

// The 84 bytes before the facets of a file of triangleCount triangles.
void StlHeader(unsigned char header[84], std::uint32_t triangleCount);
// A facet's normal: the unit normal of p, q, r by the right-hand rule, zero for
// a degenerate triangle.
Vec3 StlFacetNormal(const Vec3& p, const Vec3& q, const Vec3& r);

}  // namespace iw

// The mesh as a Wavefront OBJ file, for a viewer.
#include <cstdio>

#include "tools/host/host_run.h"

namespace iw::host {

// Writes the mesh as text: positions, then normals in the same order, then faces, so one index
// serves both, and corner 0 becomes 1//1. Nine significant digits are enough to bring back a
// 32-bit float exactly. The error flag is read before fclose ends the stream, and fclose comes
// first in the return so that it runs even after a failed write.
bool WriteObjFile(const HostMesh& mesh, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  std::fprintf(file, "# Isoweaver triangle net: %zu vertices, %zu triangles\n", mesh.vertexCount(),
               mesh.triangleCount());
  for (std::size_t i = 0; i < mesh.vertexCount(); ++i)
    std::fprintf(file, "v %.9g %.9g %.9g\n", mesh.coords[0][i], mesh.coords[1][i],
                 mesh.coords[2][i]);
  for (std::size_t i = 0; i < mesh.vertexCount(); ++i)
    std::fprintf(file, "vn %.9g %.9g %.9g\n", mesh.normals[0][i], mesh.normals[1][i],
                 mesh.normals[2][i]);
  // OBJ counts from 1; the net from 0.
  for (std::size_t i = 0; i < mesh.triangleCount(); ++i) {
    const long a = mesh.corners[0][i] + 1L, b = mesh.corners[1][i] + 1L,
               c = mesh.corners[2][i] + 1L;
    std::fprintf(file, "f %ld//%ld %ld//%ld %ld//%ld\n", a, a, b, b, c, c);
  }
  const bool written = std::ferror(file) == 0;
  return std::fclose(file) == 0 && written;
}

}  // namespace iw::host

/*
 * Writes the mesh in three steps: a text header, one binary record per vertex, one per triangle.
 * The same view supplies the header's counts and the loop bounds, so they agree. Results of single
 * writes are ignored, because ExportFile remembers a failure and Finish turns it into the return
 * value.
 */
#include "analysis/export_ply.h"

#include <cstdio>
#include <initializer_list>

#include "analysis/export_file.h"

namespace iw {

std::int32_t WritePlyFile(const char* path, const MeshView& mesh, bool reverseWinding) {
  ExportFile file;
  if (!file.Open(path, mesh)) return kSaveFailed;
  char header[512];
  PlyHeaderText(header, sizeof header, mesh.vertexCount, mesh.triangleCount);
  file.Print("%s", header);
  unsigned char record[24];
  for (std::int32_t v = 0; v < mesh.vertexCount && file.ok(); ++v) {
    const Vec3 p = mesh.Position(v), n = mesh.Normal(v);
    unsigned char* at = record;
    // Six floats of four bytes fill the 24-byte record exactly.
    for (double value : {p.x, p.y, p.z, n.x, n.y, n.z}) at = PutFloat(at, value);
    file.Write(record, sizeof record);
  }
  for (std::int32_t t = 0; t < mesh.triangleCount && file.ok(); ++t) {
    std::int32_t order[3];
    WrittenOrder(mesh.Triangle(t), reverseWinding, order);
    unsigned char* at = record;
    *at++ = 3;
    for (std::int32_t index : order) at = PutUint32(at, static_cast<std::uint32_t>(index));
    // A face takes 1 + 3 * 4 = 13 bytes; the rest of the shared buffer still holds vertex data and
    // must stay out of the file.
    file.Write(record, 13);
  }
  return file.Finish();
}

std::int32_t PlyHeaderText(char* text, std::int32_t room, std::int32_t vertices,
                           std::int32_t faces) {
  // snprintf returns the untruncated length, so a result of room or more means the text was cut.
  return std::snprintf(text, static_cast<std::size_t>(room),
                       "ply\n"
                       "format binary_little_endian 1.0\n"
                       "comment Isoweaver mesh\n"
                       "element vertex %d\n"
                       "property float x\n"
                       "property float y\n"
                       "property float z\n"
                       "property float nx\n"
                       "property float ny\n"
                       "property float nz\n"
                       "element face %d\n"
                       "property list uchar int vertex_indices\n"
                       "end_header\n",
                       vertices, faces);
}

}  // namespace iw

/*
 * Writes a mesh as OFF text: a header with the counts, then one line per vertex and one per
 * triangle, each built in a stack buffer and passed to the shared export file. A failed write ends
 * the loops early and shows in the status that Finish returns.
 */
#include "analysis/export_off.h"

#include <charconv>

#include "analysis/export_file.h"

namespace iw {

std::int32_t WriteOffFile(const char* path, const MeshView& mesh, bool reverseWinding) {
  ExportFile file;
  if (!file.Open(path, mesh)) return kSaveFailed;
  file.Print("OFF\n%d %d 0\n", mesh.vertexCount, mesh.triangleCount);
  // Three doubles of at most 24 characters with their separators take 75 bytes, so the conversions
  // cannot run out of room.
  char line[128];
  char* const end = line + sizeof line;
  for (std::int32_t v = 0; v < mesh.vertexCount && file.ok(); ++v) {
    const Vec3 p = mesh.Position(v);
    char* at = std::to_chars(line, end, p.x).ptr;
    *at++ = ' ';
    at = std::to_chars(at, end, p.y).ptr;
    *at++ = ' ';
    at = std::to_chars(at, end, p.z).ptr;
    *at++ = '\n';
    file.Write(line, at - line);
  }
  for (std::int32_t t = 0; t < mesh.triangleCount && file.ok(); ++t) {
    std::int32_t order[3];
    WrittenOrder(mesh.Triangle(t), reverseWinding, order);
    char* at = line;
    *at++ = '3';
    // Indices go out unchanged, as OFF counts from 0.
    for (std::int32_t index : order) {
      *at++ = ' ';
      at = std::to_chars(at, end, index).ptr;
    }
    *at++ = '\n';
    file.Write(line, at - line);
  }
  return file.Finish();
}

}  // namespace iw

/*
 * Writes a mesh as OBJ text, one line at a time, composed in a small stack buffer and handed to
 * the shared export file. All positions come first, then all normals, then the faces that refer to
 * both by number. The loops stop once a write has failed, and the final status comes from closing
 * the file.
 */
#include "analysis/export_obj.h"

#include <charconv>

#include "analysis/export_file.h"

namespace iw {
namespace {

char* PutDouble(char* at, char* end, double value) {
  *at++ = ' ';
  return std::to_chars(at, end, value).ptr;
}

char* PutIndex(char* at, char* end, std::int32_t index) {
  *at++ = ' ';
  at = std::to_chars(at, end, index).ptr;
  *at++ = '/';
  *at++ = '/';
  return std::to_chars(at, end, index).ptr;
}

}  // namespace

std::int32_t WriteObjFile(const char* path, const MeshView& mesh, bool reverseWinding) {
  ExportFile file;
  if (!file.Open(path, mesh)) return kSaveFailed;

  file.Print("# Isoweaver mesh: %d vertices, %d triangles\n", mesh.vertexCount, mesh.triangleCount);
  // A shortest-form double takes at most 24 characters, so a vertex line needs at most 78 bytes
  // and a face line fewer.
  char line[128];
  char* const end = line + sizeof line;
  // Pass 0 writes the positions and pass 1 the normals, both in vertex order, which lets one index
  // serve for both.
  for (int pass = 0; pass < 2 && file.ok(); ++pass) {
    for (std::int32_t v = 0; v < mesh.vertexCount && file.ok(); ++v) {
      const Vec3 p = pass == 0 ? mesh.Position(v) : mesh.Normal(v);
      char* at = line;
      *at++ = 'v';
      if (pass == 1) *at++ = 'n';
      at = PutDouble(at, end, p.x);
      at = PutDouble(at, end, p.y);
      at = PutDouble(at, end, p.z);
      *at++ = '\n';
      file.Write(line, at - line);
    }
  }
  for (std::int32_t t = 0; t < mesh.triangleCount && file.ok(); ++t) {
    std::int32_t order[3];
    WrittenOrder(mesh.Triangle(t), reverseWinding, order);
    char* at = line;
    *at++ = 'f';
    // Stored indices start at 0 and OBJ counts from 1.
    at = PutIndex(at, end, order[0] + 1);
    at = PutIndex(at, end, order[1] + 1);
    at = PutIndex(at, end, order[2] + 1);
    *at++ = '\n';
    file.Write(line, at - line);
  }
  return file.Finish();
}

}  // namespace iw

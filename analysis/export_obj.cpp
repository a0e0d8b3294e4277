#include "analysis/export_obj.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>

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

bool AllIndicesValid(const MeshView& mesh) {
  for (std::int32_t t = 0; t < mesh.triangleCount; ++t)
    if (!mesh.TriangleIndicesValid(t)) return false;
  return true;
}

}  // namespace

std::int32_t WriteObjFile(const char* path, const MeshView& mesh, bool reverseWinding) {
  if (!AllIndicesValid(mesh)) {
    errno = EINVAL;
    return kSaveFailed;
  }
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return kSaveFailed;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[1 << 16]);
  if (buffer) std::setvbuf(file, buffer.get(), _IOFBF, 1 << 16);

  bool ok = std::fprintf(file, "# Isoweaver mesh: %d vertices, %d triangles\n", mesh.vertexCount,
                         mesh.triangleCount) > 0;
  char line[128];
  char* const end = line + sizeof line;
  for (int pass = 0; pass < 2 && ok; ++pass) {
    for (std::int32_t v = 0; v < mesh.vertexCount && ok; ++v) {
      const Vec3 p = pass == 0 ? mesh.Position(v) : mesh.Normal(v);
      char* at = line;
      *at++ = 'v';
      if (pass == 1) *at++ = 'n';
      at = PutDouble(at, end, p.x);
      at = PutDouble(at, end, p.y);
      at = PutDouble(at, end, p.z);
      *at++ = '\n';
      ok = std::fwrite(line, 1, at - line, file) == static_cast<std::size_t>(at - line);
    }
  }
  for (std::int32_t t = 0; t < mesh.triangleCount && ok; ++t) {
    const MeshTriangle tri = mesh.Triangle(t);
    const std::int32_t second = reverseWinding ? tri.c : tri.b;
    const std::int32_t third = reverseWinding ? tri.b : tri.c;
    char* at = line;
    *at++ = 'f';
    at = PutIndex(at, end, tri.a + 1);
    at = PutIndex(at, end, second + 1);
    at = PutIndex(at, end, third + 1);
    *at++ = '\n';
    ok = std::fwrite(line, 1, at - line, file) == static_cast<std::size_t>(at - line);
  }
  if (ok && std::fflush(file) != 0) ok = false;
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!ok) errno = error;
  return ok && closed ? kSaveDone : kSaveFailed;
}

}  // namespace iw

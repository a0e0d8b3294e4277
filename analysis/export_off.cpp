#include "analysis/export_off.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>

namespace iw {

std::int32_t WriteOffFile(const char* path, const MeshView& mesh, bool reverseWinding) {
  for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
    if (!mesh.TriangleIndicesValid(t)) {
      errno = EINVAL;
      return kSaveFailed;
    }
  }
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return kSaveFailed;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[1 << 16]);
  if (buffer) std::setvbuf(file, buffer.get(), _IOFBF, 1 << 16);

  bool ok = std::fprintf(file, "OFF\n%d %d 0\n", mesh.vertexCount, mesh.triangleCount) > 0;
  char line[128];
  char* const end = line + sizeof line;
  for (std::int32_t v = 0; v < mesh.vertexCount && ok; ++v) {
    const Vec3 p = mesh.Position(v);
    char* at = std::to_chars(line, end, p.x).ptr;
    *at++ = ' ';
    at = std::to_chars(at, end, p.y).ptr;
    *at++ = ' ';
    at = std::to_chars(at, end, p.z).ptr;
    *at++ = '\n';
    ok = std::fwrite(line, 1, at - line, file) == static_cast<std::size_t>(at - line);
  }
  for (std::int32_t t = 0; t < mesh.triangleCount && ok; ++t) {
    const MeshTriangle tri = mesh.Triangle(t);
    const std::int32_t order[3] = {tri.a, reverseWinding ? tri.c : tri.b,
                                   reverseWinding ? tri.b : tri.c};
    char* at = line;
    *at++ = '3';
    for (std::int32_t index : order) {
      *at++ = ' ';
      at = std::to_chars(at, end, index).ptr;
    }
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

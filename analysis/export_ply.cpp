#include "analysis/export_ply.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace iw {
namespace {

unsigned char* PutUint32(unsigned char* at, std::uint32_t value) {
  for (int byte = 0; byte < 4; ++byte) *at++ = static_cast<unsigned char>(value >> (8 * byte));
  return at;
}

unsigned char* PutFloat(unsigned char* at, double value) {
  const float f = static_cast<float>(value);
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return PutUint32(at, bits);
}

}  // namespace

std::int32_t WritePlyFile(const char* path, const MeshView& mesh, bool reverseWinding) {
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

  bool ok = std::fprintf(file,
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
                         mesh.vertexCount, mesh.triangleCount) > 0;
  unsigned char record[24];
  for (std::int32_t v = 0; v < mesh.vertexCount && ok; ++v) {
    const Vec3 p = mesh.Position(v), n = mesh.Normal(v);
    unsigned char* at = record;
    for (double value : {p.x, p.y, p.z, n.x, n.y, n.z}) at = PutFloat(at, value);
    ok = std::fwrite(record, 1, sizeof record, file) == sizeof record;
  }
  for (std::int32_t t = 0; t < mesh.triangleCount && ok; ++t) {
    const MeshTriangle tri = mesh.Triangle(t);
    unsigned char* at = record;
    *at++ = 3;
    at = PutUint32(at, static_cast<std::uint32_t>(tri.a));
    at = PutUint32(at, static_cast<std::uint32_t>(reverseWinding ? tri.c : tri.b));
    at = PutUint32(at, static_cast<std::uint32_t>(reverseWinding ? tri.b : tri.c));
    ok = std::fwrite(record, 1, 13, file) == 13;
  }
  if (ok && std::fflush(file) != 0) ok = false;
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!ok) errno = error;
  return ok && closed ? kSaveDone : kSaveFailed;
}

}  // namespace iw

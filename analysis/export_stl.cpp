#include "analysis/export_stl.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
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

unsigned char* PutVec3(unsigned char* at, const Vec3& v) {
  at = PutFloat(at, v.x);
  at = PutFloat(at, v.y);
  return PutFloat(at, v.z);
}

Vec3 FacetNormal(const Vec3& p, const Vec3& q, const Vec3& r) {
  const Vec3 u{q.x - p.x, q.y - p.y, q.z - p.z}, w{r.x - p.x, r.y - p.y, r.z - p.z};
  const Vec3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
  const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (!(length > 0.0) || !std::isfinite(length)) return {0.0, 0.0, 0.0};
  return {n.x / length, n.y / length, n.z / length};
}

}  // namespace

std::int32_t WriteStlFile(const char* path, const MeshView& mesh, bool reverseWinding) {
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

  unsigned char header[84] = {};
  static const char kTitle[] = "Isoweaver mesh, binary STL";
  std::memcpy(header, kTitle, sizeof kTitle - 1);
  PutUint32(header + 80, static_cast<std::uint32_t>(mesh.triangleCount));
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;

  unsigned char record[50];
  for (std::int32_t t = 0; t < mesh.triangleCount && ok; ++t) {
    const MeshTriangle tri = mesh.Triangle(t);
    const Vec3 p = mesh.Position(tri.a);
    const Vec3 q = mesh.Position(reverseWinding ? tri.c : tri.b);
    const Vec3 r = mesh.Position(reverseWinding ? tri.b : tri.c);
    unsigned char* at = PutVec3(record, FacetNormal(p, q, r));
    at = PutVec3(at, p);
    at = PutVec3(at, q);
    at = PutVec3(at, r);
    at[0] = at[1] = 0;
    ok = std::fwrite(record, 1, sizeof record, file) == sizeof record;
  }
  if (ok && std::fflush(file) != 0) ok = false;
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!ok) errno = error;
  return ok && closed ? kSaveDone : kSaveFailed;
}

}  // namespace iw

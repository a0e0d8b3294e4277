/*
 * Writes the mesh as separate facets, each with its own copy of its three corners, so no vertex
 * table is needed. The header carries the triangle count and goes first; each facet is then packed
 * into one 50-byte record.
 */
#include "analysis/export_stl.h"

#include <cmath>
#include <cstring>

#include "analysis/export_file.h"
#include "surface/vector_math.h"

namespace iw {
namespace {

unsigned char* PutVec3(unsigned char* at, const Vec3& v) {
  at = PutFloat(at, v.x);
  at = PutFloat(at, v.y);
  return PutFloat(at, v.z);
}

}  // namespace

Vec3 StlFacetNormal(const Vec3& p, const Vec3& q, const Vec3& r) {
  const Vec3 n = Cross(Sub(q, p), Sub(r, p));
  const double length = Length(n);
  // The negated test also catches a NaN length, and isfinite an overflowed one, so the division
  // never sees either.
  if (!(length > 0.0) || !std::isfinite(length)) return {0.0, 0.0, 0.0};
  return {n.x / length, n.y / length, n.z / length};
}

void StlHeader(unsigned char header[84], std::uint32_t triangleCount) {
  static const char kTitle[] = "Isoweaver mesh, binary STL";
  std::memset(header, 0, 84);
  // The title goes in without its terminator; the bytes after it are zero from the memset.
  std::memcpy(header, kTitle, sizeof kTitle - 1);
  PutUint32(header + 80, triangleCount);
}

std::int32_t WriteStlFile(const char* path, const MeshView& mesh, bool reverseWinding) {
  ExportFile file;
  if (!file.Open(path, mesh)) return kSaveFailed;

  unsigned char header[84];
  StlHeader(header, static_cast<std::uint32_t>(mesh.triangleCount));
  file.Write(header, sizeof header);

  unsigned char record[50];
  for (std::int32_t t = 0; t < mesh.triangleCount && file.ok(); ++t) {
    std::int32_t order[3];
    WrittenOrder(mesh.Triangle(t), reverseWinding, order);
    const Vec3 p = mesh.Position(order[0]);
    const Vec3 q = mesh.Position(order[1]);
    const Vec3 r = mesh.Position(order[2]);
    // Taking the normal from the reordered corners makes it flip with the winding: (0,0,0),
    // (1,0,0), (0,1,0) give +z, the last two swapped give -z.
    unsigned char* at = PutVec3(record, StlFacetNormal(p, q, r));
    at = PutVec3(at, p);
    at = PutVec3(at, q);
    at = PutVec3(at, r);
    // These two bytes follow 12 * 4 = 48 bytes of floats and complete the 50.
    at[0] = at[1] = 0;
    file.Write(record, sizeof record);
  }
  return file.Finish();
}

}  // namespace iw

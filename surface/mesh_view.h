// A read-only view of a run's mesh: counts and strided vertex and triangle stores
// that either mesher's working record fills. The analysis and the file writers
// read meshes only through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "isoweaver.h"
#include "surface/vector_math.h"

namespace iw {

struct MeshTriangle {
  std::int32_t a, b, c;  // vertex indices, in the order the store holds them
};

// Counts, strided stores and the function of the run that built the mesh. The
// view borrows the record's arrays: it is valid until the record's stores change
// (next ResetResults or append). Indices of the triangles are not checked here.
struct MeshView {
  std::int32_t vertexCount = 0;     // never negative
  std::int32_t triangleCount = 0;   // never negative
  std::int32_t vertexCapacity = 0;  // records the store has room for
  std::int32_t triangleCapacity = 0;
  const unsigned char* vertices = nullptr;  // vertexCount records of vertexStride bytes
  std::size_t vertexStride = 0;
  std::size_t positionOffset = 0;            // three doubles x, y, z in each record
  std::size_t normalOffset = 0;              // three doubles of the unit normal
  const unsigned char* triangles = nullptr;  // triangleCount records of triangleStride bytes
  std::size_t triangleStride = 0;            // three int32 at offset 0 of each record
  ImplicitFunction function = nullptr;       // null when the record has none

  Vec3 Position(std::int32_t vertex) const { return ReadVec3(vertex, positionOffset); }
  Vec3 Normal(std::int32_t vertex) const { return ReadVec3(vertex, normalOffset); }
  MeshTriangle Triangle(std::int32_t triangle) const {
    MeshTriangle t;
    std::memcpy(&t, triangles + static_cast<std::size_t>(triangle) * triangleStride, sizeof t);
    return t;
  }
  // True when every index of triangle t names a vertex of the view.
  bool TriangleIndicesValid(std::int32_t t) const {
    const MeshTriangle tri = Triangle(t);
    return tri.a >= 0 && tri.a < vertexCount && tri.b >= 0 && tri.b < vertexCount && tri.c >= 0 &&
           tri.c < vertexCount;
  }

 private:
  Vec3 ReadVec3(std::int32_t vertex, std::size_t offset) const {
    Vec3 v;
    std::memcpy(&v, vertices + static_cast<std::size_t>(vertex) * vertexStride + offset, sizeof v);
    return v;
  }
};

// The view of a working record's stores: Vertex records hold the position and
// the normal as three consecutive doubles each at the given offsets, Triangle
// records three int32 indices at their start. A null store or a negative count
// reads as no records.
template <typename Vertex, typename Triangle, typename Record>
MeshView ViewStores(const Record& record, std::size_t positionOffset, std::size_t normalOffset) {
  static_assert(sizeof(Triangle) == sizeof(MeshTriangle), "three packed indices");
  const Vertex* vertices = record.vertices;
  const Triangle* triangles = record.triangles;
  MeshView view;
  view.vertexCount = vertices != nullptr && record.vertexCount > 0 ? record.vertexCount : 0;
  view.triangleCount = triangles != nullptr && record.triangleCount > 0 ? record.triangleCount : 0;
  view.vertexCapacity = record.vertexCapacity;
  view.triangleCapacity = record.triangleCapacity;
  view.vertices = reinterpret_cast<const unsigned char*>(vertices);
  view.vertexStride = sizeof(Vertex);
  view.positionOffset = positionOffset;
  view.normalOffset = normalOffset;
  view.triangles = reinterpret_cast<const unsigned char*>(triangles);
  view.triangleStride = sizeof(Triangle);
  view.function = record.function;
  return view;
}

}  // namespace iw

// Surface vertices on grid edges, their normals, and the triangles of one cube.
#include "cubes/surface_vertex.h"

#include <cmath>

#include "cubes/polygon_table.h"

namespace iw {

std::int32_t EstimateNormal(const double* p, const CubeProcess* process, double* n) {
  const ImplicitFunction f = process->function;
  const double d = process->normalDelta;
  const double f0 = f(p[0], p[1], p[2]);
  // Subtracting the stepped value from f0 turns the normal toward falling values: for f = x the
  // differences are (-d, 0, 0), which gives (-1, 0, 0).
  n[0] = f0 - f(p[0] + d, p[1], p[2]);
  n[1] = f0 - f(p[0], p[1] + d, p[2]);
  n[2] = f0 - f(p[0], p[1], p[2] + d);
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // With three zero differences the division would be 0/0, so the zero vector is left as it is.
  if (len != 0.0) {
    n[0] /= len;
    n[1] /= len;
    n[2] /= len;
  }
  return 0;
}

SurfaceVertex LocateEdgeVertex(const CornerRecord* c1, const CornerRecord* c2,
                               const CubeProcess* process) {
  const double p1[3] = {c1->x, c1->y, c1->z};
  const double p2[3] = {c2->x, c2->y, c2->z};
  return LocateEdgeVertexAt(p1, p2, c1->value, process);
}

SurfaceVertex LocateEdgeVertexAt(const double* p1, const double* p2, double v1,
                                 const CubeProcess* process) {
  double p[3];
  LocateSurfacePoint(p1, p2, v1, process->function, p);
  double n[3];
  EstimateNormal(p, process, n);
  return SurfaceVertex{p[0], p[1], p[2], n[0], n[1], n[2]};
}

std::int32_t GetEdgeVertex(const CornerRecord* c1, const CornerRecord* c2, CubeProcess* process) {
  // Looking up first gives the cubes around an edge one shared index; a second append would
  // duplicate the vertex.
  std::int32_t v = FindEdgeVertex(process->grid, c1->i, c1->j, c1->k, c2->i, c2->j, c2->k);
  if (v != -1) return v;
  // Leaves before the edge is recorded, so the table gets no index for a vertex that was not
  // stored.
  if (AppendVertex(process, LocateEdgeVertex(c1, c2, process)) != 0) return -1;
  v = process->vertexCount - 1;
  StoreEdgeVertex(process->grid, c1->i, c1->j, c1->k, c2->i, c2->j, c2->k, v);
  return v;
}

namespace {

// The process's own tables and stores.
struct ProcessSink {
  CubeProcess* process;
  std::int32_t EdgeVertex(const CornerRecord* c1, const CornerRecord* c2) {
    return GetEdgeVertex(c1, c2, process);
  }
  bool Triangle(std::int32_t a, std::int32_t b, std::int32_t c) {
    // AppendTriangle reports success with a nonzero value, while AppendVertex above uses 0 for it.
    return AppendTriangle(a, b, c, process) != 0;
  }
};

}  // namespace

// A polygon with edge vertices v0, v1, v2, v3 becomes the triangles (v0, v1, v2) and (v0, v2, v3).
// Vertices and triangles appended before a failure stay in the process.
std::int32_t TriangulateCube(const CubeRecord* cube, CubeProcess* process) {
  ProcessSink sink{process};
  return TriangulateCubeWith(cube, sink);
}

}  // namespace iw

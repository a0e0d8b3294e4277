// Surface vertices on grid edges, their normals, and the triangles of one cube.
#include "cubes/surface_vertex.h"

#include <cmath>

#include "cubes/polygon_table.h"

namespace iw {

std::int32_t EstimateNormal(const double* p, const CubeProcess* process, double* n) {
  const ImplicitFunction f = process->function;
  const double d = process->normalDelta;
  const double f0 = f(p[0], p[1], p[2]);
  n[0] = f0 - f(p[0] + d, p[1], p[2]);
  n[1] = f0 - f(p[0], p[1] + d, p[2]);
  n[2] = f0 - f(p[0], p[1], p[2] + d);
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (len != 0.0) {
    n[0] /= len;
    n[1] /= len;
    n[2] /= len;
  }
  return 0;
}

std::int32_t GetEdgeVertex(const CornerRecord* c1, const CornerRecord* c2, CubeProcess* process) {
  std::int32_t v = FindEdgeVertex(process->edgeTable, c1->i, c1->j, c1->k, c2->i, c2->j, c2->k);
  if (v != -1) return v;
  const double p1[3] = {c1->x, c1->y, c1->z};
  const double p2[3] = {c2->x, c2->y, c2->z};
  double p[3];
  LocateSurfacePoint(p1, p2, c1->value, process->function, p);
  double n[3];
  EstimateNormal(p, process, n);
  if (AppendVertex(process, SurfaceVertex{p[0], p[1], p[2], n[0], n[1], n[2]}) != 0) return -1;
  v = process->vertexCount - 1;
  StoreEdgeVertex(process->edgeTable, c1->i, c1->j, c1->k, c2->i, c2->j, c2->k, v);
  return v;
}

std::int32_t TriangulateCube(const CubeRecord* cube, CubeProcess* process) {
  std::int32_t signCase = 0;
  for (std::int32_t c = 0; c < 8; ++c)
    if (cube->corners[c]->value > 0.0) signCase |= 1 << c;
  for (const CubePolygon* polygon = CubePolygonTable[signCase]; polygon != nullptr;
       polygon = polygon->next) {
    std::int32_t count = 0;
    std::int32_t a = -1;
    std::int32_t b = -1;
    for (const PolygonEdge* e = polygon->first; e != nullptr; e = e->next) {
      const std::int32_t c = GetEdgeVertex(cube->corners[kEdgeFirstCorner[e->edge]],
                                           cube->corners[kEdgeSecondCorner[e->edge]], process);
      if (c < 0) return 0;
      ++count;
      if (count > 2 && AppendTriangle(a, b, c, process) == 0) return 0;
      if (count < 3) a = b;
      b = c;
    }
  }
  return 1;
}

}  // namespace iw

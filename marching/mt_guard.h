// Geometric guards of the growth and join steps: in the tangent plane of a front
// vertex, new triangles must turn the right way, new edges must not cross front
// edges and no front vertex may lie inside a new triangle. Front edges are found
// through the vertex grid, so every front near the step is seen.
#pragma once

#include <cstdint>

#include "marching/mt_mesh.h"

namespace iw {

// The right-hand normal of triangle (a, b, c) agrees with the sum of its vertex
// normals na, nb, nc.
bool FacesAlongNormals(const double* a, const double* b, const double* c, const double* na,
                       const double* nb, const double* nc);

// The fan at node: triangles (rim[k], rim[k + 1], node's vertex) for k = 0 ...
// rimCount - 2, where rim[k] are the positions of P, the new vertices and X in
// front order, with their unit normals. The rim's vertex indices (-1 for a vertex
// not yet stored) keep front vertices that are rim vertices out of the tests. True
// when the fan neither folds nor overlaps the fronts around it: every triangle's
// right-hand normal agrees with its vertex normals, and no new vertex lies on a
// sheet that faces the other way (across a sharp crease or a thin wedge).
bool FanFitsFronts(const FrontNode* node, const double (*rim)[3], const double (*rimNormal)[3],
                   const std::int32_t* rimVertex, int rimCount, MtMesh* mesh);

// True when the vertices of n and m face the same way and the bridge between them
// crosses no front edge, in the tangent plane of n's vertex.
bool BridgeFitsFronts(const FrontNode* n, const FrontNode* m, MtMesh* mesh);

// The open angle at node: the stored one, or, while it is stale, computed afresh
// without storing it.
double CurrentOpenAngle(const FrontNode* node, MtMesh* mesh);

}  // namespace iw

/*
 * Finds a sign change of f and starts the mesh there with a fan of six triangles. FindSeedPoint
 * descends towards smaller |f|, and BuildSeedHexagon projects a centre and six ring points onto
 * the surface, storing each and linking the ring into the front. The stores must be empty
 * beforehand, because the triangles name vertices 0 to 6 directly.
 */
#include "marching/mt_seed.h"

#include <cmath>

#include "marching/mt_fronts.h"
#include "marching/mt_projection.h"
#include "marching/mt_stores.h"
#include "platform/platform.h"

namespace iw {

std::int32_t FindSeedPoint(SignProbe* a, SignProbe* b, const MtMesh* mesh) {
  const ImplicitFunction f = mesh->function;
  if (f == nullptr) return 0;  // no input function: nothing to find
  const double s = mesh->edgeLength * 0.5;
  SignProbe p = {{0.0, 0.0, 0.0}, f(0.0, 0.0, 0.0), 1};
  for (int pass = 0; pass < 10000; ++pass) {
    if (StopRequested()) return 0;
    for (int axis = 0; axis < 3; ++axis) {
      SignProbe low = p, high = p;
      low.point[axis] -= s;
      high.point[axis] += s;
      low.value = f(low.point[0], low.point[1], low.point[2]);
      high.value = f(high.point[0], high.point[1], high.point[2]);
      // A probe exactly on the surface gives a product of 0 and counts as a hit; a NaN product
      // does not.
      if (low.value * high.value <= 0) {
        *a = low;
        *b = high;
        return 1;
      }
      // A better probe replaces p at once, so the next axis of the same pass starts from there.
      if (std::fabs(low.value) < std::fabs(p.value)) p = low;
      if (std::fabs(high.value) < std::fabs(p.value)) p = high;
    }
  }
  return 0;
}

std::int32_t BuildSeedHexagon(double x, double y, double z, RunState* run) {
  MtMesh* mesh = run->mesh;
  const double h = mesh->edgeLength;
  const double seed[3] = {x, y, z};
  MtVertex centre;
  if (ProjectToSurface(seed, &centre, run) != 0) return 1;
  if (AppendMtVertex(centre, mesh) != 0) return 1;

  FrontNode* last = nullptr;
  for (int k = 0; k < 6; ++k) {
    const double phi = k * 1.0471975511965976;
    const double c = std::cos(phi), s = std::sin(phi);
    double p[3];
    for (int i = 0; i < 3; ++i)
      p[i] = centre.position[i] + h * (c * centre.tangent[i] + s * centre.bitangent[i]);
    MtVertex ring;
    if (ProjectToSurface(p, &ring, run) != 0) return 1;
    const std::int32_t index = mesh->vertexCount;
    if (AppendMtVertex(ring, mesh) != 0) return 1;
    last = InsertFrontNode(index, last, mesh->front, mesh);
    if (last == nullptr) return 1;
  }
  for (std::int32_t k = 1; k <= 6; ++k) {
    // For k = 6 the last index is 6 % 6 + 1 = 1, which closes the fan.
    if (AppendMtTriangle(0, k, k % 6 + 1, mesh) != 0) return 1;
  }
  return 0;
}

}  // namespace iw

// Implicit functions and helpers shared by the marching-triangles tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "isoweaver.h"
#include "marching/mt_mesh.h"
#include "surface/run_state.h"

namespace iw::testing {

// Number of evaluations of the counting functions below since the last reset.
inline std::atomic<long> g_evaluations{0};

inline double ISOWEAVER_CALL Sphere(double x, double y, double z) {
  ++g_evaluations;
  return x * x + y * y + z * z - 1.0;
}

inline double ISOWEAVER_CALL Constant(double, double, double) {
  ++g_evaluations;
  return 1.0;
}

// The plane z = 0 with f decreasing upward: normals (0, 0, 1).
inline double ISOWEAVER_CALL FlatPlane(double, double, double z) {
  ++g_evaluations;
  return -z;
}

// A plane through the origin, tilted so that it leaves the doubled default box.
inline double ISOWEAVER_CALL TiltedPlane(double x, double y, double z) {
  ++g_evaluations;
  return 0.3 * x + 0.2 * y + z - 0.1;
}

// A default parameter block for function with the given cube count.
inline ParamBlock MakeParams(ImplicitFunction function, std::uint32_t cubeCount) {
  ParamBlock params{};
  params.function = function;
  params.xMin = params.yMin = params.zMin = -4.0;
  params.xMax = params.yMax = params.zMax = 4.0;
  params.bounds = 1000;
  params.threads = 1;
  params.angleDivisions = 18;
  params.cubeCount = cubeCount;
  params.method = 3;
  params.runWithDialog = 0;
  return params;
}

// The vertex indices of front's ring from the head once around.
inline std::vector<std::int32_t> RingVertices(const MtFront* front) {
  std::vector<std::int32_t> out;
  const FrontNode* node = front->head;
  for (std::int32_t i = 0; i < front->count; ++i, node = node->next) out.push_back(node->vertex);
  return out;
}

}  // namespace iw::testing

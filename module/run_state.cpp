/*
 * Decides whether a run left a mesh to hand over; one working record holding both triangles and
 * vertices is enough.
 */
#include "surface/run_state.h"

#include "cubes/cube_process.h"
#include "marching/mt_mesh.h"

namespace iw {

std::int32_t IsResultEmpty(const RunState* run) {
  if (run->cube != nullptr && run->cube->triangleCount != 0 && run->cube->vertexCount != 0)
    return 0;
  if (run->mesh != nullptr && run->mesh->triangleCount != 0 && run->mesh->vertexCount != 0)
    return 0;
  return 1;
}

}  // namespace iw

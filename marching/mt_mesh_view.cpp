/*
 * Describes an MtMesh's stores by their element types and the byte offsets of position and normal
 * within a vertex.
 */
#include "marching/mt_mesh_view.h"

#include <cstddef>

namespace iw {

// A field added to MtTriangle alone, or placed before a, stops the build here.
static_assert(sizeof(MtTriangle) == sizeof(MeshTriangle) && offsetof(MtTriangle, a) == 0,
              "MtTriangle holds three indices at its start");

MeshView ViewMtMesh(const MtMesh& mesh) {
  return ViewStores<MtVertex, MtTriangle>(mesh, offsetof(MtVertex, position),
                                          offsetof(MtVertex, normal));
}

}  // namespace iw

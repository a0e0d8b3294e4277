/*
 * Empties, inspects and frees the two working records of a run, passing each store or table on to
 * the code of the mesher it belongs to. Readers get a borrowed MeshView of the record that the
 * method selects. ResetResults and ReleaseSearchTables leave the records themselves in place.
 */
#include "run/run_results.h"

#include "cubes/cube_mesh_view.h"
#include "cubes/cube_process.h"
#include "marching/mt_mesh_view.h"
#include "marching/mt_release.h"

namespace iw {

std::int32_t ResetResults(RunState* run) {
  if (run == nullptr) return 0;
  ReleaseMtMeshStores(run->mesh);
  ResetCubeResults(run->cube);
  return 0;
}

std::int32_t ReleaseSearchTables(RunState* run) {
  if (run == nullptr) return 0;
  ReleaseMtMeshGrid(run->mesh);
  ReleaseCubeSearchTables(run->cube);
  return 0;
}

std::int32_t IsResultEmpty(const RunState* run) {
  // A record with 12 vertices and 0 triangles counts as empty.
  if (run->cube != nullptr && run->cube->triangleCount != 0 && run->cube->vertexCount != 0)
    return 0;
  if (run->mesh != nullptr && run->mesh->triangleCount != 0 && run->mesh->vertexCount != 0)
    return 0;
  return 1;
}

bool ViewWorkingRecord(const RunState* run, bool marching, MeshView* view) {
  *view = MeshView();
  if (run == nullptr) return false;
  if (marching) {
    if (run->mesh == nullptr) return false;
    *view = ViewMtMesh(*run->mesh);
  } else {
    if (run->cube == nullptr) return false;
    *view = ViewCubeProcess(*run->cube);
  }
  return true;
}

bool SelectRunMesh(const RunState* run, MeshView* view) {
  *view = MeshView();
  if (run == nullptr || run->params == nullptr) return false;
  return ViewWorkingRecord(run, run->params->method == ISOWEAVER_METHOD_MARCHING_TRIANGLES, view);
}

void DeleteWorkingRecords(RunState* run) {
  DeleteCubeProcess(run);
  DeleteMtMesh(run->mesh);
  // DeleteMtMesh gets only the record, not the run, so the pointer is cleared here.
  run->mesh = nullptr;
}

}  // namespace iw

#include "marching/mt_worker.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "marching/mt_frames.h"
#include "marching/mt_fronts.h"
#include "marching/mt_grid.h"
#include "marching/mt_growth.h"
#include "marching/mt_guard.h"
#include "marching/mt_overlap.h"
#include "marching/mt_release.h"
#include "marching/mt_seed.h"
#include "marching/mt_stores.h"
#include "platform/memory.h"
#include "surface/sign_probe.h"

namespace iw {
namespace {

// Makes the pending front below the current one current; false when there is
// none. The current front is released.
bool TakePendingFront(MtMesh* mesh) {
  MtFront* below = mesh->front->next;
  if (below == nullptr) return false;
  DeleteFront(mesh->front, mesh);
  mesh->front = below;
  PickerInvalidate(mesh);
  UpdateAllFrontAngles(mesh);
  return true;
}

// What the growth loop left: the fronts with their nodes and entries, and the grid.
void ReleaseRunTables(MtMesh* mesh) {
  ReleaseMtMeshGrid(mesh);
  ReleaseMtFronts(mesh);
}

// A run that ran out of memory ends without a result.
std::uint32_t EndOutOfMemory(RunState* run, WindowHandle window, std::intptr_t index) {
  ReleaseRunTables(run->mesh);
  ReleaseMtMeshStores(run->mesh);
  PostAndPump(window, WM_WORKER_DONE, index, 0);
  return 0;
}

std::uint32_t RunMarchingTriangles(RunState* run, WindowHandle window, std::intptr_t index) {
  MtMesh* mesh = run->mesh;
  const double h = mesh->edgeLength;

  SignProbe a, b;
  const std::int32_t found = FindSeedPoint(&a, &b, mesh);
  if (found == 0 && StopRequested()) {
    // Stopped before a seed: no result, and nothing more is posted.
    ReleaseRunTables(mesh);
    return 0;
  }
  bool built = false;
  if (found == 1) {
    SetCellOrigin(TruncToInt32(a.point[0] / h), TruncToInt32(a.point[1] / h),
                  TruncToInt32(a.point[2] / h));
    built = BuildSeedHexagon(a.point[0], a.point[1], a.point[2], run) == 0;
    if (mesh->memoryFailed) return EndOutOfMemory(run, window, index);
  }
  if (!built) {
    DeleteMtMesh(mesh);
    run->mesh = nullptr;
    PostAndPump(window, WM_WORKER_DONE, index, -1);
    return static_cast<std::uint32_t>(-1);
  }

  const std::int32_t budget = MtTriangleBudget(run->params, h);
  UpdateAllFrontAngles(mesh);
  while (mesh->front->count > 2 && mesh->triangleCount < budget) {
    if (StopRequested()) {
      ReleaseRunTables(mesh);
      return 0;
    }
    FrontNode* node = PickFrontNode(mesh);
    if (node == nullptr) {
      TakePendingFront(mesh);
      continue;
    }
    GrowAtNode(1, node, run);
    if (mesh->memoryFailed) return EndOutOfMemory(run, window, index);
    MtFront* front = mesh->front;
    if (front->count == 3) {
      const FrontNode* head = front->head;
      const std::int32_t first = head->vertex, second = head->next->next->vertex,
                         third = head->next->vertex;
      const MtVertex& va = mesh->vertices[first];
      const MtVertex& vb = mesh->vertices[second];
      const MtVertex& vc = mesh->vertices[third];
      // A hole of three that is turned over (after a sharp crease) or whose
      // closing triangle would cross the mesh stays open.
      const double* corner[3] = {va.position, vb.position, vc.position};
      const std::int32_t ids[3] = {first, second, third};
      if (FacesAlongNormals(va.position, vb.position, vc.position, va.normal, vb.normal,
                            vc.normal) &&
          (mesh->creaseSeen == 0 || TriangleFitsMesh(corner, ids, mesh)))
        AppendMtTriangle(first, second, third, mesh);
      if (mesh->memoryFailed) return EndOutOfMemory(run, window, index);
      if (!TakePendingFront(mesh)) ClearFront(front, mesh);
    }
    if (mesh->triangleCount % 1000 == 0) {
      PostNotification(window, WM_RUN_PULSE, 0, 0);
      PostAndPump(window, WM_RUN_COUNTS, mesh->triangleCount, mesh->vertexCount);
    }
  }
  ReleaseRunTables(mesh);
  PostAndPump(window, WM_WORKER_DONE, index, 0);
  return 0;
}

// Ends a run that could not start its worker: no result, grid released, the
// caller told as by a worker.
std::int32_t EndWithoutResult(RunState* run, WindowHandle window) {
  if (run->mesh != nullptr) {
    ReleaseRunTables(run->mesh);
    ReleaseMtMeshStores(run->mesh);
  }
  PostNotification(window, WM_WORKER_DONE, 0, 0);
  return 0;
}

}  // namespace

std::int32_t MtTriangleBudget(const ParamBlock* params, double edgeLength) {
  const double a = 2 * std::fabs(params->xMax - params->xMin);
  const double b = 2 * std::fabs(params->yMax - params->yMin);
  const double c = 2 * std::fabs(params->zMax - params->zMin);
  const double budget = 8 * 2 * (a * b + b * c + c * a) / (edgeLength * edgeLength);
  // Also for a budget that is not a number (a degenerate edge length).
  if (!(budget < 2147483647.0)) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(budget);
}

std::uint32_t MtWorker(void* argument) {
  auto* record = static_cast<MtWorkerRecord*>(argument);
  const WindowHandle window = record->notifyWindow;
  const std::intptr_t index = record->workerIndex;
  RunState* run = record->runState;
  MemFree(record);
  try {
    return RunMarchingTriangles(run, window, index);
  } catch (...) {
    // Only the implicit function can throw; the run then ends without a result.
    if (run->mesh != nullptr) {
      ReleaseRunTables(run->mesh);
      ReleaseMtMeshStores(run->mesh);
    }
    PostAndPump(window, WM_WORKER_DONE, index, 0);
    return 0;
  }
}

std::int32_t StartMarchingTriangles(RunState* run, WindowHandle window, Thread** slot) {
  ClearStopRequest();
  if (slot != nullptr) *slot = nullptr;
  ReleaseMtMeshStores(run->mesh);
  if (SetUpMtMesh(run) != 0) return EndWithoutResult(run, window);
  auto* record = static_cast<MtWorkerRecord*>(MemAlloc(sizeof(MtWorkerRecord)));
  if (record == nullptr) return EndWithoutResult(run, window);
  *record = MtWorkerRecord{window, 0, run};
  bool started = false;
  const std::int32_t result = LaunchWorkerThread(MtWorker, record, window, slot, &started);
  if (!started) {
    MemFree(record);
    return EndWithoutResult(run, window);
  }
  return result;
}

}  // namespace iw

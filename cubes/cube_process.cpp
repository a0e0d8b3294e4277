// Set-up, result stores and release of the CubeProcess.
#include "cubes/cube_process.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "cubes/cube_tables.h"
#include "cubes/polygon_table.h"
#include "cubes/run_arena.h"
#include "platform/memory.h"

namespace iw {
namespace {

// Frees what only the search needs and leaves the stores and memoryFailed alone, so a finished
// mesh outlives it.
void ReleaseCubeTables(CubeProcess* cp) {
  DeleteCubeTables(cp);
  MemFree(cp->cubeStack);
  cp->cubeStack = nullptr;
  cp->cubeStackCount = cp->cubeStackCapacity = 0;
  // The corner records of MakeCornerRecord and the bricks' edge lists live in
  // the run's arena.
  DeleteRunArena(cp->arena);
  cp->arena = nullptr;
}

}  // namespace

std::int32_t SetUpCubeProcess(RunState* run) {
  if (run->cube == nullptr) {
    // MemAlloc gives raw bytes, so the placement new below is what runs the field initialisers;
    // DeleteCubeProcess undoes the two steps in reverse.
    void* raw = MemAlloc(sizeof(CubeProcess));
    if (raw == nullptr) return 1;
    run->cube = new (raw) CubeProcess();
  }
  CubeProcess* cp = run->cube;
  const ParamBlock* pb = run->params;
  cp->function = pb->function;
  cp->batch = run->batch;
  // The x extent alone sets the cube size for all three axes: from -1 to 1 with 20 cubes it is 0.1
  // + 1e-10.
  cp->cubeSize = (pb->xMax - pb->xMin) / static_cast<double>(pb->cubeCount) + 1e-10;
  cp->normalDelta = cp->cubeSize * 0.01;
  cp->bounds = pb->bounds;
  // An inverted area (a minimum above its maximum) spans the same box.
  const double ends[6] = {pb->xMin, pb->xMax, pb->yMin, pb->yMax, pb->zMin, pb->zMax};
  // For yMin = 3 and yMax = -3, axis 1 stores area[2] = -3 and area[3] = 3.
  for (int axis = 0; axis < 3; ++axis) {
    cp->area[2 * axis] = std::min(ends[2 * axis], ends[2 * axis + 1]);
    cp->area[2 * axis + 1] = std::max(ends[2 * axis], ends[2 * axis + 1]);
  }
  cp->start[0] = cp->start[1] = cp->start[2] = 0.0;
  // Old pointers are overwritten here, not freed, so stores or a stack still held by a reused
  // record would leak.
  cp->vertexCount = cp->vertexCapacity = 0;
  cp->vertices = nullptr;
  cp->triangleCount = cp->triangleCapacity = 0;
  cp->triangles = nullptr;
  cp->cubeStack = nullptr;
  cp->cubeStackCount = cp->cubeStackCapacity = 0;
  cp->memoryFailed = 0;
  cp->boundsClipped = 0;

  const bool tables = NewCubeTables(cp);
  cp->arena = NewRunArena();
  // The polygon table is built only once the grid and the arena both exist.
  if (!tables || cp->arena == nullptr || BuildCubePolygonTable() != 0) {
    ReleaseCubeTables(cp);
    EmptyCubePolygonTable();
    // Set after the reset above, so the failure stays readable in the record that remains.
    cp->memoryFailed = 1;
    return 1;
  }
  return 0;
}

void ResetCubeResults(CubeProcess* cp) {
  if (cp == nullptr) return;
  MemFree(cp->vertices);
  MemFree(cp->triangles);
  cp->start[0] = cp->start[1] = cp->start[2] = 0.0;
  cp->vertexCount = cp->vertexCapacity = 0;
  cp->vertices = nullptr;
  cp->triangleCount = cp->triangleCapacity = 0;
  cp->triangles = nullptr;
}

void ReleaseCubeSearchTables(CubeProcess* cp) {
  if (cp == nullptr) return;
  ReleaseCubeTables(cp);
  EmptyCubePolygonTable();
}

void DeleteCubeProcess(RunState* run) {
  CubeProcess* cp = run->cube;
  if (cp == nullptr) return;
  MemFree(cp->vertices);
  MemFree(cp->triangles);
  ReleaseCubeTables(cp);
  cp->~CubeProcess();
  MemFree(cp);
  run->cube = nullptr;
}

}  // namespace iw

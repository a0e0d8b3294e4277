// The views of the two working records and of the one a run's method selects.
#pragma once

#include "surface/mesh_view.h"
#include "surface/run_state.h"

namespace iw {

struct CubeProcess;
struct MtMesh;

// The view of the stores of one record (its counts, arrays and function).
MeshView ViewCubeProcess(const CubeProcess& cube);
MeshView ViewMtMesh(const MtMesh& mesh);

// The record that the run's ParamBlock.method selects: RunState.mesh for method 3,
// RunState.cube for any other method. Fills *view and returns true; returns false
// and leaves *view empty when run, its params or the selected record are null.
bool SelectRunMesh(const RunState* run, MeshView* view);

}  // namespace iw

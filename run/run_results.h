// A run as a whole: the results and tables of both working records, and the
// mesh the run's method selects.
#pragma once

#include <cstdint>

#include "surface/mesh_view.h"
#include "surface/run_state.h"

namespace iw {

// Releases the vertex and triangle stores of RunState.cube and RunState.mesh
// and zeroes counts, capacities and CubeProcess.start. The records and their
// tables stay. Null run state and null members accepted. Returns 0.
std::int32_t ResetResults(RunState* run);

// Releases the vertex grid of RunState.mesh, then the three tables of
// RunState.cube with every chain entry, every cube record still on the stack
// and every corner record of the run, and empties the CubePolygonTable. The
// stores, CubeProcess.start and the records stay. Safe on a null run state, on
// null members and on tables already released. Returns 0.
std::int32_t ReleaseSearchTables(RunState* run);

// 0 when RunState.cube holds at least one triangle and one vertex, or else when
// RunState.mesh does; 1 otherwise. The cube process is tested first.
std::int32_t IsResultEmpty(const RunState* run);

// The view of RunState.mesh (marching true) or of RunState.cube. Fills *view and
// returns true; returns false and leaves *view empty when run or that record is
// null.
bool ViewWorkingRecord(const RunState* run, bool marching, MeshView* view);

// The record that the run's ParamBlock.method selects: RunState.mesh for method 3,
// RunState.cube for any other method. Fills *view and returns true; returns false
// and leaves *view empty when run, its params or the selected record are null.
bool SelectRunMesh(const RunState* run, MeshView* view);

// Releases both working records with everything they still own and sets
// RunState.cube and RunState.mesh to null. Null members accepted.
void DeleteWorkingRecords(RunState* run);

}  // namespace iw

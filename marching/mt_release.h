// Releasing what an MtMesh owns: its result stores, its vertex grid, its fronts
// (with their nodes and grid entries) and the record itself.
#pragma once

#include "marching/mt_mesh.h"

namespace iw {

// Releases the vertex and triangle arrays (those not null), sets both counts and
// both capacities to 0 and both arrays to null. Fronts and grid stay. Null accepted.
void ReleaseMtMeshStores(MtMesh* mesh);

// Releases the bucket array of the vertex grid (only the array: the entries
// belong to the front nodes) and sets MtMesh.grid to null, and releases the
// triangle cells. Null accepted.
void ReleaseMtMeshGrid(MtMesh* mesh);

// Releases every front of the stack with its nodes and their grid entries and
// sets MtMesh.front to null. A grid that is still present is left with empty
// buckets. Null accepted.
void ReleaseMtFronts(MtMesh* mesh);

// Releases the record and everything it still owns: fronts, nodes, entries,
// grid and stores. The record must come from SetUpMtMesh. Null accepted.
void DeleteMtMesh(MtMesh* mesh);

}  // namespace iw

// The parallel continuation with a batch function (CubeProcess.batch): f is
// called on many points at once and never on one, and every value used is the
// value f gave for that point, so the run meshes what the one-point run does,
// bit for bit.
// - The walk goes in waves: a worker takes the cubes on its stack (at most
//   kWaveCells), evaluates in one call the corners of theirs that no worker
//   has evaluated or taken on yet, then processes the cubes, whose corner
//   values are then known (or come from the worker that took them on).
// - Before the triangulation, a pass locates the regions' own vertices in
//   groups of consecutive regions: the bisections of a group's edges advance
//   in lockstep, one call per step, and the points of their normals go in one
//   call (cubes/batch_edge_vertices.h). The triangulation then only numbers.
#pragma once

#include <cstdint>

#include "cubes/parallel_run.h"

namespace iw {

// Cubes of one wave, at most, and their new corners per call of f, at most;
// the edges of one lockstep bisection, at most (the call of their normals
// takes four points per edge). Calls of hundreds of thousands of points spend
// their time in page faults; those of a few hundred in the overhead of a call.
inline constexpr std::int32_t kWaveCells = 4096;
inline constexpr std::int32_t kBatchPoints = 12288;
inline constexpr std::int32_t kLocateEdges = 12288;

struct ContinuationBatch;

// The batch state of a run of workers workers; null when memory ran out (the
// run then calls f one point at a time).
ContinuationBatch* NewContinuationBatch(std::int32_t workers);
void DeleteContinuationBatch(ContinuationBatch* batch);

// What the walk does with one cube once its corners are evaluated or taken on:
// false when the run ends.
using WalkStep = bool (*)(ParallelRun* run, ParallelWorker* worker, PendingCell cell);

// One wave of worker w (its stack not empty): the cubes on top of its stack,
// their new corners in one call of f, then step for each. The number of cubes
// processed; -1 when the run ends (memory, an error of f, a stop request).
std::int32_t WalkWave(ParallelRun* run, std::int32_t w, WalkStep step);

// Splits the placed regions into the groups whose vertices the locate pass
// takes at once. False when memory ran out.
bool GroupRegionsForLocating(ParallelRun* run);

// The locate pass of worker w: takes groups of regions, locates their own
// vertices into the stores at their places. A stop request or an error of f
// ends it between two calls.
void LocateWorker(ParallelRun* run, std::int32_t w);

}  // namespace iw

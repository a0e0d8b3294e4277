// The lines of the block that the dialog appends to its report list when a run
// is over, and the counts it shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isoweaver.h"
#include "surface/run_state.h"

namespace iw {

// Status of a finished run as the dialog receives it with WM_RUN_DONE.
inline constexpr std::int32_t kRunStatusNoStartPoint = -1;
inline constexpr std::int32_t kRunStatusDone = 0;
inline constexpr std::int32_t kRunStatusStopped = 5;

// Everything one report block is made of. Texts are borrowed for the call.
struct RunReportInput {
  std::int32_t status = kRunStatusDone;  // -1: no start point; any other: a result
  const char* methodText = "";           // "Random search", "Numeric search", ...
  const char* functionText = "";         // "Other module's function"
  const ParamBlock* params = nullptr;    // area box, cubeCount, threads (required)
  std::int32_t triangleCount = 0;
  std::int32_t vertexCount = 0;
  std::uint32_t runTimeMs = 0;  // tick count now - start ticks, unsigned difference
};

// The report block, line by line, without line ends:
//   "------------", "Method:\t <method>", "Function:\t <function>",
//   "Area:\t " + " <v>" for xMin, xMax, yMin, yMax, zMin, zMax (Gcvt, 2 digits),
//   "N(cubes):\t <cubeCount>", "Threads:\t <threads>", then either
//   "Start point not found." (status -1) or "Triangles:\t <T>", "Vertices:\t <V>",
//   "Time [ms]:\t <ms>".
std::vector<std::string> RunReportLines(const RunReportInput& input);

// The method text the dialog shows for ParamBlock.method 0 ... 3 ("Random
// search", "Numeric search", "Exhaustive search", "Marching triangle"); "" for
// any other value.
const char* ReportMethodText(std::int32_t method);

// The vertex and triangle counts of the record that run's ParamBlock.method
// selects (see SelectRunMesh); both 0 when that record is absent.
void RunMeshCounts(const RunState* run, std::int32_t* triangleCount, std::int32_t* vertexCount);

}  // namespace iw

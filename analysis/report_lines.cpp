/*
 * Builds the text block that sums up a run. RunReportLines works only from its input record and
 * the parameter block that record points to, not from the run state; ReportMethodText and
 * RunMeshCounts derive a method text and the two counts in the form that record takes.
 */
#include "analysis/report_lines.h"

#include <cassert>

#include "analysis/decimal_format.h"
#include "analysis/gcvt.h"
#include "run/run_results.h"
#include "surface/mesh_view.h"

namespace iw {
namespace {

// FormatInt returns the end of its text, so the string is built from a range and needs no
// terminating zero.
std::string IntText(std::int64_t value) {
  char buffer[kIntTextMax];
  return std::string(buffer, FormatInt(value, buffer));
}

}  // namespace

std::vector<std::string> RunReportLines(const RunReportInput& input) {
  assert(input.params != nullptr && "a report needs the run's parameter block");
  const ParamBlock& p = *input.params;
  std::vector<std::string> lines;
  // The longest block: six lines before the status test and three after it.
  lines.reserve(9);
  lines.emplace_back("------------");
  lines.push_back(std::string("Method:\t ") + (input.methodText ? input.methodText : ""));
  lines.push_back(std::string("Function:\t ") + (input.functionText ? input.functionText : ""));
  std::string area = "Area:\t ";
  // Each value brings its own leading space, so two spaces stand between the tab and the first
  // value.
  for (double v : {p.xMin, p.xMax, p.yMin, p.yMax, p.zMin, p.zMax}) {
    area += ' ';
    area += Gcvt(v, 2);
  }
  lines.push_back(std::move(area));
  // cubeCount is held unsigned; it is shown as the signed number the dialog edits.
  lines.push_back("N(cubes):\t " + IntText(static_cast<std::int32_t>(p.cubeCount)));
  lines.push_back("Threads:\t " + IntText(p.threads));
  // Only this status cuts the block short; a stopped run still lists its counts and time.
  if (input.status == kRunStatusNoStartPoint) {
    lines.emplace_back("Start point not found.");
    return lines;
  }
  lines.push_back("Triangles:\t " + IntText(input.triangleCount));
  lines.push_back("Vertices:\t " + IntText(input.vertexCount));
  lines.push_back("Time [ms]:\t " + IntText(input.runTimeMs));
  return lines;
}

const char* ReportMethodText(std::int32_t method) {
  switch (method) {
    case ISOWEAVER_METHOD_RANDOM_SEARCH:
      return "Random search";
    case ISOWEAVER_METHOD_NUMERIC:
      return "Numeric search";
    case ISOWEAVER_METHOD_EXHAUSTIVE:
      return "Exhaustive search";
    case ISOWEAVER_METHOD_MARCHING_TRIANGLES:
      return "Marching triangle";
    default:
      return "";
  }
}

void RunMeshCounts(const RunState* run, std::int32_t* triangleCount, std::int32_t* vertexCount) {
  MeshView view;
  // The result can be dropped: on false the view is empty and both counts come out as 0.
  SelectRunMesh(run, &view);
  *triangleCount = view.triangleCount;
  *vertexCount = view.vertexCount;
}

}  // namespace iw

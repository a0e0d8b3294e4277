// The run report: the block of lines a finished or stopped run appends to the
// report list, and the final counts and run time in the report group.
#include "analysis/report_lines.h"
#include "dialog/main_dialog.h"
#include "dialog/resource.h"

namespace iw {

std::intptr_t MainDialog::OnRunDone(std::intptr_t, std::intptr_t status) {
  const std::uint32_t runTime = TickCount() - m_startTicks;
  SetItemText(IDC_STATUS, "Done.");
  m_progress.SetPos(0);
  SetIdleControls();

  ParamBlock* pb = m_runState->params;
  RunReportInput input;
  input.status = static_cast<std::int32_t>(status);
  input.methodText = m_methodText.c_str();
  input.functionText = m_functionText.c_str();
  input.params = pb;
  input.runTimeMs = runTime;
  if (input.status != kRunStatusNoStartPoint)
    RunMeshCounts(m_runState, &input.triangleCount, &input.vertexCount);
  for (const std::string& line : RunReportLines(input)) m_reportList.AddString(line);
  if (input.status == kRunStatusNoStartPoint) {
    // The run removed its record: nothing is left to measure or save. The
    // counts shown and ParamBlock.resultReady stay.
    m_resultFlag = 0;
    return 0;
  }

  // Only a mesh is a result: a run that made none (memory ran out, no edge
  // crossed, a stop before the first triangle) leaves the analysis and the
  // triangle file nothing to work on.
  const bool hasMesh = input.triangleCount != 0 && input.vertexCount != 0;
  pb->resultReady = hasMesh ? 1 : 0;
  m_resultFlag = hasMesh ? 1 : 0;
  SetItemInt(IDC_TRIANGLE_COUNT, input.triangleCount);
  SetItemInt(IDC_VERTEX_COUNT, input.vertexCount);
  SetItemInt(IDC_RUN_TIME, runTime);
  return 0;
}

}  // namespace iw

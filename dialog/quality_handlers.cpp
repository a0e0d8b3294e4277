// The two measurements of the dialog's "Quality statistic" group: the
// approximation-quality trace and the angle histogram, over the mesh of the
// record that the current method selects.
#include "analysis/angle_histogram.h"
#include "analysis/quality_trace.h"
#include "dialog/main_dialog.h"
#include "dialog/resource.h"
#include "run/run_results.h"
#include "surface/mesh_view.h"

namespace iw {

namespace {
constexpr char kWarning[] = "Warning";
constexpr char kNoData[] = "No data generated.";
}  // namespace

void MainDialog::TraceApproximationQuality() {
  if (m_resultFlag == 0) {
    ShowMessage(kNoData, kWarning, kMessageBoxOk);
    return;
  }
  SetItemText(IDC_STATUS, "Tracing quality...");
  MeshView mesh;
  if (!SelectRunMesh(m_runState, &mesh)) return;
  for (const std::string& line : QualityTraceLines(TraceQuality(mesh)))
    m_reportList.AddString(line);
  SetItemText(IDC_STATUS, "Done.");
}

void MainDialog::CreateHistogram() {
  // A field the exchange rejects (its message is shown) makes no histogram: the
  // bin count would be one the user did not enter or one out of range.
  if (!UpdateData(true)) return;
  if (m_resultFlag == 0) {
    ShowMessage(kNoData, kWarning, kMessageBoxOk);
    return;
  }
  ReleaseAngleHistogram(m_histogram);
  m_histogram = nullptr;
  SetItemText(IDC_STATUS, "Histogram generating...");
  m_histogram = MakeAngleHistogram(m_angleDivisions);
  if (m_histogram == nullptr) return;  // out of memory: nothing to count into
  MeshView mesh;
  if (!SelectRunMesh(m_runState, &mesh)) return;  // the zero histogram stays
  CountTriangleAngles(mesh, m_histogram);
  m_histogramReady = 1;
  m_reportList.AddString("Histogram generated.");
  SetItemText(IDC_STATUS, "Done.");
}

}  // namespace iw

// The three save operations of the File menu: triangles, report and histogram.
// Each asks for a file with the save dialog and writes it at the full path the
// user chose.
#include <string>
#include <vector>

#include "analysis/histogram_file.h"
#include "analysis/result_file.h"
#include "analysis/triangle_file.h"
#include "dialog/main_dialog.h"
#include "dialog/resource.h"
#include "run/run_results.h"
#include "surface/mesh_view.h"

namespace iw {

namespace {

constexpr char kWarning[] = "Warning";

// Progress of the triangle file into the dialog: the first call (0, the file is
// open) shows "Saving ..." and resets the bar; later calls move it.
struct TriangleSaveProgress {
  MainDialog* dialog;
  bool opened = false;
};

void OnTriangleSaveProgress(void* context, std::int32_t position) {
  auto* p = static_cast<TriangleSaveProgress*>(context);
  if (!p->opened) {
    p->opened = true;
    p->dialog->SetItemText(IDC_STATUS, "Saving ...");
    p->dialog->m_progress.SetRange(0, 100);
  }
  p->dialog->m_progress.SetPos(position);
}

}  // namespace

void MainDialog::SaveTriangles() {
  if (m_resultFlag == 0) {
    ShowMessage("No data generated.", kWarning, kMessageBoxOk);
    return;
  }
  std::string path;
  if (!ShowSaveDialog({"tri", "NoName", "Triangle Files (*.tri))|*.tri|", true}, &path)) return;
  RedrawNow();
  MeshView mesh;
  const bool hasMesh = SelectRunMesh(m_runState, &mesh);
  TriangleSaveProgress progress{this};
  const std::int32_t saved =
      WriteTriangleFile(path.c_str(), hasMesh ? &mesh : nullptr, OnTriangleSaveProgress, &progress);
  if (progress.opened) {
    SetItemText(IDC_STATUS, "Done.");
    m_progress.SetPos(0);
  }
  // Not opened: status and bar stay. A failed write is reported the same way,
  // since the file on disk is incomplete.
  if (saved != kSaveDone) ShowMessage("No data saved.", kWarning, kMessageBoxOk);
}

void MainDialog::SaveReport() {
  std::string path;
  if (!ShowSaveDialog({"rsl", "Result1", "Result Files (*.rsl))|*.rsl|", true}, &path)) return;
  std::vector<std::string> lines;
  const int count = m_reportList.GetCount();
  lines.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) lines.push_back(m_reportList.GetText(i));
  if (WriteResultFile(path.c_str(), lines) != kSaveDone) {
    ShowMessage("No result saved.", kWarning, kMessageBoxOk);
    return;
  }
  m_reportList.AddString("Results saved.");
  RedrawNow();
}

void MainDialog::SaveHistogram() {
  if (m_histogramReady == 0 || m_histogram == nullptr) {
    ShowMessage("No histogram generated.", kWarning, kMessageBoxOk);
    return;
  }
  std::string path;
  if (!ShowSaveDialog({"hist", "Histogram01", "Histogram Files (*.hist))|*.hist|", true}, &path))
    return;
  if (WriteHistogramFile(path.c_str(), *m_histogram) != kSaveDone) {
    ShowMessage("No histogram saved.", kWarning, kMessageBoxOk);
    return;
  }
  m_reportList.AddString("Histogram saved.");
  RedrawNow();
}

}  // namespace iw

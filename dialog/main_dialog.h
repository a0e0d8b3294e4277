// The module's main dialog: the parameters of a ParamBlock, runs of the four
// methods with progress and report, the quality trace, the angle histogram and
// the three save operations. Written once on the window layer (platform/window.h)
// and run unchanged by the Win32 and the headless backend.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/angle_histogram.h"
#include "isoweaver.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "surface/run_state.h"

namespace iw {

class MainDialog : public Dialog {
 public:
  MainDialog();
  ~MainDialog() override;  // releases m_histogram and the blocks it made

  // Collects the controls into a new ParamBlock and makes it RunState.params
  // (the old block stays where it belongs). Returns 0; 1 when the exchange
  // failed (its message has been shown) or memory ran out; nothing then changes.
  // The dialog owns the blocks it makes and releases them with itself: an
  // opener that keeps RunState.params beyond the dialog copies it first.
  std::int32_t CollectParams();

  // The blocks made by CollectParams, oldest first.
  const std::vector<ParamBlock*>& MadeBlocks() const { return m_madeBlocks; }

  // Whether a run started here is in progress (its workers not yet joined).
  bool RunInProgress() const { return m_workerThreads != nullptr; }

  // ---- Dialog handlers --------------------------------------------------------
  bool OnInitDialog() override;
  void DoDataExchange(DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnCommand(int id) override;
  void OnEditChange(int id) override;
  bool OnUserMessage(unsigned message, std::intptr_t first, std::intptr_t second) override;
  void OnPaint() override;
  IconHandle OnQueryDragIcon() override;

  // ---- Operations (also reachable through the message map) ----------------------
  void SetRunningControls();
  void SetIdleControls();
  void OnMethodButton(int button);
  void OnAreaGrow();    // '+'
  void OnAreaShrink();  // '-'
  void OnStart();       // CollectParams, then StartRun
  void StartRun();
  void OnStop();
  void OnAbout();
  void TraceApproximationQuality();
  void CreateHistogram();
  void SaveTriangles();
  void SaveReport();
  void SaveHistogram();

  // Handlers of the run notifications; each returns 0.
  std::intptr_t OnRunPulse(std::intptr_t first, std::intptr_t second);
  std::intptr_t OnRunProgress(std::intptr_t first, std::intptr_t second);
  std::intptr_t OnWorkerDone(std::intptr_t first, std::intptr_t second);
  std::intptr_t OnRunDone(std::intptr_t first, std::intptr_t second);
  std::intptr_t OnRunCounts(std::intptr_t first, std::intptr_t second);

  // ---- Members -----------------------------------------------------------------
  std::int32_t m_pulsePos = 0;
  std::string m_methodText;
  std::string m_functionText;
  std::uint32_t m_startTicks = 0;
  Thread** m_workerThreads = nullptr;  // thread slots while a run is in progress
  RunState* m_runState = nullptr;      // of the opening entry, set before showing
  AngleHistogram* m_histogram = nullptr;
  std::int32_t m_histogramReady = 0;
  std::int32_t m_resultFlag = 0;  // 1 while the last run's mesh is there
  std::int32_t m_runMode = 0;     // 1: opened by the run entry
  ProgressControl m_progress;
  ListBoxControl m_reportList;
  std::int32_t m_bounds = 1000;
  double m_xMin = -4.0, m_xMax = 4.0;
  double m_yMin = -4.0, m_yMax = 4.0;
  double m_zMin = -4.0, m_zMax = 4.0;
  std::int32_t m_threadCount = 1;
  std::uint32_t m_cubeCount = 160;
  std::int32_t m_runWithDialog = 1;
  std::int32_t m_angleDivisions = 18;
  IconHandle m_icon = nullptr;
  // The text of the About window; the entries set the module's help text.
  const char* m_aboutText = "";

 private:
  void ScaleArea(double factor);
  void JoinAllWorkers();
  void ReleaseSlots();

  std::int32_t m_slotCount = 0;  // slots made by StartRun for the run in progress
  std::vector<ParamBlock*> m_madeBlocks;
};

// The module-wide joined-worker count of the dialog's runs: 0 between runs.
std::int32_t JoinedWorkerCount();

}  // namespace iw

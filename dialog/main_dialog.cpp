// The main dialog: members, data exchange, initialization, the collection of the
// parameters, the enabling of the controls, the area buttons, painting and the
// ending of the dialog. Run control is in run_control.cpp, the report in
// run_report.cpp, analysis and saving in quality_handlers.cpp and
// save_handlers.cpp.
#include "dialog/main_dialog.h"

#include <new>

#include "dialog/about_dialog.h"
#include "dialog/dialog_templates.h"
#include "dialog/resource.h"
#include "run/run_results.h"

namespace iw {

namespace {

// Ties a method's radio button to its name in the report and its code in ParamBlock.method.
// CollectParams looks a row up by the id of the checked button.
struct MethodButton {
  int id;
  const char* reportText;
  std::int32_t method;
};

// CollectParams takes row 2 as its default, so moving the rows changes the method used when no
// button is checked.
constexpr MethodButton kMethodButtons[] = {
    {IDC_METHOD_RANDOM, "Random search", ISOWEAVER_METHOD_RANDOM_SEARCH},
    {IDC_METHOD_NUMERIC, "Numeric search", ISOWEAVER_METHOD_NUMERIC},
    {IDC_METHOD_EXHAUSTIVE, "Exhaustive search", ISOWEAVER_METHOD_EXHAUSTIVE},
    {IDC_METHOD_MARCHING, "Marching triangle", ISOWEAVER_METHOD_MARCHING_TRIANGLES},
};

}  // namespace

MainDialog::MainDialog() : Dialog(IDD_MAIN_DIALOG), m_icon(LoadModuleIcon(IDI_ISOWEAVER)) {
  InstallDialogTemplates();
}

MainDialog::~MainDialog() {
  // A dialog never ends during a run; should its window vanish anyway, its
  // workers are stopped and joined before the members go.
  if (RunInProgress()) {
    // The order matters: the join waits for workers that end on the stop request, and it reads the
    // slot array that ReleaseSlots then frees.
    RaiseStopRequest();
    JoinAllWorkers();
    ReleaseSlots();
  }
  ReleaseAngleHistogram(m_histogram);
  for (ParamBlock* block : m_madeBlocks) delete block;
}

// Serves both directions: UpdateData(true) reads the controls into the members, UpdateData(false)
// writes the members out. The trailing number pairs are the accepted limits; the six area fields
// have none, and no check compares a minimum with its maximum.
void MainDialog::DoDataExchange(DataExchange& dx) {
  dx.Control(IDC_PROGRESS, m_progress);
  dx.Control(IDC_REPORT_LIST, m_reportList);
  dx.Integer(IDC_BOUNDS, m_bounds, 10, 10000);
  dx.Number(IDC_X_MIN, m_xMin);
  dx.Number(IDC_X_MAX, m_xMax);
  dx.Number(IDC_Y_MIN, m_yMin);
  dx.Number(IDC_Y_MAX, m_yMax);
  dx.Number(IDC_Z_MIN, m_zMin);
  dx.Number(IDC_Z_MAX, m_zMax);
  dx.Integer(IDC_THREADS, m_threadCount, 1, 100);
  dx.Unsigned(IDC_CUBE_COUNT, m_cubeCount, 10, 10000);
  dx.Check(IDC_RUN_WITH_DIALOG, m_runWithDialog);
  dx.Integer(IDC_ANGLE_DIVISIONS, m_angleDivisions, kMinAngleBins, kMaxAngleBins);
}

// Loads the members from the opener's block, if there is one, and shows them with the
// UpdateData(false) at the end. m_runState must therefore be set before the dialog is shown;
// without a block the member defaults stand.
bool MainDialog::OnInitDialog() {
  Dialog::OnInitDialog();
  SetIcon(m_icon, true);
  SetIcon(m_icon, false);

  const ParamBlock* pb = m_runState != nullptr ? m_runState->params : nullptr;
  if (pb != nullptr) {
    m_bounds = pb->bounds;
    m_threadCount = pb->threads;
    m_cubeCount = pb->cubeCount;
    m_runWithDialog = pb->runWithDialog;
    m_xMin = pb->xMin;
    m_xMax = pb->xMax;
    m_yMin = pb->yMin;
    m_yMax = pb->yMax;
    m_zMin = pb->zMin;
    m_zMax = pb->zMax;
    m_angleDivisions = pb->angleDivisions;
    if (pb->method >= 0 && pb->method <= 3) {
      // Works because the four radio ids are consecutive in method order: method 2 gives 1040 + 2
      // = 1042, the exhaustive button.
      const int button = IDC_METHOD_RANDOM + pb->method;
      CheckRadioButton(IDC_METHOD_RANDOM, IDC_METHOD_MARCHING, button);
      OnMethodButton(button);
    }
  } else {
    CheckRadioButton(IDC_METHOD_RANDOM, IDC_METHOD_MARCHING, IDC_METHOD_EXHAUSTIVE);
    OnMethodButton(IDC_METHOD_EXHAUSTIVE);
  }

  m_reportList.AddString("Report:");
  m_progress.SetRange(0, 100);
  m_progress.SetPos(0);
  m_workerThreads = nullptr;
  SetIdleControls();
  UpdateData(false);
  return true;
}

// Reads the controls first and publishes a block only once it is allocated and recorded in
// m_madeBlocks, so each early return leaves RunState.params as it was.
std::int32_t MainDialog::CollectParams() {
  if (!UpdateData(true)) return 1;
  if (m_runState == nullptr) return 1;

  auto* block = new (std::nothrow) ParamBlock();
  if (block == nullptr) return 1;
  try {
    m_madeBlocks.push_back(block);
  } catch (...) {
    delete block;
    return 1;
  }
  const ParamBlock* old = m_runState->params;
  m_runState->params = block;

  m_functionText = "Other module's function";
  // No control holds the function, so it is carried over from the block being replaced. Without an
  // earlier block it is null, and StartRun then reports "No input function."
  block->function = old != nullptr ? old->function : nullptr;

  // With no button checked (a stored method outside 0 ... 3 the user left
  // alone) the block gets the default method, Exhaustive search.
  const int checked = GetCheckedRadioButton(IDC_METHOD_RANDOM, IDC_METHOD_MARCHING);
  const MethodButton* chosen = &kMethodButtons[2];
  for (const MethodButton& b : kMethodButtons) {
    if (b.id == checked) chosen = &b;
  }
  // Kept in a member because OnRunDone needs the text for the report after the run has ended.
  m_methodText = chosen->reportText;
  block->method = chosen->method;

  block->xMin = m_xMin;
  block->xMax = m_xMax;
  block->yMin = m_yMin;
  block->yMax = m_yMax;
  block->zMin = m_zMin;
  block->zMax = m_zMax;
  block->cubeCount = m_cubeCount;
  block->threads = m_threadCount;
  block->bounds = m_bounds;
  block->resultReady = 0;
  block->runWithDialog = m_runWithDialog;
  block->angleDivisions = m_angleDivisions;
  return 0;
}

// Undone by SetIdleControls, which StartRun calls when nothing starts and OnRunDone calls at the
// end. Saving the report is not disabled here, and the edit fields stay usable, since a run works
// from the block already collected.
void MainDialog::SetRunningControls() {
  EnableMenuItem(ID_ACTIONS_START, false);
  EnableMenuItem(ID_FILE_SAVE_TRIANGLES, false);
  EnableMenuItem(ID_FILE_SAVE_HISTOGRAM, false);
  EnableMenuItem(ID_FILE_EXIT, false);
  EnableItem(IDC_START, false);
  EnableItem(IDC_OK, false);
  EnableItem(IDC_CANCEL, false);
  EnableItem(IDC_CREATE_HISTOGRAM, false);
  EnableItem(IDC_TRACE_QUALITY, false);
  EnableItem(IDC_STOP, true);
}

// With m_runMode 0 the dialog only edits parameters: starting, saving and analysis stay disabled,
// while OK, Cancel and Exit work.
void MainDialog::SetIdleControls() {
  const bool run = m_runMode != 0;
  EnableMenuItem(ID_FILE_EXIT, true);
  EnableMenuItem(ID_ACTIONS_START, run);
  EnableMenuItem(ID_FILE_SAVE_TRIANGLES, run);
  EnableMenuItem(ID_FILE_SAVE_HISTOGRAM, run);
  EnableMenuItem(ID_FILE_SAVE_REPORT, run);
  EnableItem(IDC_START, run);
  EnableItem(IDC_CREATE_HISTOGRAM, run);
  EnableItem(IDC_TRACE_QUALITY, run);
  EnableItem(IDC_STOP, false);
  EnableItem(IDC_OK, true);
  EnableItem(IDC_CANCEL, true);
}

void MainDialog::OnMethodButton(int button) {
  // Bounds only for the cube continuation, Threads only for the exhaustive search.
  const bool continuation = button == IDC_METHOD_RANDOM || button == IDC_METHOD_NUMERIC;
  EnableItem(IDC_BOUNDS, continuation);
  EnableItem(IDC_THREADS, button == IDC_METHOD_EXHAUSTIVE);
}

// Scales about the origin, not about the centre of the box: with factor 2, -4 ... 4 becomes -8 ...
// 8, but 1 ... 3 becomes 2 ... 6 and so moves as well.
void MainDialog::ScaleArea(double factor) {
  UpdateData(true);  // its outcome does not matter: the members are scaled as they are
  m_xMin *= factor;
  m_xMax *= factor;
  m_yMin *= factor;
  m_yMax *= factor;
  m_zMin *= factor;
  m_zMax *= factor;
  UpdateData(false);
}

void MainDialog::OnAreaGrow() { ScaleArea(2.0); }
void MainDialog::OnAreaShrink() { ScaleArea(0.5); }

// The exchange covers all fields, not just the edited one. Its result is dropped here because
// CollectParams repeats it before making a block.
void MainDialog::OnEditChange(int id) {
  if (id == IDC_CUBE_COUNT || id == IDC_THREADS || id == IDC_BOUNDS) UpdateData(true);
}

void MainDialog::OnPaint() {
  if (!IsMinimized()) {
    DefaultPaint();
    return;
  }
  std::unique_ptr<PaintDevice> dc = BeginPaint();
  dc->EraseIconBackground();
  const Size icon = IconMetrics();
  const Size client = ClientSize();
  // The + 1 rounds an odd gap up: a client width of 37 and an icon width of 32 give (5 + 1) / 2 =
  // 3.
  const int x = (client.width - icon.width + 1) / 2;
  const int y = (client.height - icon.height + 1) / 2;
  dc->DrawIconAt(x, y, m_icon);
}

IconHandle MainDialog::OnQueryDragIcon() { return m_icon; }

void MainDialog::OnOK() {
  if (RunInProgress()) return;  // Enter does nothing during a run
  // When the collection fails, the dialog stays open for the user to correct the fields.
  if (CollectParams() == 0) EndDialog(kIdOk);
}

void MainDialog::OnCancel() {
  if (RunInProgress()) return;  // nor Esc, the close box or Exit
  ResetResults(m_runState);
  EndDialog(kIdCancel);
}

void MainDialog::OnStart() {
  // Collecting during a run would replace RunState.params, whose method and threads OnWorkerDone
  // reads to tell when the last worker has ended.
  if (RunInProgress()) return;
  if (CollectParams() == 0) StartRun();
}

void MainDialog::OnAbout() {
  auto* about = new (std::nothrow) AboutDialog(m_aboutText);
  if (about == nullptr) return;
  if (!about->Create()) delete about;  // a window that is never made cannot delete it
}

// Menu commands and buttons share this switch, so both ways of starting or leaving pass through
// the same run checks. Ids not listed are ignored.
void MainDialog::OnCommand(int id) {
  switch (id) {
    case IDC_START:
    case ID_ACTIONS_START:
      OnStart();
      break;
    case ID_FILE_EXIT:
    case IDC_CANCEL:
      OnCancel();
      break;
    case ID_FILE_SAVE_TRIANGLES:
      SaveTriangles();
      break;
    case ID_HELP_ABOUT:
      OnAbout();
      break;
    case ID_FILE_SAVE_REPORT:
      SaveReport();
      break;
    case IDC_METHOD_RANDOM:
    case IDC_METHOD_NUMERIC:
    case IDC_METHOD_EXHAUSTIVE:
    case IDC_METHOD_MARCHING:
      OnMethodButton(id);
      break;
    case IDC_AREA_GROW:
      OnAreaGrow();
      break;
    case IDC_AREA_SHRINK:
      OnAreaShrink();
      break;
    case IDC_OK:
      OnOK();
      break;
    case IDC_STOP:
      OnStop();
      break;
    case IDC_CREATE_HISTOGRAM:
      CreateHistogram();
      break;
    case ID_FILE_SAVE_HISTOGRAM:
      SaveHistogram();
      break;
    case IDC_TRACE_QUALITY:
      TraceApproximationQuality();
      break;
    default:
      break;
  }
}

// Returns whether the message was one of the run notifications; the handlers' own results are
// dropped. The meaning of the two values depends on the message: worker and status for a finished
// worker, triangles and vertices for the counts.
bool MainDialog::OnUserMessage(unsigned message, std::intptr_t first, std::intptr_t second) {
  switch (message) {
    case WM_WORKER_DONE:
      OnWorkerDone(first, second);
      return true;
    // Posted by OnWorkerDone or OnStop only after the slots are released, so RunInProgress is
    // already false when the report is made.
    case WM_RUN_DONE:
      OnRunDone(first, second);
      return true;
    case WM_RUN_PULSE:
      OnRunPulse(first, second);
      return true;
    case WM_RUN_PROGRESS:
      OnRunProgress(first, second);
      return true;
    case WM_RUN_COUNTS:
      OnRunCounts(first, second);
      return true;
    default:
      return false;
  }
}

}  // namespace iw

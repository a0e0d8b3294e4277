// Runs from the dialog: Start, Stop, and the handlers of the worker
// notifications that move the progress bar, show the live counts and join the
// workers.
#include <new>

#include "dialog/main_dialog.h"
#include "dialog/resource.h"
#include "platform/memory.h"
#include "run/run_results.h"
#include "run/work_method.h"

namespace iw {

namespace {
// Workers of the current run joined so far. One run at a time exists in the
// process; touched only on the dialog's thread.
std::int32_t g_joinedWorkers = 0;
}  // namespace

std::int32_t JoinedWorkerCount() { return g_joinedWorkers; }

void MainDialog::StartRun() {
  SetItemText(IDC_STATUS, "Working ...");
  SetRunningControls();
  ParamBlock* pb = m_runState->params;
  if (pb->function == nullptr) {
    pb->resultReady = 0;
    SetIdleControls();
    SetItemText(IDC_STATUS, "Done.");
    m_reportList.AddString("No input function.");
    return;
  }
  m_startTicks = TickCount();
  m_pulsePos = 0;

  const std::int32_t slots = WorkMethodSlots(*pb);
  Thread** threads = nullptr;
  if (slots >= 1 && IsWorkMethod(pb->method)) {
    threads =
        static_cast<Thread**>(MemAllocZeroed(static_cast<std::size_t>(slots) * sizeof(Thread*)));
  }
  if (threads == nullptr) {
    // Nothing can run (no memory for the slots, or no such method): back to idle.
    SetIdleControls();
    SetItemText(IDC_STATUS, "Done.");
    return;
  }
  m_workerThreads = threads;
  m_slotCount = slots;
  g_joinedWorkers = 0;
  if (LaunchWorkMethod(m_runState, Handle(), threads) == kLaunchRefused) {
    // Nothing started and no notification will come; the stores are as before.
    ReleaseSlots();
    SetIdleControls();
    SetItemText(IDC_STATUS, "Done.");
    ShowMessage("No data generated.", "Warning", kMessageBoxOk);
  }
}

void MainDialog::JoinAllWorkers() {
  for (std::int32_t i = 0; i < m_slotCount; ++i) {
    JoinThread(m_workerThreads[i]);  // null slots (never started) are accepted
    m_workerThreads[i] = nullptr;
  }
}

void MainDialog::ReleaseSlots() {
  MemFree(m_workerThreads);
  m_workerThreads = nullptr;
  m_slotCount = 0;
}

void MainDialog::OnStop() {
  if (!RunInProgress()) return;
  // Workers end by themselves at their next test of the request; none is
  // suspended or killed, so none is left holding the search lock.
  RaiseStopRequest();
  JoinAllWorkers();
  ReleaseSlots();
  g_joinedWorkers = 0;
  ReleaseSearchTables(m_runState);
  const std::intptr_t worker = m_runState->params->method == ISOWEAVER_METHOD_EXHAUSTIVE ? -2 : 0;
  PostToSelf(WM_RUN_DONE, worker, 5);
  PumpOne();
}

std::intptr_t MainDialog::OnRunPulse(std::intptr_t, std::intptr_t) {
  m_pulsePos += 2;
  if (m_pulsePos > 100) m_pulsePos = 0;
  m_progress.SetPos(m_pulsePos);
  return 0;
}

std::intptr_t MainDialog::OnRunProgress(std::intptr_t, std::intptr_t position) {
  m_progress.SetPos(static_cast<int>(position));
  return 0;
}

std::intptr_t MainDialog::OnRunCounts(std::intptr_t triangles, std::intptr_t vertices) {
  SetItemInt(IDC_TRIANGLE_COUNT, static_cast<std::int32_t>(triangles));
  SetItemInt(IDC_VERTEX_COUNT, static_cast<std::int32_t>(vertices));
  return 0;
}

std::intptr_t MainDialog::OnWorkerDone(std::intptr_t worker, std::intptr_t status) {
  if (!RunInProgress()) return 0;  // a stop has already ended the run
  ++g_joinedWorkers;
  if (worker >= 0 && worker < m_slotCount) {
    JoinThread(m_workerThreads[worker]);
    m_workerThreads[worker] = nullptr;
  }
  if (m_runState->params->method == ISOWEAVER_METHOD_EXHAUSTIVE &&
      g_joinedWorkers != m_runState->params->threads)
    return 0;  // more workers are still to end
  g_joinedWorkers = 0;
  ReleaseSlots();
  PostToSelf(WM_RUN_DONE, worker, status);
  PumpOne();  // usually the report just posted
  return 0;
}

}  // namespace iw

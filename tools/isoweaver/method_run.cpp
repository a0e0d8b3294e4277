#include "tools/isoweaver/method_run.h"

#include <vector>

#include "cubes/continuation.h"
#include "cubes/cube_process.h"
#include "cubes/exhaustive_search.h"
#include "marching/mt_worker.h"
#include "platform/platform.h"

namespace iw::cli {
namespace {

// Starts the method's workers with window as their notify window. Returns false
// when there is no launcher for the method.
bool Launch(RunState* run, WindowHandle window, Thread** slots) {
  switch (run->params->method) {
    case 0:
    case 1:
      StartCubeContinuation(run, window, slots);
      return true;
    case 2:
      StartExhaustiveSearch(run, window, slots);
      return true;
    case 3:
      StartMarchingTriangles(run, window, slots);
      return true;
    default:
      return false;
  }
}

}  // namespace

MethodRunResult RunMethod(RunState* run, ProgressDisplay* display, bool (*stopRequested)()) {
  MethodRunResult result;
  const std::int32_t method = run->params->method;
  // The exhaustive search fills one slot per worker (it may lower the count);
  // the other methods use one.
  const std::int32_t requested = method == 2 ? run->params->threads : 1;
  std::vector<Thread*> slots(requested > 0 ? requested : 1, nullptr);
  std::vector<bool> joined(slots.size(), false);

  NotificationQueue queue;
  const std::uint32_t start = TickCount();
  if (!Launch(run, queue.handle(), slots.data())) return result;
  const std::int32_t workers = method == 2 ? run->params->threads : 1;

  std::int32_t ended = 0;
  bool stopping = false;
  while (ended < workers) {
    if (!stopping && stopRequested && stopRequested()) {
      stopping = true;
      RaiseStopRequest();
      if (display) display->Stopping();
      break;
    }
    Notification n;
    if (queue.Wait(n, 50)) {
      switch (n.message) {
        case WM_RUN_PULSE:
          if (display) display->Pulse();
          break;
        case WM_RUN_PROGRESS:
          if (display) display->Progress(static_cast<int>(n.second));
          break;
        case WM_RUN_COUNTS:
          if (display) display->Counts(n.first, n.second);
          break;
        case WM_WORKER_DONE: {
          const std::intptr_t index = n.first;
          if (index >= 0 && index < static_cast<std::intptr_t>(slots.size()) && !joined[index]) {
            joined[index] = true;
            if (slots[index]) JoinThread(slots[index]);
            slots[index] = nullptr;
          }
          ++ended;
          result.status = static_cast<std::int32_t>(n.second);
          break;
        }
        default:
          break;
      }
    }
    if (display) display->Tick(TickCount() - start);
  }

  if (stopping) {
    // Stopped workers end by themselves, and some post nothing more: wait for
    // each thread directly, as the dialog's Stop does.
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i] && !joined[i]) JoinThread(slots[i]);
      slots[i] = nullptr;
    }
    ReleaseSearchTables(run);
    result.status = 5;
  }
  result.runTimeMs = TickCount() - start;
  Notification late;
  while (queue.Poll(late)) {
  }
  return result;
}

}  // namespace iw::cli

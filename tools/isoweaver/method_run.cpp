/*
 * Launches a method's workers and follows them from the calling thread through a notification
 * queue, passing their messages to the display until all have reported their end or a stop is
 * asked for. The result then feeds the report lines and the failure check, which read the mesh
 * from the same RunState, so ReleaseRunRecords comes last.
 */
#include "tools/isoweaver/method_run.h"

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/report_lines.h"
#include "cubes/cube_process.h"
#include "platform/platform.h"
#include "run/run_results.h"
#include "run/work_method.h"

namespace iw::cli {

MethodRunResult RunMethod(RunState* run, RunObserver* display,
                          const std::function<bool()>& stopRequested) {
  MethodRunResult result;
  // The exhaustive search fills one slot per worker (it may lower the count);
  // the other methods use one.
  const std::int32_t requested = WorkMethodSlots(*run->params);
  // At least one slot, so slots.data() is valid for the launch even when the count is 0 or less.
  std::vector<Thread*> slots(requested > 0 ? requested : 1, nullptr);
  std::vector<bool> joined(slots.size(), false);

  // The cube continuation runs on the threads asked for, as the exhaustive search.
  const std::int32_t method = run->params->method;
  run->continuationWorkers =
      method == ISOWEAVER_METHOD_RANDOM_SEARCH || method == ISOWEAVER_METHOD_NUMERIC
          ? std::max<std::int32_t>(run->params->threads, 1)
          : 1;

  NotificationQueue queue;
  const std::uint32_t start = TickCount();
  if (!IsWorkMethod(run->params->method)) return result;
  // A refused block starts nothing, so no worker will report its end.
  if (LaunchWorkMethod(run, queue.handle(), slots.data()) == kLaunchRefused) return result;
  // Read again because the launch may have lowered the count: with 8 slots asked for and 6
  // started, waiting for 8 ends would never finish.
  const std::int32_t workers = WorkMethodSlots(*run->params);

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
    // The limited wait lets the loop return to the stop check and the display's Tick while no
    // worker posts anything.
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
          // The range test guards the slot access, and joined keeps a thread from being joined
          // twice.
          if (index >= 0 && index < static_cast<std::intptr_t>(slots.size()) && !joined[index]) {
            joined[index] = true;
            if (slots[index]) JoinThread(slots[index]);
            slots[index] = nullptr;
          }
          ++ended;
          // With several workers, the status of the last end handled is the one that stands.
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
      // Also covers workers whose end message is still unread in the queue, since the break
      // skipped it.
      if (slots[i] && !joined[i]) JoinThread(slots[i]);
      slots[i] = nullptr;
    }
    // Only after the joins, when no worker can still be using the tables.
    ReleaseSearchTables(run);
    // Replaces any status a worker posted before the stop.
    result.status = 5;
  }
  result.runTimeMs = TickCount() - start;
  Notification late;
  while (queue.Poll(late)) {
  }
  return result;
}

std::vector<std::string> MethodRunReportLines(const RunState* run, const MethodRunResult& result,
                                              const std::string& functionText) {
  RunReportInput report;
  report.status = result.status;
  report.methodText = ReportMethodText(run->params->method);
  report.functionText = functionText.c_str();
  report.params = run->params;
  report.runTimeMs = result.runTimeMs;
  RunMeshCounts(run, &report.triangleCount, &report.vertexCount);
  std::vector<std::string> lines = RunReportLines(report);
  const std::int32_t method = run->params->method;
  if (method == ISOWEAVER_METHOD_RANDOM_SEARCH || method == ISOWEAVER_METHOD_NUMERIC) {
    // rfind from position 0 matches only at the start of the line. The seed goes right after the
    // Threads line, or at the end of the report when there is none.
    const auto threads = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind("Threads:", 0) == 0;
    });
    lines.insert(threads == lines.end() ? lines.end() : threads + 1,
                 "Seed:\t " + std::to_string(run->seed));
    if (run->cube != nullptr && run->cube->boundsClipped != 0) lines.push_back(ClippedLine(*run));
  }
  return lines;
}

// Two draws within the same tick give the same seed.
std::uint32_t DrawRunSeed() { return TickCount(); }

std::string ClippedLine(const RunState& run) {
  return "Clipped by Bounds " + std::to_string(run.params->bounds) +
         ": the surface goes on beyond cube index " + std::to_string(run.params->bounds) +
         ", where the mesh is open.";
}

// The status is tested first, then whether there is data; *mesh is fit for use only when null is
// returned. The texts are literals, so the caller frees nothing.
const char* MethodRunFailure(const RunState* run, const MethodRunResult& result, MeshView* mesh) {
  if (result.status == kRunStatusNoStartPoint) return "Start point not found.";
  if (IsResultEmpty(run) != 0 || !SelectRunMesh(run, mesh)) return "No data generated.";
  return nullptr;
}

// After a stop RunMethod has already released the search tables, so ReleaseSearchTables runs twice
// for that run and must allow it.
void ReleaseRunRecords(RunState* run) {
  ReleaseSearchTables(run);
  DeleteWorkingRecords(run);
}

}  // namespace iw::cli

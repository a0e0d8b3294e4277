// How long the dialog's thread goes without handling a message during a run
// started from the dialog, on the headless backend.
//
// Counters per run (milliseconds unless noted):
//   max_gap      longest time between the starts of two handled messages of the
//                dialog's queue, from Start to the report;
//   max_handler  longest time the dialog's thread spent inside one dispatch (the
//                joins of the worker-end messages happen there);
//   first_msg    from Start to the first handled message;
//   run          from Start to the report;
//   messages     handled messages (count);
//   slowest_msg  the message whose dispatch took max_handler (1025 ... 1029);
//   gap_per_run  max_gap / run (ratio).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "cubes/cube_process.h"
#include "dialog/main_dialog.h"
#include "dialog/resource.h"
#include "marching/mt_release.h"
#include "module/params.h"
#include "platform/headless/window_headless.h"
#include "run/run_results.h"
#include "surface/run_state.h"

namespace iw {
namespace {

using Clock = std::chrono::steady_clock;

double ISOWEAVER_CALL Sphere(double x, double y, double z) { return x * x + y * y + z * z - 4.0; }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_DialogRun(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const int cubes = static_cast<int>(state.range(2));
  double maxGap = 0, maxHandler = 0, firstMsg = 0, run = 0, messages = 0, slowest = 0;
  for (auto _ : state) {
    ParamBlock block;
    SetDefaultParams(&block);
    block.function = Sphere;
    RunState runState;
    runState.params = &block;
    MainDialog dialog;
    dialog.m_runState = &runState;
    dialog.m_runMode = 1;
    headless::PushModalScript([&](headless::HeadlessWindow& w) {
      w.Click(IDC_METHOD_RANDOM + method);
      w.Type(IDC_THREADS, std::to_string(threads));
      w.Type(IDC_CUBE_COUNT, std::to_string(cubes));
      std::vector<Clock::time_point> handled;
      handled.reserve(4096);
      unsigned lastMessage = 0;
      Clock::time_point dispatchStart;
      w.SetDispatchObserver([&](const Notification& n) {
        handled.push_back(Clock::now());
        if (lastMessage == 0) {  // the outer message of this dispatch
          lastMessage = n.message;
          dispatchStart = handled.back();
        }
      });
      const Clock::time_point start = Clock::now();
      w.Click(IDC_START);
      Clock::duration longestDispatch{};
      unsigned longestMessage = 0;
      while (dialog.RunInProgress() || w.PendingMessages() != 0) {
        lastMessage = 0;
        if (!w.DispatchOne(60000)) break;  // waits for a message, then handles it
        const Clock::duration took = Clock::now() - dispatchStart;
        if (took > longestDispatch) {
          longestDispatch = took;
          longestMessage = lastMessage;
        }
      }
      const Clock::time_point end = Clock::now();
      w.SetDispatchObserver(nullptr);
      Clock::duration longestGap{};
      Clock::time_point previous = start;
      for (const Clock::time_point t : handled) {
        longestGap = std::max(longestGap, t - previous);
        previous = t;
      }
      maxGap = Ms(longestGap);
      maxHandler = Ms(longestDispatch);
      firstMsg = handled.empty() ? 0 : Ms(handled.front() - start);
      run = Ms(end - start);
      messages = static_cast<double>(handled.size());
      slowest = longestMessage;
      w.Click(IDC_CANCEL);
    });
    dialog.DoModal();
    ResetResults(&runState);
    DeleteCubeProcess(&runState);
    DeleteMtMesh(runState.mesh);
  }
  state.counters["max_gap"] = maxGap;
  state.counters["max_handler"] = maxHandler;
  state.counters["first_msg"] = firstMsg;
  state.counters["run"] = run;
  state.counters["messages"] = messages;
  state.counters["slowest_msg"] = slowest;
  state.counters["gap_per_run"] = run > 0 ? maxGap / run : 0;
}

// method, threads, cubes
BENCHMARK(BM_DialogRun)
    ->Args({2, 8, 320})
    ->Args({1, 1, 320})
    ->Args({1, 1, 160})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

// How long Stop keeps the dialog's thread, from the click to the report: the
// workers end by themselves at their next test of the stop request. Stop comes
// at the run's first message that carries a triangle count above zero.
void BM_DialogStop(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const int cubes = static_cast<int>(state.range(2));
  double stop = 0, before = 0;
  for (auto _ : state) {
    ParamBlock block;
    SetDefaultParams(&block);
    block.function = Sphere;
    RunState runState;
    runState.params = &block;
    MainDialog dialog;
    dialog.m_runState = &runState;
    dialog.m_runMode = 1;
    headless::PushModalScript([&](headless::HeadlessWindow& w) {
      w.Click(IDC_METHOD_RANDOM + method);
      w.Type(IDC_THREADS, std::to_string(threads));
      w.Type(IDC_CUBE_COUNT, std::to_string(cubes));
      bool growing = false;
      w.SetDispatchObserver([&](const Notification& n) {
        if (n.message == WM_RUN_COUNTS && n.first > 0) growing = true;
      });
      const Clock::time_point start = Clock::now();
      w.Click(IDC_START);
      w.DispatchUntil([&] { return growing || !dialog.RunInProgress(); }, 60000);
      w.SetDispatchObserver(nullptr);
      const Clock::time_point click = Clock::now();
      w.Click(IDC_STOP);  // joins every worker, then writes the report
      stop = Ms(Clock::now() - click);
      before = Ms(click - start);
      w.DispatchPending();
      w.Click(IDC_CANCEL);
    });
    dialog.DoModal();
    ResetResults(&runState);
    DeleteCubeProcess(&runState);
    DeleteMtMesh(runState.mesh);
  }
  state.counters["stop"] = stop;
  state.counters["run_before_stop"] = before;
}

BENCHMARK(BM_DialogStop)
    ->Args({2, 8, 320})
    ->Args({1, 1, 320})
    ->Args({3, 1, 320})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

}  // namespace
}  // namespace iw

BENCHMARK_MAIN();

// Runs started from the dialog: joining the workers, the report block, Stop,
// late notifications, the progress pulse and the live counts.
#include <atomic>
#include <limits>

#include "analysis/report_lines.h"
#include "cubes/exhaustive_search.h"
#include "dialog_fixture.h"

namespace iw::test {
namespace {

using headless::HeadlessWindow;

// The lines after "Report:".
std::vector<std::string> ReportBlocks(const HeadlessWindow& w) {
  std::vector<std::string> lines = w.Lines(IDC_REPORT_LIST);
  // EXPECT_FALSE records a failure and goes on, so the size is tested again: front() and erase()
  // on an empty vector are undefined.
  EXPECT_FALSE(lines.empty());
  if (!lines.empty()) {
    EXPECT_EQ(lines.front(), "Report:");
    lines.erase(lines.begin());
  }
  return lines;
}

TEST_F(DialogTest, DefaultExhaustiveRunReportsLikeASynchronousRun) {
  // The same run without a window, for the counts.
  OwnedRun direct;
  direct.block.function = Sphere;
  // With a null queue and null thread slots the whole run happens inside this call, so the cube
  // can be read on the next line without a join.
  StartExhaustiveSearch(&direct.run, nullptr, nullptr);
  ASSERT_NE(direct.run.cube, nullptr);
  const std::int32_t triangles = direct.run.cube->triangleCount;
  const std::int32_t vertices = direct.run.cube->vertexCount;
  ASSERT_GT(triangles, 0);

  OwnedRun owned;
  owned.block.function = Sphere;
  MainDialog dialog;
  std::vector<std::string> lines;
  std::string t, v, ms, status;
  FixTickCountForTesting(5000);
  Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    w.Click(IDC_START);
    // A failed ASSERT here leaves only the script lambda, not the test; the checks after Show then
    // run on whatever the locals hold by that time.
    ASSERT_TRUE(dialog.RunInProgress());
    // The clock has to move before FinishRun handles the end of the run, because the reported time
    // is the difference of two clock readings: 75000 - 5000 = 70000 ms.
    FixTickCountForTesting(75000);  // a run of 70 s
    FinishRun(w, dialog);
    // Texts and lines are copied into locals outside the lambda, since the controls are reached
    // only through w and the checks come after the dialog has ended.
    lines = ReportBlocks(w);
    t = w.Text(IDC_TRIANGLE_COUNT);
    v = w.Text(IDC_VERTEX_COUNT);
    ms = w.Text(IDC_RUN_TIME);
    status = w.Text(IDC_STATUS);
    w.Click(IDC_CANCEL);
  });
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "------------", "Method:\t Exhaustive search",
                "Function:\t Other module's function", "Area:\t  -4. 4. -4. 4. -4. 4.",
                "N(cubes):\t 160", "Threads:\t 1", "Triangles:\t " + std::to_string(triangles),
                "Vertices:\t " + std::to_string(vertices), "Time [ms]:\t 70000"}));
  EXPECT_EQ(t, std::to_string(triangles));
  EXPECT_EQ(v, std::to_string(vertices));
  EXPECT_EQ(ms, "70000");
  EXPECT_EQ(status, "Done.");
  EXPECT_EQ(dialog.m_resultFlag, 1);
  EXPECT_EQ(owned.run.params->resultReady, 1);
  EXPECT_EQ(owned.block.resultReady, 0);  // the block before Start is not the run's
  // After Start the run's params are a block other than owned.block, as the two resultReady checks
  // above show. This points them back to the block that owned itself holds before the objects go
  // out of scope; the other tests that click Start do the same.
  owned.run.params = &owned.block;
}

TEST_F(DialogTest, FourExhaustiveWorkersJoinOnTheirOwnMessages) {
  OwnedRun owned;
  owned.block.function = Sphere;
  MainDialog dialog;
  std::vector<std::string> events;  // what the dialog saw, in order
  // A value that is no worker index (those are 0 to 3 here), so "worker=1" in the report event
  // shows that the report names the worker whose end was seen last.
  std::intptr_t lastWorker = -10;
  std::vector<std::string> tail;
  Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    // The observer runs before the dialog handles the message: the first end still sees 0 joined
    // workers and the fourth sees 3. Joining the fourth worker ends the run, so the report that
    // follows is seen with the run already over.
    w.SetDispatchObserver([&](const Notification& n) {
      if (n.message == WM_WORKER_DONE) {
        events.push_back("done joined=" + std::to_string(JoinedWorkerCount()) +
                         (dialog.RunInProgress() ? " running" : " over"));
        lastWorker = n.first;
      } else if (n.message == WM_RUN_DONE) {
        events.push_back("report worker=" + std::to_string(n.first == lastWorker) +
                         " status=" + std::to_string(n.second) +
                         (dialog.RunInProgress() ? " running" : " over"));
      }
    });
    w.Type(IDC_THREADS, "4");
    w.Type(IDC_CUBE_COUNT, "40");
    w.Click(IDC_START);
    FinishRun(w, dialog);
    w.SetDispatchObserver(nullptr);
    std::vector<std::string> lines = ReportBlocks(w);
    // Within a block, entry 0 is the separator, 1 the method, 2 the function, 3 the area, 4 the
    // cube count and 5 the thread count; the range from 4 up to 6 takes the last two.
    tail.assign(lines.begin() + 4, lines.begin() + 6);
    w.Click(IDC_CANCEL);
  });
  EXPECT_EQ(events, (std::vector<std::string>{"done joined=0 running", "done joined=1 running",
                                              "done joined=2 running", "done joined=3 running",
                                              "report worker=1 status=0 over"}));
  EXPECT_EQ(tail, (std::vector<std::string>{"N(cubes):\t 40", "Threads:\t 4"}));
  // The joined count reached 3 before the last worker's end was handled; once the run is over it
  // must be back at 0, or the next run would start from a wrong count.
  EXPECT_EQ(JoinedWorkerCount(), 0);
  owned.run.params = &owned.block;
}

TEST_F(DialogTest, MoreThreadsThanSlabsEndAfterTheLoweredCount) {
  OwnedRun owned;
  owned.block.function = Sphere;
  MainDialog dialog;
  int doneMessages = 0;
  std::vector<std::string> lines;
  Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    w.SetDispatchObserver([&](const Notification& n) {
      if (n.message == WM_WORKER_DONE) ++doneMessages;
    });
    w.Type(IDC_THREADS, "20");
    w.Type(IDC_CUBE_COUNT, "10");
    w.Click(IDC_START);
    FinishRun(w, dialog);
    w.SetDispatchObserver(nullptr);
    lines = ReportBlocks(w);
    w.Click(IDC_CANCEL);
  });
  // The scan has two slabs fewer than cubes, so 10 cubes give 8 slabs and the 20 threads asked for
  // are lowered to 8. The dialog has to wait for 8 ends; if it waited for 20, the run would never
  // be over.
  EXPECT_EQ(doneMessages, 8);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[5], "Threads:\t 8");
  owned.run.params = &owned.block;
}

TEST_F(DialogTest, StartWithoutInputFunctionLaunchesNothing) {
  OwnedRun owned;  // function null
  MainDialog dialog;
  std::vector<std::string> lines;
  std::string status;
  // Both flags start at the opposite of what is expected, so the test fails if the script does not
  // get as far as setting them.
  bool running = true, startEnabled = false;
  Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    w.Click(IDC_START);
    running = dialog.RunInProgress();
    lines = w.Lines(IDC_REPORT_LIST);
    status = w.Text(IDC_STATUS);
    startEnabled = w.Enabled(IDC_START) && !w.Enabled(IDC_STOP);
    // No worker was started that could post anything, which is why this script needs no FinishRun
    // before Cancel.
    EXPECT_EQ(w.PendingMessages(), 0u);
    w.Click(IDC_CANCEL);
  });
  EXPECT_FALSE(running);
  EXPECT_EQ(lines, (std::vector<std::string>{"Report:", "No input function."}));
  EXPECT_EQ(status, "Done.");
  EXPECT_TRUE(startEnabled);
  EXPECT_EQ(owned.run.params->resultReady, 0);
  EXPECT_EQ(owned.run.cube, nullptr);
  owned.run.params = &owned.block;
}

std::atomic<long> g_evaluations{0};
double ISOWEAVER_CALL CountedSphere(double x, double y, double z) {
  // Atomic because worker threads may evaluate the function at the same time. Relaxed order is
  // enough, as only the total matters and it is read while no run is in progress.
  g_evaluations.fetch_add(1, std::memory_order_relaxed);
  return Sphere(x, y, z);
}

// The dialog's own edits cannot produce such a block (their exchange rejects
// what is not a finite number, and more than 10000 cubes), but the run's block
// may come from elsewhere: the launch refuses it and the dialog goes back to
// idle at once, with the mesh of its last run still there.
TEST_F(DialogTest, StartOfABlockNoRunCanServeLaunchesNothing) {
  OwnedRun owned;
  owned.block.function = CountedSphere;
  owned.block.cubeCount = 20;
  MainDialog dialog;
  Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    w.Click(IDC_START);
    FinishRun(w, dialog);
    ASSERT_EQ(dialog.m_resultFlag, 1);
    const std::int32_t triangles = owned.run.cube->triangleCount;
    const std::vector<std::string> before = w.Lines(IDC_REPORT_LIST);
    for (int spoil = 0; spoil < 3; ++spoil) {
      SCOPED_TRACE(spoil);
      // Taken after the first run, because Start makes the run's params a different block from
      // owned.block; spoiling owned.block would not reach the launch.
      ParamBlock& pb = *owned.run.params;
      const ParamBlock kept = pb;
      if (spoil == 0) pb.yMax = std::numeric_limits<double>::infinity();
      if (spoil == 1) pb.xMin = std::numeric_limits<double>::quiet_NaN();
      // One more than the highest cube count accepted, so this round tests the limit itself.
      if (spoil == 2) pb.cubeCount = 10001;
      g_evaluations = 0;
      // Empties the list of shown boxes, so that the check after the launch sees only the box of
      // this round.
      TakeShownMessageBoxes();
      // The launch is called directly, not through the Start button, so that it meets the spoiled
      // field exactly as set above.
      dialog.StartRun();
      EXPECT_FALSE(dialog.RunInProgress());
      EXPECT_EQ(g_evaluations.load(), 0);
      EXPECT_EQ(w.PendingMessages(), 0u);
      EXPECT_EQ(BoxTexts(TakeShownMessageBoxes()), std::vector<std::string>{"No data generated."});
      EXPECT_EQ(w.Text(IDC_STATUS), "Done.");
      EXPECT_TRUE(w.Enabled(IDC_START) && w.Enabled(IDC_OK) && !w.Enabled(IDC_STOP));
      // A refused launch must not write even the separator of a new block, unlike a start without
      // a function, which adds the line "No input function."
      EXPECT_EQ(w.Lines(IDC_REPORT_LIST), before);
      ASSERT_NE(owned.run.cube, nullptr);
      EXPECT_EQ(owned.run.cube->triangleCount, triangles);
      EXPECT_EQ(dialog.m_resultFlag, 1);
      // Restores the whole block, so that each round has exactly one bad field and a refusal can
      // be put down to it.
      pb = kept;
    }
    w.Click(IDC_CANCEL);
  });
  owned.run.params = &owned.block;
}

TEST_F(DialogTest, FailedStartSearchEndsTheBlockAndKeepsTheCounts) {
  OwnedRun owned;
  owned.block.function = Nowhere;
  MainDialog dialog;
  std::vector<std::string> lines;
  std::string counts;
  std::vector<ShownMessageBox> boxes;
  Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    w.Click(IDC_METHOD_RANDOM);
    w.Click(IDC_START);
    FinishRun(w, dialog);
    lines = ReportBlocks(w);
    // The three texts are joined without a separator, so the nine zeros expected below cover the
    // triangle, vertex and time fields together.
    counts = w.Text(IDC_TRIANGLE_COUNT) + w.Text(IDC_VERTEX_COUNT) + w.Text(IDC_RUN_TIME);
    // Drops any box shown so far; the single box checked below then belongs to the save command,
    // which has no mesh to save.
    TakeShownMessageBoxes();
    w.Command(ID_FILE_SAVE_TRIANGLES);
    boxes = TakeShownMessageBoxes();
    w.Click(IDC_CANCEL);
  });
  // A failed start search closes the block with one line in place of the triangle, vertex and time
  // lines, so it has seven entries instead of nine.
  EXPECT_EQ(lines, (std::vector<std::string>{"------------", "Method:\t Random search",
                                             "Function:\t Other module's function",
                                             "Area:\t  -4. 4. -4. 4. -4. 4.", "N(cubes):\t 160",
                                             "Threads:\t 1", "Start point not found."}));
  EXPECT_EQ(counts, "000000000");
  EXPECT_EQ(dialog.m_resultFlag, 0);
  EXPECT_EQ(owned.run.params->resultReady, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No data generated.");
  EXPECT_EQ(boxes[0].caption, "Warning");
  owned.run.params = &owned.block;
}

TEST_F(DialogTest, EachRunAddsOneBlockWithItsOwnArea) {
  OwnedRun owned;
  owned.block.function = Sphere;
  MainDialog dialog;
  std::vector<std::string> lines;
  Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    w.Type(IDC_CUBE_COUNT, "20");
    w.Click(IDC_START);
    FinishRun(w, dialog);
    for (int id : {IDC_X_MIN, IDC_Y_MIN, IDC_Z_MIN}) w.Type(id, "-0.25");
    for (int id : {IDC_X_MAX, IDC_Y_MAX, IDC_Z_MAX}) w.Type(id, "0.25");
    // The second run is started from the menu command instead of the button; it must add its block
    // after the first one and not replace it.
    w.Command(ID_ACTIONS_START);
    FinishRun(w, dialog);
    lines = ReportBlocks(w);
    w.Click(IDC_CANCEL);
  });
  // Two blocks of nine lines each. The second starts at entry 9, so its area is entry 9 + 3 = 12
  // and its triangle count entry 9 + 6 = 15.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[3], "Area:\t  -4. 4. -4. 4. -4. 4.");
  EXPECT_EQ(lines[9], "------------");
  EXPECT_EQ(lines[12], "Area:\t  -0.25 0.25 -0.25 0.25 -0.25 0.25");
  // The sphere lies outside the small box.
  EXPECT_EQ(lines[15], "Triangles:\t 0");
  owned.run.params = &owned.block;
}

TEST_F(DialogTest, PulseWrapsAndCountsFollowTheMessages) {
  OwnedRun owned;
  MainDialog dialog;
  std::vector<int> positions;
  std::string counts;
  int progress = -1;
  Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    dialog.m_pulsePos = 0;
    for (int i = 0; i < 52; ++i) {
      w.PostToSelf(WM_RUN_PULSE, 0, 0);
      // Dispatched after each post, so that the position after every single pulse is recorded and
      // not just the last one.
      w.DispatchPending();
      positions.push_back(w.ProgressPos(IDC_PROGRESS));
    }
    // No run is needed, since the dialog shows what the message carries. The negative second value
    // checks that counts are passed on and printed as signed numbers.
    w.PostToSelf(WM_RUN_COUNTS, 12000, -3);
    w.PostToSelf(WM_RUN_PROGRESS, 0, 37);
    w.DispatchPending();
    counts = w.Text(IDC_TRIANGLE_COUNT) + "/" + w.Text(IDC_VERTEX_COUNT);
    progress = w.ProgressPos(IDC_PROGRESS);
    w.Click(IDC_CANCEL);
  });
  std::vector<int> expected;
  // Each pulse moves the bar by 2, so pulses 1 to 50 give 2, 4, ... 100. Pulse 51 wraps to 0 and
  // pulse 52 gives 2 again.
  for (int i = 1; i <= 50; ++i) expected.push_back(2 * i);
  expected.push_back(0);
  expected.push_back(2);
  EXPECT_EQ(positions, expected);
  EXPECT_EQ(counts, "12000/-3");
  EXPECT_EQ(progress, 37);
}

// The parameter is the method's offset from IDC_METHOD_RANDOM; the radio button ids must therefore
// stay consecutive.
class StopDuringRun : public DialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopDuringRun, ReportsThePartialMeshOnce) {
  const int method = GetParam();
  OwnedRun owned;
  owned.block.function = SlowSphere;  // so the run is still at work when Stop comes
  MainDialog dialog;
  std::vector<std::string> lines;
  std::vector<Notification> afterStop;
  std::int32_t triangles = -1, vertices = -1;
  bool endedByStop = false;
  Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    w.Click(IDC_METHOD_RANDOM + method);
    w.Type(IDC_CUBE_COUNT, method == 2 ? "40" : "160");
    w.Type(IDC_THREADS, "3");
    w.Click(IDC_START);
    bool workerEnded = false, meshGrowing = false;
    w.SetDispatchObserver([&](const Notification& n) {
      if (n.message == WM_WORKER_DONE) workerEnded = true;
      if (n.message == WM_RUN_COUNTS && n.first > 0) meshGrowing = true;
    });
    // Waits until some triangles are counted, so that Stop meets a mesh that is neither empty nor
    // finished. A worker's end also stops the wait, or a run that finished early would hold it
    // until the 60000 limit.
    ASSERT_TRUE(w.DispatchUntil([&] { return meshGrowing || workerEnded; }, 60000));
    ASSERT_TRUE(dialog.RunInProgress());
    // If a worker had already ended, the run might be finishing by itself and the test would show
    // nothing about Stop; the ASSERT after Show rejects that case.
    endedByStop = !workerEnded;
    // Replaces the first observer, so afterStop holds only what is dispatched from the Stop click
    // on.
    w.SetDispatchObserver([&](const Notification& n) { afterStop.push_back(n); });
    ASSERT_TRUE(w.Click(IDC_STOP));
    // The run is already over when the click returns, so the mesh counts can be read below without
    // a worker changing them.
    EXPECT_FALSE(dialog.RunInProgress());
    // Let late worker messages arrive, then take everything.
    w.DispatchPending();
    // The dialog must ignore an end that belongs to no current run; otherwise it would count a
    // join too many or write a second report.
    w.PostToSelf(WM_WORKER_DONE, 0, 0);  // one more late end, for good measure
    w.DispatchPending();
    w.SetDispatchObserver(nullptr);
    RunMeshCounts(&owned.run, &triangles, &vertices);
    lines = ReportBlocks(w);
    w.Click(IDC_CANCEL);
  });
  ASSERT_TRUE(endedByStop);
  int reports = 0;
  for (const Notification& n : afterStop) {
    if (n.message != WM_RUN_DONE) continue;
    ++reports;
    // The report's first value depends on the method: -2 for method 2, 0 for the others. Its
    // second value is 5 after a stop, where the run that ended by itself in
    // FourExhaustiveWorkersJoinOnTheirOwnMessages gave 0.
    EXPECT_EQ(n.first, method == 2 ? -2 : 0);
    EXPECT_EQ(n.second, 5);
  }
  EXPECT_EQ(reports, 1);
  ASSERT_EQ(lines.size(), 9u);  // one block
  EXPECT_EQ(lines[6], "Triangles:\t " + std::to_string(triangles));
  EXPECT_EQ(lines[7], "Vertices:\t " + std::to_string(vertices));
  EXPECT_GT(triangles, 0);
  EXPECT_EQ(dialog.m_resultFlag, 1);
  EXPECT_EQ(JoinedWorkerCount(), 0);
  owned.run.params = &owned.block;
}

INSTANTIATE_TEST_SUITE_P(Methods, StopDuringRun, ::testing::Values(0, 1, 2, 3));

}  // namespace
}  // namespace iw::test

namespace iw::test {
namespace {

// method, memory the run may take: 1 MiB fails the set-up, 12 MiB a later step.
class RunOutOfMemory : public DialogTest,
                       public ::testing::WithParamInterface<std::tuple<int, std::size_t>> {};

TEST_P(RunOutOfMemory, EndsAsARunWithoutAResultAndTheDialogGoesOn) {
  const int method = std::get<0>(GetParam());
  const std::size_t room = std::get<1>(GetParam());
  OwnedRun owned;
  owned.block.function = Sphere;
  // Measured before the dialog exists and before the run allocates; both the limit and the leak
  // check at the end count from this value.
  const std::size_t baseline = MemBytesInUse();
  MainDialog dialog;
  std::vector<std::string> lines;
  bool idle = false;
  Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    w.Click(IDC_METHOD_RANDOM + method);
    w.Type(IDC_THREADS, "4");
    w.Type(IDC_CUBE_COUNT, "320");
    // Set only after the edits are filled in and lifted right after FinishRun, so that the limit
    // covers the run and not the reading of the report.
    SetMemLimitForTesting(baseline + room);
    w.Click(IDC_START);
    FinishRun(w, dialog);
    SetMemLimitForTesting(0);
    lines = ReportBlocks(w);
    idle = w.Enabled(IDC_START) && !w.Enabled(IDC_STOP);
    w.Click(IDC_CANCEL);
  });
  SetMemLimitForTesting(0);
  // Running out of memory still gives a full block of nine lines with zero counts, unlike a
  // missing start point, which cuts the block short.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[6], "Triangles:\t 0");
  EXPECT_EQ(lines[7], "Vertices:\t 0");
  EXPECT_TRUE(idle);
  owned.run.params = &owned.block;
  // Results, cube process and mesh are released by hand while owned is still alive, so that the
  // memory in use can be compared with the baseline. The mesh pointer is cleared because it would
  // otherwise refer to freed memory.
  ResetResults(&owned.run);
  DeleteCubeProcess(&owned.run);
  DeleteMtMesh(owned.run.mesh);
  owned.run.mesh = nullptr;
  EXPECT_EQ(MemBytesInUse(), baseline);
}

// Four methods times two limits give eight cases; the limits are 1048576 and 12582912 bytes above
// the baseline.
INSTANTIATE_TEST_SUITE_P(Methods, RunOutOfMemory,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3),
                                            ::testing::Values(std::size_t{1} << 20,
                                                              std::size_t{12} << 20)));

}  // namespace
}  // namespace iw::test

namespace iw::test {
namespace {

TEST_F(DialogTest, DuringARunTheDialogCannotBeEnded) {
  OwnedRun owned;
  owned.block.function = SlowSphere;
  MainDialog dialog;
  std::string refused;
  const int result = Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    w.Click(IDC_METHOD_NUMERIC);
    w.Click(IDC_START);
    ASSERT_TRUE(dialog.RunInProgress());
    // Each letter records one attempt: upper case if the click or command was accepted, lower case
    // if it was refused. Start is tried too, as a second run must not begin over the first.
    refused += w.Click(IDC_OK) ? "O" : "o";
    refused += w.Click(IDC_CANCEL) ? "C" : "c";
    refused += w.Command(ID_FILE_EXIT) ? "X" : "x";
    refused += w.Click(IDC_START) ? "S" : "s";
    // These three return nothing that is recorded here, so their effect is read from Ended() and
    // RunInProgress() below.
    w.PressEnter();
    w.PressEscape();
    w.CloseBox();
    refused += w.Ended() ? " ended" : " open";
    refused += dialog.RunInProgress() ? " running" : " idle";
    ASSERT_TRUE(w.Click(IDC_STOP));
    w.DispatchPending();
    // The same key that did nothing during the run now ends the dialog with kIdOk, which shows
    // that the block on closing is lifted once the run has stopped.
    w.PressEnter();
  });
  EXPECT_EQ(refused, "ocxs open running");
  EXPECT_EQ(result, kIdOk);
  owned.run.params = &owned.block;
}

}  // namespace
}  // namespace iw::test

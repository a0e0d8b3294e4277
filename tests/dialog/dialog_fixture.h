// Shared pieces of the dialog tests: surfaces, a run state that cleans up after
// itself, and a fixture that resets the headless backend's scripts and logs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cubes/cube_process.h"
#include "dialog/main_dialog.h"
#include "dialog/resource.h"
#include "marching/mt_mesh.h"
#include "marching/mt_release.h"
#include "module/params.h"
#include "platform/headless/window_headless.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "run/run_results.h"
#include "surface/run_state.h"

namespace iw::test {

// A sphere of radius 2 about the origin, inside the default area.
inline double ISOWEAVER_CALL Sphere(double x, double y, double z) {
  return x * x + y * y + z * z - 4.0;
}
// The same sphere at about 20 microseconds an evaluation, for runs that must
// still be at work when a test acts.
inline double ISOWEAVER_CALL SlowSphere(double x, double y, double z) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
  while (std::chrono::steady_clock::now() < until) {
  }
  return x * x + y * y + z * z - 4.0;
}
// No surface anywhere: no start point, no seed.
inline double ISOWEAVER_CALL Nowhere(double, double, double) { return 1.0; }

// A run state with a block of its own, released with it.
struct OwnedRun {
  ParamBlock block{};
  RunState run;
  OwnedRun() {
    SetDefaultParams(&block);
    run.params = &block;
  }
  ~OwnedRun() {
    ResetResults(&run);
    DeleteCubeProcess(&run);
    DeleteMtMesh(run.mesh);
  }
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::ResetHeadlessScripts();
    RecordMessageBoxesForTesting(true);
    TakeShownMessageBoxes();
  }
  void TearDown() override {
    headless::ResetHeadlessScripts();
    ReleaseTickCountForTesting();
    TakeShownMessageBoxes();
    EXPECT_TRUE(headless::LiveWindows().empty()) << "a window outlived its test";
  }

  // Shows dialog modally in run mode (runMode 1) or setup mode (0) on state,
  // running script inside; returns the modal result.
  static int Show(MainDialog& dialog, RunState* state, int runMode,
                  const headless::ModalScript& script) {
    dialog.m_runState = state;
    dialog.m_runMode = runMode;
    headless::PushModalScript(script);
    return dialog.DoModal();
  }

  // Dispatches the queue until no run is in progress (a run started from w).
  static void FinishRun(headless::HeadlessWindow& w, MainDialog& d) {
    ASSERT_TRUE(w.DispatchUntil([&] { return !d.RunInProgress(); }, 60000));
    w.DispatchPending();  // the report, when PumpOne took another message first
  }

  static std::vector<std::string> BoxTexts(const std::vector<ShownMessageBox>& boxes) {
    std::vector<std::string> texts;
    for (const auto& b : boxes) texts.push_back(b.text);
    return texts;
  }
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh directory under the system's temporary folder.
inline std::string MakeTempDir() {
  char pattern[] = "/tmp/iw-dialog-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "";
}

}  // namespace iw::test

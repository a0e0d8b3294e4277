// The dialog's quality trace, angle histogram and its three save operations:
// messages, report lines, status, and files equal to those the writers make
// directly from the same mesh.
#include <cctype>

#include "analysis/angle_histogram.h"
#include "analysis/histogram_file.h"
#include "analysis/quality_trace.h"
#include "analysis/result_file.h"
#include "analysis/triangle_file.h"
#include "dialog_fixture.h"
#include "run/run_results.h"
#include "run/work_method.h"
#include "surface/mesh_view.h"

namespace iw::test {
namespace {

using headless::HeadlessWindow;
using headless::SaveDialogAnswer;

class AnalysisHandlers : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    dir_ = MakeTempDir();
    ASSERT_FALSE(dir_.empty());
    owned_.block.function = Sphere;
    owned_.block.cubeCount = 24;
  }
  void TearDown() override {
    owned_.run.params = &owned_.block;
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    DialogTest::TearDown();
  }
  // Runs script in a run-mode dialog after one finished run of the current
  // settings (when run is true).
  void WithDialog(bool run, const std::function<void(HeadlessWindow&)>& script) {
    Show(dialog_, &owned_.run, 1, [&](HeadlessWindow& w) {
      if (run) {
        w.Click(IDC_START);
        FinishRun(w, dialog_);
      }
      TakeShownMessageBoxes();
      script(w);
      w.Click(IDC_CANCEL);
    });
  }
  static void Answer(const std::string& path, bool replace = true) {
    headless::PushSaveDialogAnswer(SaveDialogAnswer{true, path, replace});
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }

  OwnedRun owned_;
  MainDialog dialog_;
  std::string dir_;
};

struct Warning {
  const char* what;
  std::function<void(HeadlessWindow&)> action;
  const char* text;
};

// Each operation on the mesh, with the message it shows when there is no result.
const std::vector<Warning>& NoResultWarnings() {
  static const std::vector<Warning> cases = {
      {"trace", [](HeadlessWindow& w) { w.Click(IDC_TRACE_QUALITY); }, "No data generated."},
      {"histogram", [](HeadlessWindow& w) { w.Click(IDC_CREATE_HISTOGRAM); }, "No data generated."},
      {"triangles", [](HeadlessWindow& w) { w.Command(ID_FILE_SAVE_TRIANGLES); },
       "No data generated."},
      {"histogram file", [](HeadlessWindow& w) { w.Command(ID_FILE_SAVE_HISTOGRAM); },
       "No histogram generated."},
  };
  return cases;
}

// Runs each operation of NoResultWarnings: one box with its text, no save
// dialog asked (an answer waiting at savePath would be taken otherwise).
void ExpectEachOperationWarns(HeadlessWindow& w, const std::string& savePath) {
  for (const Warning& c : NoResultWarnings()) {
    SCOPED_TRACE(c.what);
    headless::PushSaveDialogAnswer(SaveDialogAnswer{true, savePath, true});
    c.action(w);
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, "Warning");
    EXPECT_EQ(boxes[0].style, kMessageBoxOk);
    EXPECT_EQ(w.Text(IDC_STATUS), "Done.");
    EXPECT_TRUE(headless::TakeSaveDialogRequests().empty());
    headless::ResetHeadlessScripts();
  }
}

TEST_F(AnalysisHandlers, NothingToMeasureOrSaveBeforeARun) {
  std::vector<std::string> lines;
  WithDialog(false, [&](HeadlessWindow& w) {
    ExpectEachOperationWarns(w, Path("never"));
    lines = w.Lines(IDC_REPORT_LIST);
  });
  EXPECT_EQ(lines, std::vector<std::string>{"Report:"});
  EXPECT_EQ(ReadFile(Path("never")), "");
  EXPECT_EQ(dialog_.m_histogram, nullptr);
}

// Sizes whose exhaustive search cannot fit in the memory a run may take on this
// build: 10000 cubes with 4 threads everywhere, 1000 with 100 on a 32-bit one.
std::vector<std::pair<std::string, std::string>> SizesThatCannotFit(const ParamBlock& base) {
  std::vector<std::pair<std::string, std::string>> sizes;
  for (const auto& [cubes, threads] :
       {std::pair<std::uint32_t, std::int32_t>{10000, 4}, {1000, 100}}) {
    ParamBlock p = base;
    p.method = ISOWEAVER_METHOD_EXHAUSTIVE;
    p.cubeCount = cubes;
    p.threads = threads;
    if (CanServeRun(p) && !RunFits(p))
      sizes.emplace_back(std::to_string(cubes), std::to_string(threads));
  }
  return sizes;
}

// A run refused because it cannot fit ends as a block the run rule refuses:
// one warning, idle at once, and the last mesh, its report and the result flag
// kept, so it can still be traced and saved.
TEST_F(AnalysisHandlers, ARunThatCannotFitIsRefusedAndKeepsTheLastMesh) {
  const std::vector<std::pair<std::string, std::string>> sizes = SizesThatCannotFit(owned_.block);
  ASSERT_FALSE(sizes.empty());
  if (sizeof(void*) == 4) {
    EXPECT_EQ(sizes.size(), 2u);
  }
  const std::string chosen = Path("kept.tri");
  const std::string direct = Path("direct.tri");
  WithDialog(true, [&](HeadlessWindow& w) {
    ASSERT_EQ(dialog_.m_resultFlag, 1);
    MeshView mesh;
    ASSERT_TRUE(SelectRunMesh(&owned_.run, &mesh));
    ASSERT_EQ(WriteTriangleFile(direct.c_str(), &mesh, nullptr, nullptr), kSaveDone);
    const std::vector<std::string> before = w.Lines(IDC_REPORT_LIST);
    const std::string counts = w.Text(IDC_TRIANGLE_COUNT) + " " + w.Text(IDC_VERTEX_COUNT);
    for (const auto& [cubes, threads] : sizes) {
      SCOPED_TRACE(cubes + " cubes, " + threads + " threads");
      w.Click(IDC_METHOD_EXHAUSTIVE);
      w.Type(IDC_CUBE_COUNT, cubes);
      w.Type(IDC_THREADS, threads);
      ASSERT_TRUE(w.Click(IDC_START));
      EXPECT_FALSE(dialog_.RunInProgress());
      EXPECT_EQ(w.PendingMessages(), 0u);
      const std::vector<ShownMessageBox> boxes = TakeShownMessageBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "No data generated.");
      EXPECT_EQ(boxes[0].caption, "Warning");
      EXPECT_EQ(w.Text(IDC_STATUS), "Done.");
      EXPECT_TRUE(w.Enabled(IDC_START) && w.Enabled(IDC_OK) && !w.Enabled(IDC_STOP));
      EXPECT_EQ(w.Lines(IDC_REPORT_LIST), before);
      EXPECT_EQ(w.Text(IDC_TRIANGLE_COUNT) + " " + w.Text(IDC_VERTEX_COUNT), counts);
      EXPECT_EQ(dialog_.m_resultFlag, 1);
    }
    // The kept mesh is the one the analysis and the save still work on.
    w.Click(IDC_TRACE_QUALITY);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    EXPECT_GT(w.Lines(IDC_REPORT_LIST).size(), before.size());
    Answer(chosen);
    ASSERT_TRUE(w.Command(ID_FILE_SAVE_TRIANGLES));
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
  });
  EXPECT_EQ(ReadFile(chosen), ReadFile(direct));
}

TEST_F(AnalysisHandlers, TriangleFileEqualsTheWritersOwnAtTheChosenPath) {
  const std::string chosen = Path("mesh.tri");
  const std::string direct = Path("direct.tri");
  std::string status;
  int progress = -1;
  std::vector<headless::SaveDialogRecord> asked;
  WithDialog(true, [&](HeadlessWindow& w) {
    MeshView mesh;
    ASSERT_TRUE(SelectRunMesh(&owned_.run, &mesh));
    ASSERT_GT(mesh.triangleCount, 0);
    ASSERT_EQ(WriteTriangleFile(direct.c_str(), &mesh, nullptr, nullptr), kSaveDone);
    Answer(chosen);
    const int redraws = w.RedrawCount();
    ASSERT_TRUE(w.Command(ID_FILE_SAVE_TRIANGLES));
    EXPECT_EQ(w.RedrawCount(), redraws + 1);
    status = w.Text(IDC_STATUS);
    progress = w.ProgressPos(IDC_PROGRESS);
    asked = headless::TakeSaveDialogRequests();
  });
  EXPECT_TRUE(TakeShownMessageBoxes().empty());
  const std::string written = ReadFile(chosen);
  EXPECT_EQ(written.rfind("# File generated by Implicit surface isoweaver\n", 0), 0u);
  EXPECT_EQ(written, ReadFile(direct));
  EXPECT_EQ(status, "Done.");
  EXPECT_EQ(progress, 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].request.defaultExtension, "tri");
  EXPECT_EQ(asked[0].request.defaultName, "NoName");
  EXPECT_EQ(asked[0].request.filter, "Triangle Files (*.tri))|*.tri|");
  EXPECT_TRUE(asked[0].request.confirmReplace);
}

TEST_F(AnalysisHandlers, FilesThatCannotBeOpenedSaySoAndChangeNothing) {
  const std::string nowhere = Path("missing-folder/file");
  const std::vector<Warning> cases = {
      {"triangles", [](HeadlessWindow& w) { w.Command(ID_FILE_SAVE_TRIANGLES); }, "No data saved."},
      {"report", [](HeadlessWindow& w) { w.Command(ID_FILE_SAVE_REPORT); }, "No result saved."},
      {"histogram", [](HeadlessWindow& w) { w.Command(ID_FILE_SAVE_HISTOGRAM); },
       "No histogram saved."},
  };
  WithDialog(true, [&](HeadlessWindow& w) {
    w.Click(IDC_CREATE_HISTOGRAM);
    w.SetItemText(IDC_STATUS, "before");
    const std::vector<std::string> before = w.Lines(IDC_REPORT_LIST);
    for (const Warning& c : cases) {
      SCOPED_TRACE(c.what);
      Answer(nowhere);
      c.action(w);
      const auto boxes = TakeShownMessageBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.text);
      EXPECT_EQ(boxes[0].caption, "Warning");
      EXPECT_EQ(w.Text(IDC_STATUS), "before");
      EXPECT_EQ(w.Lines(IDC_REPORT_LIST), before);
    }
  });
}

TEST_F(AnalysisHandlers, CancelledSaveDialogsWriteNothingAndSayNothing) {
  WithDialog(true, [&](HeadlessWindow& w) {
    w.Click(IDC_CREATE_HISTOGRAM);
    const std::vector<std::string> before = w.Lines(IDC_REPORT_LIST);
    for (int command : {ID_FILE_SAVE_TRIANGLES, ID_FILE_SAVE_REPORT, ID_FILE_SAVE_HISTOGRAM}) {
      SCOPED_TRACE(command);
      headless::PushSaveDialogAnswer(SaveDialogAnswer{false, Path("cancelled"), true});
      w.Command(command);
      EXPECT_TRUE(TakeShownMessageBoxes().empty());
      EXPECT_EQ(w.Lines(IDC_REPORT_LIST), before);
    }
  });
  EXPECT_EQ(ReadFile(Path("cancelled")), "");
}

TEST_F(AnalysisHandlers, ReportFileHoldsTheListBeforeItsOwnLine) {
  const std::string path = Path("Result1.rsl");
  std::vector<std::string> listed;
  WithDialog(true, [&](HeadlessWindow& w) {
    w.Click(IDC_TRACE_QUALITY);
    listed = w.Lines(IDC_REPORT_LIST);
    Answer(path);
    w.Command(ID_FILE_SAVE_REPORT);
    std::vector<std::string> after = w.Lines(IDC_REPORT_LIST);
    ASSERT_EQ(after.size(), listed.size() + 1);
    EXPECT_EQ(after.back(), "Results saved.");
  });
  std::string expected;
  for (const std::string& line : listed) expected += line + "\n";
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_NE(expected.find("Total deviation:\t "), std::string::npos);  // tabs kept
  auto asked = headless::TakeSaveDialogRequests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].request.defaultExtension, "rsl");
  EXPECT_EQ(asked[0].request.defaultName, "Result1");
  EXPECT_EQ(asked[0].request.filter, "Result Files (*.rsl))|*.rsl|");
}

TEST_F(AnalysisHandlers, ReplacingAFileAsksAndARefusalKeepsIt) {
  const std::string path = Path("kept.rsl");
  {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("old\n", f);
    std::fclose(f);
  }
  std::vector<headless::SaveDialogRecord> asked;
  WithDialog(false, [&](HeadlessWindow& w) {
    Answer(path, false);
    w.Command(ID_FILE_SAVE_REPORT);
    asked = headless::TakeSaveDialogRequests();
  });
  EXPECT_EQ(ReadFile(path), "old\n");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].replaceAsked);
}

TEST_F(AnalysisHandlers, TraceAppendsTheWritersLinesEachTime) {
  std::vector<std::string> lines;
  std::vector<std::string> expected;
  WithDialog(true, [&](HeadlessWindow& w) {
    MeshView mesh;
    ASSERT_TRUE(SelectRunMesh(&owned_.run, &mesh));
    expected = QualityTraceLines(TraceQuality(mesh));
    const std::size_t before = w.Lines(IDC_REPORT_LIST).size();
    w.Click(IDC_TRACE_QUALITY);
    w.Click(IDC_TRACE_QUALITY);
    lines = w.Lines(IDC_REPORT_LIST);
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(w.Text(IDC_STATUS), "Done.");
  });
  ASSERT_EQ(expected.size(), 4u);
  std::vector<std::string> twice = expected;
  twice.insert(twice.end(), expected.begin(), expected.end());
  EXPECT_EQ(lines, twice);
}

TEST_F(AnalysisHandlers, TraceOfAMethodThatNeverRanAddsNothing) {
  std::vector<std::string> before, after;
  std::string status;
  WithDialog(true, [&](HeadlessWindow& w) {
    // The run's block now names method 3, whose record was never made.
    ASSERT_EQ(owned_.run.mesh, nullptr);
    owned_.run.params->method = 3;
    before = w.Lines(IDC_REPORT_LIST);
    w.Click(IDC_TRACE_QUALITY);
    after = w.Lines(IDC_REPORT_LIST);
    status = w.Text(IDC_STATUS);
  });
  EXPECT_EQ(after, before);
  EXPECT_EQ(status, "Tracing quality...");
}

TEST_F(AnalysisHandlers, HistogramCountsLikeTheAnalysisAndSavesItsFile) {
  const std::string path = Path("Histogram01.hist");
  const std::string direct = Path("direct.hist");
  std::vector<std::int32_t> counts, expected;
  std::vector<std::string> tail;
  WithDialog(true, [&](HeadlessWindow& w) {
    MeshView mesh;
    ASSERT_TRUE(SelectRunMesh(&owned_.run, &mesh));
    AngleHistogram* own = MakeAngleHistogram(36);
    CountTriangleAngles(mesh, own);
    expected.assign(own->counts, own->counts + own->binCount);
    ASSERT_EQ(WriteHistogramFile(direct.c_str(), *own), kSaveDone);
    ReleaseAngleHistogram(own);

    w.Type(IDC_ANGLE_DIVISIONS, "36");
    w.Click(IDC_CREATE_HISTOGRAM);
    ASSERT_NE(dialog_.m_histogram, nullptr);
    counts.assign(dialog_.m_histogram->counts,
                  dialog_.m_histogram->counts + dialog_.m_histogram->binCount);
    Answer(path);
    w.Command(ID_FILE_SAVE_HISTOGRAM);
    std::vector<std::string> lines = w.Lines(IDC_REPORT_LIST);
    tail.assign(lines.end() - 2, lines.end());
  });
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(dialog_.m_histogramReady, 1);
  EXPECT_EQ(tail, (std::vector<std::string>{"Histogram generated.", "Histogram saved."}));
  EXPECT_EQ(ReadFile(path), ReadFile(direct));
  auto asked = headless::TakeSaveDialogRequests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].request.defaultExtension, "hist");
  EXPECT_EQ(asked[0].request.defaultName, "Histogram01");
  EXPECT_EQ(asked[0].request.filter, "Histogram Files (*.hist))|*.hist|");
}

TEST_F(AnalysisHandlers, RejectedDivisionCountMakesNoHistogram) {
  for (const char* text : {"0", "181", "x"}) {
    SCOPED_TRACE(text);
    OwnedRun owned;
    owned.block.function = Sphere;
    owned.block.cubeCount = 12;
    MainDialog dialog;
    AngleHistogram* first = nullptr;
    std::vector<std::string> before, after;
    std::vector<ShownMessageBox> boxes;
    Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
      w.Click(IDC_START);
      FinishRun(w, dialog);
      w.Click(IDC_CREATE_HISTOGRAM);  // 18 bins
      first = dialog.m_histogram;
      before = w.Lines(IDC_REPORT_LIST);
      TakeShownMessageBoxes();
      w.Type(IDC_ANGLE_DIVISIONS, text);
      w.Click(IDC_CREATE_HISTOGRAM);
      boxes = TakeShownMessageBoxes();
      after = w.Lines(IDC_REPORT_LIST);
      w.Type(IDC_ANGLE_DIVISIONS, "18");
      w.Click(IDC_CANCEL);
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style, kMessageBoxIconExclamation);  // the exchange's own message
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dialog.m_histogram, first);  // the earlier histogram stays
    EXPECT_EQ(dialog.m_histogram->binCount, 18);
    EXPECT_EQ(dialog.m_histogramReady, 1);
    EXPECT_EQ(after, before);
    owned.run.params = &owned.block;
  }
}

// A run that made no mesh is no result: each operation on the mesh shows its
// message, adds no line and writes nothing; the report itself can be saved.
struct NoMeshRun {
  const char* what;
  int method;
  ImplicitFunction function;
  bool meshFirst;          // a run with a mesh comes before it
  std::size_t memoryRoom;  // memory the run may take (0: no limit)
};
void PrintTo(const NoMeshRun& c, std::ostream* os) { *os << c.what; }

class AfterARunWithoutAMesh : public AnalysisHandlers,
                              public ::testing::WithParamInterface<NoMeshRun> {};

TEST_P(AfterARunWithoutAMesh, EachOperationSaysNoDataAndAddsNoLine) {
  const NoMeshRun& c = GetParam();
  std::vector<std::string> before, after, reportLines;
  std::int32_t flagBefore = -1;
  Show(dialog_, &owned_.run, 1, [&](HeadlessWindow& w) {
    if (c.meshFirst) {
      w.Click(IDC_START);
      FinishRun(w, dialog_);
      flagBefore = dialog_.m_resultFlag;
    }
    owned_.run.params->function = c.function;  // the next Start carries it over
    w.Click(IDC_METHOD_RANDOM + c.method);
    if (c.memoryRoom != 0) SetMemLimitForTesting(MemBytesInUse() + c.memoryRoom);
    w.Click(IDC_START);
    FinishRun(w, dialog_);
    SetMemLimitForTesting(0);
    TakeShownMessageBoxes();
    before = w.Lines(IDC_REPORT_LIST);
    ExpectEachOperationWarns(w, Path("never"));
    after = w.Lines(IDC_REPORT_LIST);
    // The report of the run is still worth keeping.
    Answer(Path("Result1.rsl"));
    w.Command(ID_FILE_SAVE_REPORT);
    reportLines = w.Lines(IDC_REPORT_LIST);
    w.Click(IDC_CANCEL);
  });
  SetMemLimitForTesting(0);
  if (c.meshFirst) {
    EXPECT_EQ(flagBefore, 1);
  }
  EXPECT_EQ(dialog_.m_resultFlag, 0);
  EXPECT_EQ(after, before);
  EXPECT_EQ(ReadFile(Path("never")), "");
  EXPECT_EQ(dialog_.m_histogram, nullptr);
  EXPECT_EQ(dialog_.m_histogramReady, 0);
  ASSERT_FALSE(reportLines.empty());
  EXPECT_EQ(reportLines.back(), "Results saved.");
  std::string saved;
  for (std::size_t i = 0; i + 1 < reportLines.size(); ++i) saved += reportLines[i] + "\n";
  EXPECT_EQ(ReadFile(Path("Result1.rsl")), saved);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AfterARunWithoutAMesh,
    ::testing::Values(
        // No grid edge crossed: a finished run with no triangle.
        NoMeshRun{"exhaustive without a surface", 2, Nowhere, false, 0},
        NoMeshRun{"exhaustive without a surface after a mesh", 2, Nowhere, true, 0},
        // The start search fails: the run removes its record.
        NoMeshRun{"random search without a start after a mesh", 0, Nowhere, true, 0},
        // Memory runs out in the set-up.
        NoMeshRun{"numeric method out of memory after a mesh", 1, Sphere, true, 4096},
        NoMeshRun{"marching triangles out of memory", 3, Sphere, false, 4096}),
    [](const ::testing::TestParamInfo<NoMeshRun>& param) {
      std::string name;
      for (const char* p = param.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

}  // namespace
}  // namespace iw::test

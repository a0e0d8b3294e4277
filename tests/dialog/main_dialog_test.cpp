// The main dialog's parameters: initialization from a block, the method buttons,
// the area buttons, the range checks with their messages, the controls of the
// two modes, painting, and OK / cancel.
#include <cstring>

#include "dialog_fixture.h"
#include "platform/window.h"

namespace iw::test {
namespace {

using headless::HeadlessWindow;

// Every edit with the text it shows.
std::vector<std::pair<int, std::string>> EditTexts(const HeadlessWindow& w) {
  // The expected tables below list the edits in this same order, and vectors compare by position,
  // so a new or moved id means changing each table.
  std::vector<std::pair<int, std::string>> texts;
  for (int id : {IDC_BOUNDS, IDC_X_MIN, IDC_X_MAX, IDC_Y_MIN, IDC_Y_MAX, IDC_Z_MIN, IDC_Z_MAX,
                 IDC_THREADS, IDC_CUBE_COUNT, IDC_ANGLE_DIVISIONS})
    texts.emplace_back(id, w.Text(id));
  return texts;
}

using Texts = std::vector<std::pair<int, std::string>>;

TEST_F(DialogTest, OpenedWithoutBlockShowsDefaultsAndExhaustiveSearch) {
  RunState state;  // no block at all
  MainDialog dialog;
  Texts texts;
  std::vector<std::string> lines;
  // These start as the opposite of what is expected, and the numbers below start at values no
  // check accepts, so a script that never ran fails the test instead of passing it.
  bool bounds = true, threads = false, check = false;
  int checked = 0, low = -1, high = -1, pos = -1;
  const int result = Show(dialog, &state, 1, [&](HeadlessWindow& w) {
    texts = EditTexts(w);
    lines = w.Lines(IDC_REPORT_LIST);
    bounds = w.Enabled(IDC_BOUNDS);
    threads = w.Enabled(IDC_THREADS);
    check = w.Checked(IDC_RUN_WITH_DIALOG);
    // Gives the id of the checked button between the two ids, or 0 when none is checked, so the
    // four method ids must stay consecutive.
    checked = dialog.GetCheckedRadioButton(IDC_METHOD_RANDOM, IDC_METHOD_MARCHING);
    low = w.ProgressLow(IDC_PROGRESS);
    high = w.ProgressHigh(IDC_PROGRESS);
    pos = w.ProgressPos(IDC_PROGRESS);
    w.Click(IDC_CANCEL);
  });
  EXPECT_EQ(result, kIdCancel);
  EXPECT_EQ(texts, (Texts{{IDC_BOUNDS, "1000"},
                          {IDC_X_MIN, "-4"},
                          {IDC_X_MAX, "4"},
                          {IDC_Y_MIN, "-4"},
                          {IDC_Y_MAX, "4"},
                          {IDC_Z_MIN, "-4"},
                          {IDC_Z_MAX, "4"},
                          {IDC_THREADS, "1"},
                          {IDC_CUBE_COUNT, "160"},
                          {IDC_ANGLE_DIVISIONS, "18"}}));
  EXPECT_EQ(lines, std::vector<std::string>{"Report:"});
  EXPECT_EQ(checked, IDC_METHOD_EXHAUSTIVE);
  EXPECT_FALSE(bounds);
  EXPECT_TRUE(threads);
  EXPECT_TRUE(check);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 100);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(state.params, nullptr);  // cancel makes no block
}

// One method number and the controls it should bring up. The two enabled flags count only when
// checkedButton is not 0.
struct MethodCase {
  std::int32_t method;
  int checkedButton;  // 0: none
  bool boundsEnabled;
  bool threadsEnabled;
};

class OpenedWithBlock : public DialogTest, public ::testing::WithParamInterface<MethodCase> {};

TEST_P(OpenedWithBlock, ShowsItsValuesAndItsMethod) {
  const MethodCase c = GetParam();
  OwnedRun owned;
  ParamBlock& b = owned.block;
  b.method = c.method;
  b.bounds = 321;
  b.threads = 7;
  b.cubeCount = 48;
  b.runWithDialog = 0;
  // The bounds cover the forms a number may take in an edit: a fraction, a whole number without a
  // decimal point, zero, and 1e-7, which shows with an exponent as 1e-07.
  b.xMin = -0.25;
  b.xMax = 1.5;
  b.yMin = -3;
  b.yMax = 12;
  b.zMin = 0;
  b.zMax = 1e-7;
  b.angleDivisions = 90;
  MainDialog dialog;
  Texts texts;
  int checked = -1;
  // check starts as true because runWithDialog is 0, so the script has to clear it.
  bool bounds = false, threads = false, check = true;
  Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    texts = EditTexts(w);
    checked = dialog.GetCheckedRadioButton(IDC_METHOD_RANDOM, IDC_METHOD_MARCHING);
    bounds = w.Enabled(IDC_BOUNDS);
    threads = w.Enabled(IDC_THREADS);
    check = w.Checked(IDC_RUN_WITH_DIALOG);
    w.Click(IDC_CANCEL);
  });
  EXPECT_EQ(texts, (Texts{{IDC_BOUNDS, "321"},
                          {IDC_X_MIN, "-0.25"},
                          {IDC_X_MAX, "1.5"},
                          {IDC_Y_MIN, "-3"},
                          {IDC_Y_MAX, "12"},
                          {IDC_Z_MIN, "0"},
                          {IDC_Z_MAX, "1e-07"},
                          {IDC_THREADS, "7"},
                          {IDC_CUBE_COUNT, "48"},
                          {IDC_ANGLE_DIVISIONS, "90"}}));
  EXPECT_EQ(checked, c.checkedButton);
  EXPECT_FALSE(check);
  // With no button checked the state of the two edits is left open, so the false values in those
  // rows of the table are not compared.
  if (c.checkedButton != 0) {
    EXPECT_EQ(bounds, c.boundsEnabled);
    EXPECT_EQ(threads, c.threadsEnabled);
  }
}

// Methods 0 to 3 each have a button; 4 and -1 lie just outside on either side and must leave all
// of them unchecked. Random and numeric search use the bounds, exhaustive search the threads,
// marching neither.
INSTANTIATE_TEST_SUITE_P(Methods, OpenedWithBlock,
                         ::testing::Values(MethodCase{0, IDC_METHOD_RANDOM, true, false},
                                           MethodCase{1, IDC_METHOD_NUMERIC, true, false},
                                           MethodCase{2, IDC_METHOD_EXHAUSTIVE, false, true},
                                           MethodCase{3, IDC_METHOD_MARCHING, false, false},
                                           MethodCase{4, 0, false, false},
                                           MethodCase{-1, 0, false, false}));

TEST_F(DialogTest, MethodButtonsEnableBoundsAndThreads) {
  OwnedRun owned;
  MainDialog dialog;
  std::vector<std::string> seen;
  Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    // The order makes each click change something: bounds go on, off, on, off, and threads come on
    // with the last click. A handler that forgot to disable an edit would show up in the next
    // entry.
    for (int button :
         {IDC_METHOD_RANDOM, IDC_METHOD_MARCHING, IDC_METHOD_NUMERIC, IDC_METHOD_EXHAUSTIVE}) {
      ASSERT_TRUE(w.Click(button));
      // An entry reads like "1040 B- checked": button id, B if bounds are enabled, T if threads
      // are, and whether the click moved the check mark. The expected list spells the ids out as
      // numbers, so renumbering the buttons in resource.h breaks it.
      seen.push_back(std::to_string(button) + (w.Enabled(IDC_BOUNDS) ? " B" : " -") +
                     (w.Enabled(IDC_THREADS) ? "T" : "-") +
                     (dialog.GetCheckedRadioButton(IDC_METHOD_RANDOM, IDC_METHOD_MARCHING) == button
                          ? " checked"
                          : " unchecked"));
    }
    w.Click(IDC_CANCEL);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"1040 B- checked", "1043 -- checked", "1041 B- checked",
                                            "1042 -T checked"}));
}

TEST_F(DialogTest, PlusDoublesAboutTheOriginAndMinusHalves) {
  OwnedRun owned;
  owned.block.xMin = -1;
  owned.block.xMax = 3;  // not centred: the box grows about the origin
  MainDialog dialog;
  Texts grown, shrunk;
  Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    // x goes from -1..3 to -2..6; doubling about the centre 1 would give -3..5 instead. The two
    // halvings then lead through -1..3 to -0.5..1.5, and y and z go from 4 to 8 and down to 2. The
    // counts must not change.
    w.Click(IDC_AREA_GROW);
    grown = EditTexts(w);
    w.Click(IDC_AREA_SHRINK);
    w.Click(IDC_AREA_SHRINK);
    shrunk = EditTexts(w);
    w.Click(IDC_CANCEL);
  });
  EXPECT_EQ(grown, (Texts{{IDC_BOUNDS, "1000"},
                          {IDC_X_MIN, "-2"},
                          {IDC_X_MAX, "6"},
                          {IDC_Y_MIN, "-8"},
                          {IDC_Y_MAX, "8"},
                          {IDC_Z_MIN, "-8"},
                          {IDC_Z_MAX, "8"},
                          {IDC_THREADS, "1"},
                          {IDC_CUBE_COUNT, "160"},
                          {IDC_ANGLE_DIVISIONS, "18"}}));
  EXPECT_EQ(shrunk, (Texts{{IDC_BOUNDS, "1000"},
                           {IDC_X_MIN, "-0.5"},
                           {IDC_X_MAX, "1.5"},
                           {IDC_Y_MIN, "-2"},
                           {IDC_Y_MAX, "2"},
                           {IDC_Z_MIN, "-2"},
                           {IDC_Z_MAX, "2"},
                           {IDC_THREADS, "1"},
                           {IDC_CUBE_COUNT, "160"},
                           {IDC_ANGLE_DIVISIONS, "18"}}));
  EXPECT_EQ(owned.run.params, &owned.block);  // nothing leaves the dialog before OK
  EXPECT_EQ(owned.block.xMin, -1);
}

// One bad text for one edit. changeChecks tells the edits that complain as soon as their text
// changes from those that wait for OK or Start, which are the angle divisions and the area bounds.
struct RangeCase {
  int method;  // button to pick first, so the edit is enabled
  int control;
  const char* text;
  const char* message;
  bool changeChecks;  // the edit's own change runs the exchange
};

class RangeCheck : public DialogTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeCheck, MessageFocusAndNothingCollected) {
  const RangeCase c = GetParam();
  OwnedRun owned;
  owned.block.function = Sphere;
  MainDialog dialog;
  std::vector<ShownMessageBox> onType, onOk, onStart;
  // Nonzero only if the script reads it; running likewise starts as true so that the script must
  // clear it.
  int focus = 0;
  bool running = true;
  const int result = Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    // Bounds are enabled only for random and numeric search and threads only for exhaustive
    // search, so the button comes before the typing.
    ASSERT_TRUE(w.Click(c.method));
    ASSERT_TRUE(w.Type(c.control, c.text));
    // Taking the boxes empties the log, so the messages of typing, OK and Start are counted apart;
    // each step must give one message, not a pile of them.
    onType = TakeShownMessageBoxes();
    w.Click(IDC_OK);
    onOk = TakeShownMessageBoxes();
    focus = w.FocusedId();
    w.Click(IDC_START);
    onStart = TakeShownMessageBoxes();
    running = dialog.RunInProgress();
    // OK was refused, so the dialog must still be open here. A failed ASSERT leaves only the
    // script, and the checks after Show still run.
    ASSERT_FALSE(w.Ended());
    ASSERT_TRUE(w.Type(c.control, "10"));  // in every range
    // Drops whatever the correction may have shown, so nothing is left in the log when the dialog
    // is cancelled.
    TakeShownMessageBoxes();
    w.Click(IDC_CANCEL);
  });
  EXPECT_EQ(result, kIdCancel);
  const std::vector<std::string> one{c.message};
  EXPECT_EQ(BoxTexts(onType), c.changeChecks ? one : std::vector<std::string>{});
  EXPECT_EQ(BoxTexts(onOk), one);
  EXPECT_EQ(BoxTexts(onStart), one);
  // Guards the index in the next line, since the EXPECT checks above let the test go on with an
  // empty list.
  ASSERT_EQ(onOk.size(), 1u);
  EXPECT_EQ(onOk[0].style, kMessageBoxIconExclamation);
  EXPECT_EQ(focus, c.control);
  EXPECT_FALSE(running);
  EXPECT_EQ(owned.run.params, &owned.block);  // no block was made
  EXPECT_TRUE(dialog.MadeBlocks().empty());
}

// The numeric rows sit one step outside each limit, such as 0 and 101 for 1 to 100. Others fail
// before any range is looked at and have their own messages: -20 is negative, 1e3 is not taken as
// an integer although 1000 would be in range, a comma is no decimal point, and an empty edit is no
// number.
INSTANTIATE_TEST_SUITE_P(
    Fields, RangeCheck,
    ::testing::Values(
        RangeCase{IDC_METHOD_EXHAUSTIVE, IDC_THREADS, "0",
                  "Please enter an integer between 1 and 100.", true},
        RangeCase{IDC_METHOD_EXHAUSTIVE, IDC_THREADS, "101",
                  "Please enter an integer between 1 and 100.", true},
        RangeCase{IDC_METHOD_EXHAUSTIVE, IDC_CUBE_COUNT, "9",
                  "Please enter an integer between 10 and 10000.", true},
        RangeCase{IDC_METHOD_EXHAUSTIVE, IDC_CUBE_COUNT, "10001",
                  "Please enter an integer between 10 and 10000.", true},
        RangeCase{IDC_METHOD_EXHAUSTIVE, IDC_CUBE_COUNT, "-20",
                  "Please enter a whole number that is not negative.", true},
        RangeCase{IDC_METHOD_RANDOM, IDC_BOUNDS, "9",
                  "Please enter an integer between 10 and 10000.", true},
        RangeCase{IDC_METHOD_RANDOM, IDC_BOUNDS, "1e3", "Please enter an integer.", true},
        RangeCase{IDC_METHOD_EXHAUSTIVE, IDC_ANGLE_DIVISIONS, "0",
                  "Please enter an integer between 1 and 180.", false},
        RangeCase{IDC_METHOD_EXHAUSTIVE, IDC_ANGLE_DIVISIONS, "181",
                  "Please enter an integer between 1 and 180.", false},
        RangeCase{IDC_METHOD_EXHAUSTIVE, IDC_X_MIN, "4,5", "Please enter a number.", false},
        RangeCase{IDC_METHOD_EXHAUSTIVE, IDC_Z_MAX, "", "Please enter a number.", false}));

TEST_F(DialogTest, EditsAcceptBlanksSignsAndExponents) {
  OwnedRun owned;
  MainDialog dialog;
  int result = 0;
  result = Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    // Reads as -15: blanks on both sides, a sign and an exponent are accepted in an area bound.
    w.Type(IDC_X_MIN, " -1.5e1 ");
    w.Type(IDC_X_MAX, "+.5");
    // 10000 cubes and 100 threads are the upper limits themselves, so this also shows that the
    // ranges include their ends.
    w.Type(IDC_CUBE_COUNT, " 10000");
    w.Type(IDC_THREADS, "+100 ");
    w.Click(IDC_OK);
  });
  ASSERT_EQ(result, kIdOk);
  EXPECT_TRUE(TakeShownMessageBoxes().empty());
  // After OK the run state points at the block made by the dialog, so these reads need the dialog
  // to be still alive.
  EXPECT_EQ(owned.run.params->xMin, -15.0);
  EXPECT_EQ(owned.run.params->xMax, 0.5);
  EXPECT_EQ(owned.run.params->cubeCount, 10000u);
  EXPECT_EQ(owned.run.params->threads, 100);
}

// The enabled state of everything SetIdleControls touches, in one string.
std::string IdleState(const HeadlessWindow& w) {
  std::string s;
  for (int command : {ID_FILE_EXIT, ID_ACTIONS_START, ID_FILE_SAVE_TRIANGLES,
                      ID_FILE_SAVE_HISTOGRAM, ID_FILE_SAVE_REPORT, ID_HELP_ABOUT})
    s += w.MenuEnabled(command) ? 'M' : 'm';
  s += ' ';
  for (int id : {IDC_START, IDC_CREATE_HISTOGRAM, IDC_TRACE_QUALITY, IDC_STOP, IDC_OK, IDC_CANCEL})
    s += w.Enabled(id) ? 'B' : 'b';
  return s;
}

TEST_F(DialogTest, ModesDecideWhatCanBeUsed) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    OwnedRun owned;
    owned.block.function = Sphere;
    MainDialog dialog;
    std::string state;
    // Both start as true, so in setup mode the script has to prove that the commands were refused.
    // In run mode they are neither set nor checked.
    bool started = true, saved = true;
    Show(dialog, &owned.run, mode, [&](HeadlessWindow& w) {
      state = IdleState(w);
      if (mode == 0) {
        // Click and Command return false when the control is disabled; with || one accepted way is
        // enough to fail the test.
        started = w.Click(IDC_START) || w.Command(ID_ACTIONS_START);
        saved = w.Command(ID_FILE_SAVE_TRIANGLES) || w.Command(ID_FILE_SAVE_REPORT) ||
                w.Command(ID_FILE_SAVE_HISTOGRAM);
      }
      w.Click(IDC_CANCEL);
    });
    // Exit, Start, Save Triangles, Save Histogram, Save Report, About; then
    // Start, Create histogram, Trace, Stop, OK, Cancel.
    EXPECT_EQ(state, mode == 0 ? "MmmmmM bbbbBB" : "MMMMMM BBBbBB");
    if (mode == 0) {
      EXPECT_FALSE(started);
      EXPECT_FALSE(saved);
    }
  }
}

TEST_F(DialogTest, RunningControlsAndBackToIdle) {
  OwnedRun owned;
  MainDialog dialog;
  std::string running, idle;
  Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    // Called directly, without a run, so the state cannot change under the test through a run that
    // ends early.
    dialog.SetRunningControls();
    running = IdleState(w);
    // Cancel is disabled while the running controls are set, so the dialog must go back to idle
    // before the click below can end it.
    dialog.SetIdleControls();
    idle = IdleState(w);
    w.Click(IDC_CANCEL);
  });
  // Save Report keeps its state during a run; About stays.
  EXPECT_EQ(running, "mmmmMM bbbBbb");
  EXPECT_EQ(idle, "MMMMMM BBBbBB");
}

TEST_F(DialogTest, OkCollectsANewBlockWithTheOldFunction) {
  OwnedRun owned;
  owned.block.function = Sphere;
  owned.block.resultReady = 1;
  owned.block.method = 1;
  // Copied before the dialog opens, and used both as the base of the expected new block and as
  // proof that the old one was not written to.
  const ParamBlock before = owned.block;
  MainDialog dialog;
  const int result = Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    w.Type(IDC_ANGLE_DIVISIONS, "36");
    w.PressEnter();
  });
  ASSERT_EQ(result, kIdOk);
  ASSERT_NE(owned.run.params, &owned.block);
  // Exactly one block was made, the dialog keeps it in its list, and the run state now points at
  // it.
  ASSERT_EQ(dialog.MadeBlocks(), std::vector<ParamBlock*>{owned.run.params});
  ParamBlock expected = before;
  // The old result does not belong to the new parameters, so the mark is cleared although the old
  // block had it set.
  expected.resultReady = 0;
  expected.angleDivisions = 36;
  EXPECT_EQ(std::memcmp(owned.run.params, &expected, sizeof expected), 0);
  EXPECT_EQ(std::memcmp(&owned.block, &before, sizeof before), 0);  // the old block is kept
  EXPECT_EQ(dialog.m_methodText, "Numeric search");
  // Sphere is defined in the tests and not in the module, so the report can give it no name of its
  // own.
  EXPECT_EQ(dialog.m_functionText, "Other module's function");
  owned.run.params = &owned.block;  // the dialog's block goes with the dialog
}

TEST_F(DialogTest, EachMethodButtonCollectsItsMethodAndReportName) {
  // The expected text joins the number stored in the block with the name used in the report, so a
  // button that got only one of the two right still fails.
  const std::vector<std::pair<int, std::string>> cases = {
      {IDC_METHOD_RANDOM, "0 Random search"},
      {IDC_METHOD_NUMERIC, "1 Numeric search"},
      {IDC_METHOD_EXHAUSTIVE, "2 Exhaustive search"},
      {IDC_METHOD_MARCHING, "3 Marching triangle"}};
  for (const auto& [button, expected] : cases) {
    SCOPED_TRACE(button);
    OwnedRun owned;
    MainDialog dialog;
    ASSERT_EQ(Show(dialog, &owned.run, 1,
                   [&](HeadlessWindow& w) {
                     w.Click(button);
                     w.Click(IDC_OK);
                   }),
              kIdOk);
    EXPECT_EQ(std::to_string(owned.run.params->method) + " " + dialog.m_methodText, expected);
    // Locals are destroyed in reverse order, the dialog before owned, and the destructor of
    // OwnedRun still works on run; it must not be left with a pointer to the dialog's block.
    owned.run.params = &owned.block;
  }
}

TEST_F(DialogTest, NoMethodCheckedCollectsExhaustiveSearch) {
  OwnedRun owned;
  // No button stands for 9, so none is checked when the dialog opens. OK then stores 2 and does
  // not hand the 9 on.
  owned.block.method = 9;
  MainDialog dialog;
  ASSERT_EQ(Show(dialog, &owned.run, 1, [](HeadlessWindow& w) { w.Click(IDC_OK); }), kIdOk);
  EXPECT_EQ(owned.run.params->method, 2);
  EXPECT_EQ(dialog.m_methodText, "Exhaustive search");
  owned.run.params = &owned.block;
}

TEST_F(DialogTest, EveryWayOfCancellingResetsTheResults) {
  using Way = std::function<void(HeadlessWindow&)>;
  const std::vector<std::pair<const char*, Way>> ways = {
      {"Cancel", [](HeadlessWindow& w) { w.Click(IDC_CANCEL); }},
      {"Exit", [](HeadlessWindow& w) { w.Command(ID_FILE_EXIT); }},
      {"Esc", [](HeadlessWindow& w) { w.PressEscape(); }},
      {"close box", [](HeadlessWindow& w) { w.CloseBox(); }},
  };
  for (const auto& [name, way] : ways) {
    SCOPED_TRACE(name);
    OwnedRun owned;
    owned.block.function = Sphere;
    owned.block.cubeCount = 12;
    MainDialog dialog;
    std::int32_t trianglesBefore = 0;
    const int result = Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
      // Start takes its parameters from the edits, as OK does.
      w.Type(IDC_CUBE_COUNT, "12");
      w.Click(IDC_START);
      FinishRun(w, dialog);
      // Read before the cancel, which sets the count to 0. The check that it was above 0 gives the
      // zeros afterwards their meaning.
      trianglesBefore = owned.run.cube ? owned.run.cube->triangleCount : 0;
      way(w);
    });
    EXPECT_EQ(result, kIdCancel);
    EXPECT_GT(trianglesBefore, 0);
    // Cancelling empties the record but does not delete it; OwnedRun does that at the end of each
    // pass.
    ASSERT_NE(owned.run.cube, nullptr);
    EXPECT_EQ(owned.run.cube->triangleCount, 0);
    EXPECT_EQ(owned.run.cube->vertexCount, 0);
    owned.run.params = &owned.block;
  }
}

TEST_F(DialogTest, PaintDrawsTheIconCentredWhenMinimized) {
  OwnedRun owned;
  MainDialog dialog;
  std::vector<std::string> minimized, normal;
  IconHandle big = nullptr, small = nullptr, drag = nullptr;
  Show(dialog, &owned.run, 1, [&](HeadlessWindow& w) {
    w.SetMinimized(true);
    w.Paint();
    minimized = w.PaintLog();
    w.SetMinimized(false);
    // The second log holds only the entries of the second paint, and a window that is not
    // minimized leaves the drawing to the default.
    w.Paint();
    normal = w.PaintLog();
    big = w.Icon(true);
    small = w.Icon(false);
    drag = w.QueryDragIcon();
    w.Click(IDC_CANCEL);
  });
  // Client 565 x 399 pixels, icon 32 x 32: ((565 - 32 + 1) / 2, (399 - 32 + 1) / 2).
  EXPECT_EQ(minimized,
            (std::vector<std::string>{"begin", "erase icon background", "icon 267 184", "end"}));
  EXPECT_EQ(normal, std::vector<std::string>{"default"});
  // Without this check the comparisons after it would also pass if every handle were null. The
  // large icon, the small icon and the drag icon must be one and the same handle.
  EXPECT_NE(big, nullptr);
  EXPECT_EQ(big, LoadModuleIcon(IDI_ISOWEAVER));
  EXPECT_EQ(small, big);
  EXPECT_EQ(drag, big);
}

}  // namespace
}  // namespace iw::test

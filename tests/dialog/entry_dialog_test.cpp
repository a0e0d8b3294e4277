// The two entries that show windows, driven on the headless backend: the setup
// entry's OK and cancel, the run entry's modal results, and the Info and About
// windows.
#include <cstring>

#include "cubes/exhaustive_search.h"
#include "dialog_fixture.h"
#include "isoweaver.h"
#include "marching/mt_worker.h"

namespace iw::test {
namespace {

using headless::HeadlessWindow;

// The cast is unchecked, so w must be the window of a MainDialog; scripts pass the window they are
// run with, not an Info or About window.
MainDialog& MainOf(HeadlessWindow& w) { return static_cast<MainDialog&>(w.dialog()); }

// Plays the host of the two entries. A test queues a modal script, calls the entry, and the script
// drives the dialog to its end inside that call; the counts that come back are then compared with
// those of a direct run on the same sphere.
class EntryTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    SetDefaultParams(&params_);
    params_.cubeCount = 20;
    // setup_ points at params_ and does not copy it, so a test may still change params_ before the
    // call and the entry sees the change.
    setup_ = SetupData{&params_, static_cast<std::int32_t>(sizeof(ParamBlock))};
    item_ =
        DataItem{ISOWEAVER_TYPE_IMPLICIT_FUNCTION, reinterpret_cast<void*>(&Sphere), 0, 0, 0, 7};
    input_ = DataList{1, &item_};
  }
  // The script has to be queued before the call, because the dialog is shown and ended inside it.
  // The caller releases a returned list through _FREE_DATA.
  DataList* Run(const headless::ModalScript& script) {
    headless::PushModalScript(script);
    return ISOWEAVER_ENTRY(_MAIN_MODULE_FUNC)(&setup_, &input_, nullptr);
  }
  static std::pair<std::int32_t, std::int32_t> NetCounts(const DataList* out) {
    EXPECT_NE(out, nullptr);
    // EXPECT_NE does not stop the function, so null needs its own exit; -1 can match no real
    // count.
    if (out == nullptr) return {-1, -1};
    EXPECT_EQ(out->count, 1);
    EXPECT_EQ(out->items[0].typeCode, ISOWEAVER_TYPE_TRIANGLE_NET);
    const auto* net = static_cast<const TriangleNet*>(out->items[0].data);
    return {net->triangleCount, net->vertexCount};
  }
  // Triangles and vertices of a synchronous run of method on the sphere.
  static std::pair<std::int32_t, std::int32_t> DirectCounts(std::int32_t method,
                                                            std::uint32_t cubeCount) {
    OwnedRun owned;
    owned.block.function = Sphere;
    owned.block.method = method;
    owned.block.cubeCount = cubeCount;
    // Only methods 2 and 3 start a run here; another number leaves both records unset and gives
    // {-1, -1}.
    if (method == 2) StartExhaustiveSearch(&owned.run, nullptr, nullptr);
    if (method == 3) StartMarchingTriangles(&owned.run, nullptr, nullptr);
    std::int32_t t = -1, v = -1;
    if (owned.run.cube) {
      t = owned.run.cube->triangleCount;
      v = owned.run.cube->vertexCount;
    } else if (owned.run.mesh) {
      t = owned.run.mesh->triangleCount;
      v = owned.run.mesh->vertexCount;
    }
    // The counts are copied out before owned is destroyed, which releases the records they came
    // from.
    return {t, v};
  }

  ParamBlock params_{};
  SetupData setup_{};
  DataItem item_{};
  DataList input_{};
};

TEST_F(EntryTest, SetupOkWithoutPreviousGivesTheDefaults) {
  std::string state;
  headless::PushModalScript([&](HeadlessWindow& w) {
    // A capital letter means enabled: "str" says that Start, Stop and Save Report are all
    // disabled.
    state = std::string(w.Enabled(IDC_START) ? "S" : "s") + (w.Enabled(IDC_STOP) ? "T" : "t") +
            (w.MenuEnabled(ID_FILE_SAVE_REPORT) ? "R" : "r");
    w.Click(IDC_OK);
  });
  SetupData* data = ISOWEAVER_ENTRY(_SETUP_FUNC)(nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(state, "str");  // setup mode
  EXPECT_EQ(data->size, static_cast<std::int32_t>(sizeof(ParamBlock)));
  ParamBlock defaults;
  SetDefaultParams(&defaults);
  ASSERT_NE(data->params, nullptr);
  EXPECT_EQ(std::memcmp(data->params, &defaults, sizeof defaults), 0);
  EXPECT_EQ(ISOWEAVER_ENTRY(_FREE_SETUP_DATA)(data), 0);
}

TEST_F(EntryTest, SetupOkGivesANewBlockAndLeavesThePreviousAlone) {
  params_.function = Sphere;
  params_.resultReady = 1;
  params_.method = 3;
  const ParamBlock before = params_;
  headless::PushModalScript([](HeadlessWindow& w) {
    w.Type(IDC_X_MAX, "5");
    w.PressEnter();
  });
  SetupData* data = ISOWEAVER_ENTRY(_SETUP_FUNC)(&setup_);
  ASSERT_NE(data, nullptr);
  ASSERT_NE(data->params, &params_);
  // Function and method must carry over from the previous block; only the typed xMax differs, and
  // resultReady falls from 1 to 0 because the new block has no result yet.
  ParamBlock expected = before;
  expected.resultReady = 0;
  expected.xMax = 5;
  EXPECT_EQ(std::memcmp(data->params, &expected, sizeof expected), 0);
  EXPECT_EQ(std::memcmp(&params_, &before, sizeof before), 0);
  ISOWEAVER_ENTRY(_FREE_SETUP_DATA)(data);
}

TEST_F(EntryTest, SetupThatIsNotOkGivesNothingAndKeepsThePreviousBytes) {
  params_.function = Sphere;
  params_.resultReady = 1;
  const std::vector<std::pair<const char*, headless::ModalScript>> ways = {
      {"Cancel", [](HeadlessWindow& w) { w.Click(IDC_CANCEL); }},
      {"Exit", [](HeadlessWindow& w) { w.Command(ID_FILE_EXIT); }},
      {"Esc after edits",
       [](HeadlessWindow& w) {
         // 77 lies within 10 to 10000, so the edit itself raises no message and the empty box log
         // below holds for this way too.
         w.Type(IDC_CUBE_COUNT, "77");
         w.Click(IDC_AREA_GROW);
         w.PressEscape();
       }},
      {"no dialog", nullptr},
  };
  unsigned char bytes[sizeof(ParamBlock)];
  std::memcpy(bytes, &params_, sizeof bytes);
  for (const auto& [name, script] : ways) {
    SCOPED_TRACE(name);
    // The null entry queues nothing, so the dialog cannot show; the caller must get the same null
    // as after a cancel.
    if (script) headless::PushModalScript(script);
    EXPECT_EQ(ISOWEAVER_ENTRY(_SETUP_FUNC)(&setup_), nullptr);
    EXPECT_EQ(std::memcmp(bytes, &params_, sizeof bytes), 0);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
  }
}

TEST_F(EntryTest, OkWithoutStartRunsDirectlyWithTheDialogsParameters) {
  // The dialog says 16 while the host's block says 20, so matching counts show whose parameters
  // the direct run used.
  const auto expected = DirectCounts(2, 16);
  DataList* out = Run([](HeadlessWindow& w) {
    w.Type(IDC_CUBE_COUNT, "16");
    w.Click(IDC_OK);
  });
  EXPECT_EQ(NetCounts(out), expected);
  EXPECT_EQ(params_.cubeCount, 20u);  // the host's block keeps its own values
  // Neither the fixture nor this test puts Sphere into params_, so the entry must have taken it
  // from the input item.
  EXPECT_EQ(params_.function, &Sphere);
  EXPECT_EQ(item_.reservedC, 0);
  ISOWEAVER_ENTRY(_FREE_DATA)(out);
}

TEST_F(EntryTest, StartThenOkReturnsTheDialogsRunWithoutASecondOne) {
  const auto ran = DirectCounts(2, 20);
  const auto collected = DirectCounts(2, 30);
  // If 20 and 30 cubes gave equal counts, a second run on OK could not be told from the first.
  ASSERT_NE(ran, collected);
  std::pair<std::int32_t, std::int32_t> shown;
  DataList* out = Run([&](HeadlessWindow& w) {
    w.Click(IDC_START);
    // Start only sets the run going; the count fields are read once the queue has been dispatched
    // to the end of the run.
    FinishRun(w, MainOf(w));
    shown = {std::stoi(w.Text(IDC_TRIANGLE_COUNT)), std::stoi(w.Text(IDC_VERTEX_COUNT))};
    w.Type(IDC_CUBE_COUNT, "30");  // OK collects 30, but nothing runs again
    w.Click(IDC_OK);
  });
  EXPECT_EQ(NetCounts(out), ran);
  EXPECT_EQ(shown, ran);
  EXPECT_EQ(params_.resultReady, 0);  // a dialog run writes its own block
  ISOWEAVER_ENTRY(_FREE_DATA)(out);
}

TEST_F(EntryTest, OutputFollowsTheRecordThatHoldsTheMeshNotTheButton) {
  const auto marching = DirectCounts(3, 20);
  ASSERT_GT(marching.first, 0);
  DataList* out = Run([&](HeadlessWindow& w) {
    w.Click(IDC_METHOD_MARCHING);
    w.Click(IDC_START);
    FinishRun(w, MainOf(w));
    // OK now collects method 0, yet the finished triangles lie in the record of method 3, and
    // those are what the entry must return.
    w.Click(IDC_METHOD_RANDOM);
    w.Click(IDC_OK);
  });
  EXPECT_EQ(NetCounts(out), marching);
  ISOWEAVER_ENTRY(_FREE_DATA)(out);
}

TEST_F(EntryTest, CancelReturnsNothingAndSaysNothing) {
  DataList* out = Run([&](HeadlessWindow& w) {
    // A finished run is there to be returned, so the null below comes from the cancel and not from
    // a lack of triangles.
    w.Click(IDC_START);
    FinishRun(w, MainOf(w));
    w.Click(IDC_CANCEL);
  });
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(TakeShownMessageBoxes().empty());
}

TEST_F(EntryTest, InfoWindowLivesThroughTheCallUnlessTheUserClosesIt) {
  for (bool closeIt : {false, true}) {
    SCOPED_TRACE(closeIt);
    std::string text, caption;
    bool goneAfterClose = false;
    DataList* out = Run([&](HeadlessWindow& w) {
      HeadlessWindow* info = headless::FindLiveWindow(IDD_INFO_DIALOG);
      ASSERT_NE(info, nullptr);
      text = info->Text(IDC_NO_ID);
      caption = info->Caption();
      if (closeIt) {
        info->PressEscape();
        // Stays false when the window is left open, so one comparison with closeIt serves both
        // passes.
        goneAfterClose = headless::FindLiveWindow(IDD_INFO_DIALOG) == nullptr;
      }
      w.Click(IDC_OK);
    });
    EXPECT_EQ(text, "Isoweaver module is running ...");
    EXPECT_EQ(caption, "Info");
    EXPECT_EQ(goneAfterClose, closeIt);
    // Whether or not the user closed Info, no window may remain once the entry has returned.
    EXPECT_TRUE(headless::LiveWindows().empty());
    EXPECT_NE(out, nullptr);
    ISOWEAVER_ENTRY(_FREE_DATA)(out);
  }
}

TEST_F(EntryTest, EachAboutClickOpensAnAboutWindowThatClosesAlone) {
  std::vector<std::string> texts;
  std::size_t afterOne = 0, afterBoth = 0;
  DataList* out = Run([&](HeadlessWindow& w) {
    ASSERT_TRUE(w.Command(ID_HELP_ABOUT));
    // The second command is accepted while the first About is open, so these windows do not block
    // the main dialog.
    ASSERT_TRUE(w.Command(ID_HELP_ABOUT));
    std::vector<HeadlessWindow*> abouts;
    for (HeadlessWindow* live : headless::LiveWindows())
      if (live->templateId() == IDD_ABOUT_DIALOG) abouts.push_back(live);
    ASSERT_EQ(abouts.size(), 2u);
    for (HeadlessWindow* a : abouts) texts.push_back(a->Text(IDC_ABOUT_TEXT));
    // One About is closed by its button and the other by Esc; neither may take the other or the
    // main dialog with it.
    abouts[0]->Click(IDC_ABOUT_OK);
    afterOne = headless::LiveWindows().size();  // main, Info, one About
    ASSERT_EQ(headless::FindLiveWindow(IDD_ABOUT_DIALOG), abouts[1]);
    abouts[1]->PressEscape();
    afterBoth = headless::LiveWindows().size();
    w.Click(IDC_CANCEL);
  });
  EXPECT_EQ(out, nullptr);
  const std::string help = ISOWEAVER_ENTRY(_HELP_FUNC)();
  EXPECT_EQ(texts, (std::vector<std::string>{help, help}));
  EXPECT_EQ(afterOne, 3u);
  EXPECT_EQ(afterBoth, 2u);
}

TEST_F(EntryTest, DialogThatFailsToShowRunsDirectly) {
  const auto expected = DirectCounts(2, 20);
  DataList* out = ISOWEAVER_ENTRY(_MAIN_MODULE_FUNC)(&setup_, &input_, nullptr);  // no script
  EXPECT_EQ(NetCounts(out), expected);
  // Here the run works on the host's own block and marks it, unlike a run started in the dialog,
  // which leaves resultReady at 0.
  EXPECT_EQ(params_.resultReady, 1);
  ISOWEAVER_ENTRY(_FREE_DATA)(out);
}

}  // namespace
}  // namespace iw::test

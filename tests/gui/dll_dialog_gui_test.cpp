// The real Isoweaver.dll through its exported entries, its dialogs driven from
// a second thread like a user would: a run in the main dialog, the setup
// entry's OK and Cancel, the About and Info windows (with screenshots).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dialog/resource.h"
#include "isoweaver.h"
#include "tests/gui/gui_driver.h"

namespace {

using iw::gui::WaitUntil;
using iw::gui::WindowText;

// Windows gives plain dialogs and message boxes the same class, so the tests tell the main dialog,
// the Info and About windows and the message boxes apart by caption.
constexpr char kDialogClass[] = "#32770";
constexpr char kMainCaption[] = "Implicit surface isoweaver";
constexpr char kAboutCaption[] = "About Implicit surface isoweaver";

using SetupFunc = SetupData*(__stdcall*)(SetupData*);
using MainFunc = DataList*(__stdcall*)(SetupData*, DataList*, void*);
using FreeFunc = int32_t(__stdcall*)(void*);
using HelpFunc = const char*(__stdcall*)();

// Zero on the sphere of radius 2 around the origin and negative inside: (0, 0, 0) gives -4, (2, 0,
// 0) gives 0. SurfaceErrors measures against this radius.
double __stdcall Sphere(double x, double y, double z) { return x * x + y * y + z * z - 4.0; }

// The entries stay null until Dll() has looked them up, and a null left behind means the load or
// that one lookup failed.
struct Library {
  HMODULE module = nullptr;
  SetupFunc setup = nullptr;
  MainFunc run = nullptr;
  FreeFunc freeSetup = nullptr;
  FreeFunc freeData = nullptr;
  HelpFunc help = nullptr;
};

// F must match the export's real signature and calling convention, as the casts check neither. A
// name the module does not export gives null.
template <typename F>
F Entry(HMODULE module, const char* name) {
  // Through void*: FARPROC has no arguments of its own.
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The static is filled by the first call and shared by the tests after it. The module is not
// unloaded here, so the entries stay valid until the process ends.
const Library& Dll() {
  static Library lib = [] {
    Library l;
    const char* path = std::getenv("IW_GUI_DLL");
    l.module = LoadLibraryA(path != nullptr ? path : "Isoweaver.dll");
    // Leaves the entries null as well, and SetUp then reports the failed load before it looks at
    // them.
    if (l.module == nullptr) return l;
    l.setup = Entry<SetupFunc>(l.module, "Isoweaver_SETUP_FUNC");
    l.run = Entry<MainFunc>(l.module, "Isoweaver_MAIN_MODULE_FUNC");
    l.freeSetup = Entry<FreeFunc>(l.module, "Isoweaver_FREE_SETUP_DATA");
    l.freeData = Entry<FreeFunc>(l.module, "Isoweaver_FREE_DATA");
    l.help = Entry<HelpFunc>(l.module, "Isoweaver_HELP_FUNC");
    return l;
  }();
  return lib;
}

class DllDialog : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, which is why the tests call the
  // entries without checking them again.
  void SetUp() override {
    const Library& lib = Dll();
    ASSERT_NE(nullptr, lib.module) << "cannot load the library (IW_GUI_DLL)";
    ASSERT_TRUE(lib.setup && lib.run && lib.freeSetup && lib.freeData && lib.help);
  }
};

ParamBlock DefaultBlock() {
  ParamBlock b;
  // Clears padding and the fields not set below too. The setup test compares whole blocks with
  // memcmp, so a stray byte would count as a difference.
  std::memset(&b, 0, sizeof b);
  b.xMin = b.yMin = b.zMin = -4.0;
  b.xMax = b.yMax = b.zMax = 4.0;
  b.runWithDialog = 1;
  b.bounds = 1000;
  b.method = 2;
  b.cubeCount = 160;
  b.threads = 1;
  b.angleDivisions = 18;
  return b;
}

// A net's triangles as sorted corner positions, the list sorted: two runs that
// made the same surface give the same list whatever order their threads wrote.
using Corner = std::array<long long, 3>;
using Face = std::array<Corner, 3>;

// Turns a net into a form that does not depend on vertex numbering or on the order of the
// triangles, so that nets can be compared with ==.
std::vector<Face> Faces(const TriangleNet& net) {
  // Rounds to whole billionths, so 1.5 becomes 1500000000. The area reaches 4, which makes
  // 4000000000, too large for 32 bits; hence long long.
  auto key = [&](int32_t v) {
    return Corner{std::llround(net.coords[0][v] * 1e9), std::llround(net.coords[1][v] * 1e9),
                  std::llround(net.coords[2][v] * 1e9)};
  };
  std::vector<Face> faces;
  for (int32_t t = 0; t < net.triangleCount; ++t) {
    Face f{key(net.corners[0][t]), key(net.corners[1][t]), key(net.corners[2][t])};
    // Sorting the three corners also drops the winding, so two faces that differ just in
    // orientation compare equal.
    std::sort(f.begin(), f.end());
    faces.push_back(f);
  }
  std::sort(faces.begin(), faces.end());
  return faces;
}

// The largest distance of a vertex from the sphere and of a normal from length 1.
void SurfaceErrors(const TriangleNet& net, double* radial, double* normal) {
  *radial = 0.0;
  *normal = 0.0;
  // Both results are maxima over the vertices: a vertex at (0, 0, 2.0005) raises radial to 0.0005.
  // A net without vertices leaves both at 0, so callers check first that the net is not empty.
  for (int32_t v = 0; v < net.vertexCount; ++v) {
    const double r =
        std::sqrt(net.coords[0][v] * net.coords[0][v] + net.coords[1][v] * net.coords[1][v] +
                  net.coords[2][v] * net.coords[2][v]);
    const double n =
        std::sqrt(net.normals[0][v] * net.normals[0][v] + net.normals[1][v] * net.normals[1][v] +
                  net.normals[2][v] * net.normals[2][v]);
    *radial = std::max(*radial, std::fabs(r - 2.0));
    *normal = std::max(*normal, std::fabs(n - 1.0));
  }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  // compare cuts the range at the end of the text, so a text shorter than the prefix gives false
  // rather than an exception.
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Waits until the report list of the main dialog w ends with its time line, the
// last line of a run report.
void WaitForRunReport(HWND w, unsigned milliseconds) {
  // The result of the wait is dropped, so a time-out shows up in the caller's checks of the list.
  // A list that already ends with a time line passes at once, which is why the tests use this for
  // the first run of a dialog.
  WaitUntil(
      [&] {
        const auto lines = iw::gui::ListLines(w, IDC_REPORT_LIST);
        return !lines.empty() && StartsWith(lines.back(), "Time [ms]:");
      },
      milliseconds);
}

bool MenuGrayed(HWND dialog, int command) {
  // MF_BYCOMMAND searches the submenus too. For a command the menu does not have, GetMenuState
  // gives -1, whose bits include MF_GRAYED, so it reads as grayed.
  return (GetMenuState(GetMenu(dialog), static_cast<UINT>(command), MF_BYCOMMAND) & MF_GRAYED) != 0;
}

// The text of a message box (its static that holds text).
std::string MessageBoxText(HWND box) {
  std::string text;
  // A box with an icon has a further static for it, without text, so empty ones are passed over.
  // Should several hold text, the last one wins.
  for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    if (iw::gui::ClassName(c) == "Static" && !WindowText(c).empty()) text = WindowText(c);
  }
  return text;
}

// A file name in the temporary folder, of this test process alone.
std::string TempPathOf(const char* stem, const char* extension = "") {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  // GetTempPathA ends its result with a backslash, so the stem follows directly: stem
  // "iw_gui_kept_", process 1234 and ".tri" end in "iw_gui_kept_1234.tri".
  return std::string(temp) + stem + std::to_string(GetCurrentProcessId()) + extension;
}

// The run entry blocks this thread for as long as its dialog is open, so the driver thread has to
// be started first. It does the clicking and notes what it saw, and the checks follow once both
// have ended.
TEST_F(DllDialog, RunInTheDialogIsTheOutputAndEqualsTheDirectRun) {
  const Library& lib = Dll();
  ParamBlock block = DefaultBlock();
  SetupData setup{&block, static_cast<int32_t>(sizeof block)};
  DataItem item{ISOWEAVER_TYPE_IMPLICIT_FUNCTION, reinterpret_cast<void*>(&Sphere), 0, 0, 0, 0};
  DataList input{1, &item};

  const std::string reportBase = TempPathOf("iw_gui_report_");
  // A file left under the same name would otherwise be in the way of the save and could be taken
  // for its result.
  DeleteFileA((reportBase + ".rsl").c_str());

  // Written by the driver and read here after join(), so no lock is needed. The starting values
  // fail the checks if the driver returns early; aboutsLeft starts at 99 because 0 is the expected
  // count.
  struct Seen {
    bool dialog = false, info = false, infoClosed = false, about = false, startEnabled = false,
         exhaustiveChecked = false;
    std::string infoText, aboutText, triangles, vertices, status, savedLine;
    std::vector<std::string> lines;
    size_t aboutsLeft = 99;
  } seen;
  std::thread driver([&] {
    // The dialog need not exist yet when the thread starts, so this polls for up to 20 s.
    HWND w = iw::gui::FindOwnWindow(kDialogClass, kMainCaption);
    if (w == nullptr) return;
    seen.dialog = true;
    HWND info = iw::gui::FindOwnWindow(kDialogClass, "Info", 5000);
    if (info != nullptr) {
      seen.info = true;
      for (HWND c = GetWindow(info, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
        seen.infoText += WindowText(c);
      EXPECT_TRUE(iw::gui::Screenshot(info, "info_window"));
      // Esc closes it while the main dialog's modal loop has the thread; the
      // entry's own closing later finds it gone.
      PostMessageA(info, WM_KEYDOWN, VK_ESCAPE, 1);
      seen.infoClosed = WaitUntil([&] { return !IsWindow(info); }, 5000);
    }
    // Read before anything is typed, so these show what the dialog made of the host's block, where
    // method is 2.
    seen.startEnabled = IsWindowEnabled(GetDlgItem(w, IDC_START)) != FALSE;
    seen.exhaustiveChecked = IsDlgButtonChecked(w, IDC_METHOD_EXHAUSTIVE) == BST_CHECKED;
    // 40 and 4 differ from the 160 and 1 in the host's block, so the later checks can tell which
    // of the two blocks a value came from.
    iw::gui::SetEditText(w, IDC_CUBE_COUNT, "40");
    iw::gui::SetEditText(w, IDC_THREADS, "4");
    iw::gui::Click(w, IDC_START);
    WaitForRunReport(w, 120000);
    // Taken before the save, which adds a line of its own. The saved file is compared with this
    // state of the list.
    seen.lines = iw::gui::ListLines(w, IDC_REPORT_LIST);
    seen.triangles = WindowText(GetDlgItem(w, IDC_TRIANGLE_COUNT));
    seen.vertices = WindowText(GetDlgItem(w, IDC_VERTEX_COUNT));
    seen.status = WindowText(GetDlgItem(w, IDC_STATUS));
    EXPECT_TRUE(iw::gui::Screenshot(w, "main_dialog_after_run"));

    iw::gui::MenuCommand(w, ID_HELP_ABOUT);
    HWND about = iw::gui::FindOwnWindow(kDialogClass, kAboutCaption);
    if (about != nullptr) {
      seen.about = true;
      seen.aboutText = WindowText(GetDlgItem(about, IDC_ABOUT_TEXT));
      EXPECT_TRUE(iw::gui::Screenshot(about, "about_window"));
      iw::gui::Click(about, IDOK);
      WaitUntil([&] { return !IsWindow(about); }, 5000);
    }
    seen.aboutsLeft = iw::gui::OwnWindows(kDialogClass, kAboutCaption).size();

    // Save Report: the file name without extension gets ".rsl".
    iw::gui::MenuCommand(w, ID_FILE_SAVE_REPORT);
    iw::gui::AnswerSaveDialog(reportBase);
    // A longer list is the sign that the save has finished. If it does not grow in time, savedLine
    // stays empty and its check fails.
    WaitUntil([&] { return iw::gui::ListLines(w, IDC_REPORT_LIST).size() > seen.lines.size(); },
              10000);
    const auto after = iw::gui::ListLines(w, IDC_REPORT_LIST);
    if (after.size() > seen.lines.size()) seen.savedLine = after.back();
    // Closes the dialog, which lets the run entry on the other thread return with the mesh.
    iw::gui::Click(w, IDC_OK);
  });
  DataList* output = nullptr;
  {
    // Covers both the blocking call and the join, and is destroyed at the end of this block,
    // before the checks start.
    iw::gui::Watchdog watchdog(240, "run entry with its dialog");
    output = lib.run(&setup, &input, reinterpret_cast<void*>(0x1234));
    driver.join();
  }

  ASSERT_TRUE(seen.dialog) << "no main dialog; windows: " << iw::gui::DescribeOwnWindows();
  EXPECT_TRUE(seen.info);
  EXPECT_TRUE(seen.infoClosed);
  EXPECT_EQ("Isoweaver module is running ...", seen.infoText);
  EXPECT_TRUE(seen.startEnabled);
  EXPECT_TRUE(seen.exhaustiveChecked);
  EXPECT_TRUE(seen.about);
  EXPECT_EQ(std::string(lib.help()), seen.aboutText);
  EXPECT_EQ(0u, seen.aboutsLeft);
  EXPECT_TRUE(iw::gui::OwnWindows(kDialogClass, "Info").empty())
      << "the entry closes the Info window";

  ASSERT_NE(nullptr, output);
  ASSERT_EQ(1, output->count);
  // The cast on the next line relies on this type code, so a mismatch has to end the test here.
  ASSERT_EQ(ISOWEAVER_TYPE_TRIANGLE_NET, output->items[0].typeCode);
  const TriangleNet& net = *static_cast<TriangleNet*>(output->items[0].data);
  ASSERT_GT(net.triangleCount, 0);

  // The report block of the run, with the counts of the returned net.
  ASSERT_FALSE(seen.lines.empty());
  // A copy, because the time of a run cannot be foretold and is blanked below. seen.lines keeps
  // the real time for the comparison with the file.
  std::vector<std::string> lines = seen.lines;
  ASSERT_TRUE(StartsWith(lines.back(), "Time [ms]:\t "));
  lines.back() = "Time [ms]:\t ";
  const std::vector<std::string> expected = {"Report:",
                                             "------------",
                                             "Method:\t Exhaustive search",
                                             "Function:\t Other module's function",
                                             "Area:\t  -4. 4. -4. 4. -4. 4.",
                                             "N(cubes):\t 40",
                                             "Threads:\t 4",
                                             "Triangles:\t " + std::to_string(net.triangleCount),
                                             "Vertices:\t " + std::to_string(net.vertexCount),
                                             "Time [ms]:\t "};
  EXPECT_EQ(expected, lines);
  EXPECT_EQ(std::to_string(net.triangleCount), seen.triangles);
  EXPECT_EQ(std::to_string(net.vertexCount), seen.vertices);
  EXPECT_EQ("Done.", seen.status);

  // The result file holds the report list as it was, line by line, in text mode.
  EXPECT_EQ("Results saved.", seen.savedLine);
  std::string file;
  // Opened in binary mode so that the line ends arrive as the two bytes \r\n that text mode wrote.
  // If the file is missing, the string stays empty and the comparison fails.
  if (std::FILE* in = std::fopen((reportBase + ".rsl").c_str(), "rb")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) file.append(buffer, got);
    std::fclose(in);
  }
  std::string expectedFile;
  for (const std::string& line : seen.lines) expectedFile += line + "\r\n";
  EXPECT_EQ(expectedFile, file);
  DeleteFileA((reportBase + ".rsl").c_str());

  double radial = 0.0, normal = 0.0;
  SurfaceErrors(net, &radial, &normal);
  EXPECT_LT(radial, 1e-3);
  EXPECT_LT(normal, 1e-9);
  // The host's block got the function; the dialog's OK kept its own block.
  EXPECT_EQ(reinterpret_cast<void*>(&Sphere), reinterpret_cast<void*>(block.function));
  // A run through the dialog leaves this flag at 0, whereas the direct run below sets it to 1.
  EXPECT_EQ(0, block.resultReady);
  EXPECT_EQ(160u, block.cubeCount);

  // The same parameters run directly: the same surface.
  block.runWithDialog = 0;
  // The values typed into the dialog above. The block still holds 160 and 1, so without these
  // lines the direct run would make a different mesh.
  block.cubeCount = 40;
  block.threads = 4;
  DataList* direct = lib.run(&setup, &input, nullptr);
  ASSERT_NE(nullptr, direct);
  const TriangleNet& directNet = *static_cast<TriangleNet*>(direct->items[0].data);
  EXPECT_EQ(net.vertexCount, directNet.vertexCount);
  // With several threads the order of the triangles may differ between runs, so the sorted forms
  // are compared and not the stores.
  EXPECT_EQ(Faces(net), Faces(directNet));
  EXPECT_EQ(1, block.resultReady);
  // net and directNet refer into these two lists, so both are freed after the last comparison.
  lib.freeData(direct);
  lib.freeData(output);
}

TEST_F(DllDialog, StopEndsARunWhileTheDialogAnswersAndCancelGivesNothing) {
  const Library& lib = Dll();
  ParamBlock block = DefaultBlock();
  block.cubeCount = 1000;  // seconds of work, stopped after a moment
  block.threads = 2;
  SetupData setup{&block, static_cast<int32_t>(sizeof block)};
  DataItem item{ISOWEAVER_TYPE_IMPLICIT_FUNCTION, reinterpret_cast<void*>(&Sphere), 0, 0, 0, 0};
  DataList input{1, &item};

  struct Seen {
    bool dialog = false, running = false, answered = false, idleAgain = false;
    std::string status;
    std::vector<std::string> report;
  } seen;
  std::thread driver([&] {
    HWND w = iw::gui::FindOwnWindow(kDialogClass, kMainCaption);
    if (w == nullptr) return;
    seen.dialog = true;
    iw::gui::Click(w, IDC_START);
    // Stop enabled and OK disabled together mark a run in progress. Waiting for this makes sure
    // that the Stop click below meets a running search.
    seen.running = WaitUntil([&] {
      return IsWindowEnabled(GetDlgItem(w, IDC_STOP)) && !IsWindowEnabled(GetDlgItem(w, IDC_OK));
    });
    Sleep(300);
    seen.status = WindowText(GetDlgItem(w, IDC_STATUS));
    // The dialog reads its messages while the workers run.
    DWORD_PTR ignored = 0;
    // WM_NULL asks for nothing, but the call returns non-zero only if the dialog's thread handles
    // the message within 2 s. A thread stuck in the search would give 0.
    seen.answered = SendMessageTimeoutA(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored) != 0;
    iw::gui::Click(w, IDC_STOP);
    // A stopped run still writes its full report, so the time line marks its end as well.
    WaitForRunReport(w, 60000);
    seen.report = iw::gui::ListLines(w, IDC_REPORT_LIST);
    seen.idleAgain = IsWindowEnabled(GetDlgItem(w, IDC_START)) &&
                     !IsWindowEnabled(GetDlgItem(w, IDC_STOP)) &&
                     IsWindowEnabled(GetDlgItem(w, IDC_CANCEL));
    iw::gui::Click(w, IDC_CANCEL);
  });
  // Starts as a non-null value, so the null checked below must have come from the entry.
  DataList* output = reinterpret_cast<DataList*>(1);
  {
    iw::gui::Watchdog watchdog(240, "run entry stopped and cancelled");
    output = lib.run(&setup, &input, nullptr);
    driver.join();
  }
  ASSERT_TRUE(seen.dialog) << "no main dialog; windows: " << iw::gui::DescribeOwnWindows();
  EXPECT_TRUE(seen.running);
  EXPECT_EQ("Working ...", seen.status);
  EXPECT_TRUE(seen.answered) << "the dialog did not answer during the run";
  EXPECT_TRUE(seen.idleAgain);
  // One block for the stopped run, with the counts reached.
  ASSERT_EQ(10u, seen.report.size());
  // The report has the same ten lines as in the first test, so index 5 is the cube count, 6 the
  // threads and 7 the triangles.
  EXPECT_EQ("N(cubes):\t 1000", seen.report[5]);
  EXPECT_EQ("Threads:\t 2", seen.report[6]);
  EXPECT_TRUE(StartsWith(seen.report[7], "Triangles:\t ")) << seen.report[7];
  EXPECT_EQ(nullptr, output) << "Cancel returns nothing";
  EXPECT_EQ(0, block.resultReady);
}

long g_evaluations = 0;  // of Counted, only ever called on the entry's threads
double __stdcall Counted(double x, double y, double z) {
  // Interlocked because the entry may evaluate the function on several threads at once, where a
  // plain increment could lose counts.
  InterlockedIncrement(&g_evaluations);
  return Sphere(x, y, z);
}
// Has no zero and no change of sign, so there is no surface to find and the run ends with 0
// vertices.
double __stdcall Nowhere(double, double, double) { return 1.0; }

// A block no run can serve: the run entry's own message at once, nothing run.
// Then a dialog run that made no mesh: the analysis says there is no data and
// adds no line.
TEST_F(DllDialog, RefusedBlockAndARunWithoutAMeshGiveNoData) {
  const Library& lib = Dll();
  ParamBlock block = DefaultBlock();
  block.runWithDialog = 0;
  // An infinite lower bound, which no grid of cubes can span.
  block.xMin = HUGE_VAL;
  SetupData setup{&block, static_cast<int32_t>(sizeof block)};
  DataItem item{ISOWEAVER_TYPE_IMPLICIT_FUNCTION, reinterpret_cast<void*>(&Counted), 0, 0, 0, 0};
  DataList input{1, &item};

  std::string refusal;
  // The message box holds the run entry until it is answered, so a second thread has to press its
  // OK.
  std::thread answer([&] {
    HWND box = iw::gui::FindOwnWindow(kDialogClass, "Isoweaver");
    if (box == nullptr) return;
    refusal = MessageBoxText(box);
    iw::gui::Click(box, IDOK);
  });
  DataList* output = reinterpret_cast<DataList*>(1);
  {
    iw::gui::Watchdog watchdog(60, "run entry with an infinite bound");
    output = lib.run(&setup, &input, nullptr);
    answer.join();
  }
  EXPECT_EQ(nullptr, output);
  EXPECT_EQ("No data generated.", refusal) << iw::gui::DescribeOwnWindows();
  // Zero calls of Counted show that the block was refused before the search began.
  EXPECT_EQ(0, g_evaluations);
  EXPECT_EQ(0, block.resultReady);

  // Assigned in place: setup still points at this block and input at item, so both carry over to
  // the second run. This also turns the dialog back on.
  block = DefaultBlock();
  block.cubeCount = 20;
  item.data = reinterpret_cast<void*>(&Nowhere);
  struct Seen {
    bool dialog = false;
    std::vector<std::string> before, after, warnings;
  } seen;
  std::thread driver([&] {
    HWND w = iw::gui::FindOwnWindow(kDialogClass, kMainCaption);
    if (w == nullptr) return;
    seen.dialog = true;
    iw::gui::Click(w, IDC_START);
    WaitForRunReport(w, 60000);
    seen.before = iw::gui::ListLines(w, IDC_REPORT_LIST);
    // Does one action and notes the text of its warning. Waiting until the box is gone keeps the
    // next call from finding the old one, and "(none)" keeps one entry per action, so the
    // positions match the expected list.
    const auto warn = [&](const std::function<void()>& act) {
      act();
      HWND box = iw::gui::FindOwnWindow(kDialogClass, "Warning", 10000);
      seen.warnings.push_back(box != nullptr ? MessageBoxText(box) : "(none)");
      if (box != nullptr) {
        iw::gui::Click(box, IDOK);
        WaitUntil([&] { return !IsWindow(box); }, 5000);
      }
    };
    warn([&] { iw::gui::Click(w, IDC_TRACE_QUALITY); });
    warn([&] { iw::gui::Click(w, IDC_CREATE_HISTOGRAM); });
    warn([&] { iw::gui::MenuCommand(w, ID_FILE_SAVE_TRIANGLES); });
    warn([&] { iw::gui::MenuCommand(w, ID_FILE_SAVE_HISTOGRAM); });
    seen.after = iw::gui::ListLines(w, IDC_REPORT_LIST);
    iw::gui::Click(w, IDC_CANCEL);
  });
  {
    iw::gui::Watchdog watchdog(120, "dialog run without a mesh");
    output = lib.run(&setup, &input, nullptr);
    driver.join();
  }
  ASSERT_TRUE(seen.dialog) << "no main dialog; windows: " << iw::gui::DescribeOwnWindows();
  EXPECT_EQ(nullptr, output);
  ASSERT_FALSE(seen.before.empty());
  // The time line comes last, so the vertex count is the line before it.
  EXPECT_EQ("Vertices:\t 0", seen.before[seen.before.size() - 2]);
  EXPECT_EQ((std::vector<std::string>{"No data generated.", "No data generated.",
                                      "No data generated.", "No histogram generated."}),
            seen.warnings);
  EXPECT_EQ(seen.before, seen.after);
}

// Sizes the 32-bit module refuses at once because the exhaustive search
// cannot fit: a warning as for a block no run can serve, the dialog idle, and
// the last run's mesh and report kept, still traced, saved and returned by OK.
TEST_F(DllDialog, ARunThatCannotFitWarnsAndKeepsTheLastMesh) {
  const Library& lib = Dll();
  ParamBlock block = DefaultBlock();
  SetupData setup{&block, static_cast<int32_t>(sizeof block)};
  DataItem item{ISOWEAVER_TYPE_IMPLICIT_FUNCTION, reinterpret_cast<void*>(&Sphere), 0, 0, 0, 0};
  DataList input{1, &item};
  const std::string saved = TempPathOf("iw_gui_kept_", ".tri");
  // The driver takes the existence of this file as the sign of a finished save, so a leftover
  // would end that wait too early.
  DeleteFileA(saved.c_str());

  struct Refusal {
    std::string warning, status, counts;
    bool idle = false;
    std::vector<std::string> lines;
  };
  struct Seen {
    // traceWarned starts as true so that a driver that gives up early fails the check for false.
    bool dialog = false, traceWarned = true;
    std::string counts;
    std::vector<std::string> before, traced;
    std::vector<Refusal> refusals;
  } seen;
  std::thread driver([&] {
    HWND w = iw::gui::FindOwnWindow(kDialogClass, kMainCaption);
    if (w == nullptr) return;
    seen.dialog = true;
    // Triangles, a space, then vertices, the same form that is built from the returned net at the
    // end of the test.
    const auto counts = [&] {
      return WindowText(GetDlgItem(w, IDC_TRIANGLE_COUNT)) + " " +
             WindowText(GetDlgItem(w, IDC_VERTEX_COUNT));
    };
    iw::gui::SetEditText(w, IDC_CUBE_COUNT, "40");
    iw::gui::SetEditText(w, IDC_THREADS, "2");
    iw::gui::Click(w, IDC_START);
    WaitForRunReport(w, 120000);
    seen.before = iw::gui::ListLines(w, IDC_REPORT_LIST);
    seen.counts = counts();
    // Each pair is too large in its own way. The test of Stop runs 1000 cubes on 2 threads, so in
    // the second pair it is the 100 threads that make the size impossible.
    for (const auto& [cubes, threads] :
         {std::pair<const char*, const char*>{"10000", "4"}, {"1000", "100"}}) {
      Refusal r;
      iw::gui::SetEditText(w, IDC_CUBE_COUNT, cubes);
      iw::gui::SetEditText(w, IDC_THREADS, threads);
      iw::gui::Click(w, IDC_START);
      HWND box = iw::gui::FindOwnWindow(kDialogClass, "Warning", 10000);
      r.warning = box != nullptr ? MessageBoxText(box) : "(none)";
      if (box != nullptr) {
        iw::gui::Click(box, IDOK);
        WaitUntil([&] { return !IsWindow(box); }, 5000);
      }
      r.status = WindowText(GetDlgItem(w, IDC_STATUS));
      r.idle =
          IsWindowEnabled(GetDlgItem(w, IDC_START)) && !IsWindowEnabled(GetDlgItem(w, IDC_STOP));
      // Read after the warning is closed, so that a line added by the refused run would show
      // against seen.before.
      r.lines = iw::gui::ListLines(w, IDC_REPORT_LIST);
      r.counts = counts();
      seen.refusals.push_back(r);
    }
    iw::gui::Click(w, IDC_TRACE_QUALITY);
    // With a mesh at hand the trace adds lines to the report, whereas without one it would open a
    // warning and the list would stay as it is.
    WaitUntil([&] { return iw::gui::ListLines(w, IDC_REPORT_LIST).size() > seen.before.size(); },
              10000);
    seen.traceWarned = !iw::gui::OwnWindows(kDialogClass, "Warning").empty();
    seen.traced = iw::gui::ListLines(w, IDC_REPORT_LIST);
    iw::gui::MenuCommand(w, ID_FILE_SAVE_TRIANGLES);
    iw::gui::AnswerSaveDialog(saved);
    WaitUntil([&] { return GetFileAttributesA(saved.c_str()) != INVALID_FILE_ATTRIBUTES; }, 10000);
    iw::gui::Click(w, IDC_OK);
  });
  DataList* output = nullptr;
  {
    iw::gui::Watchdog watchdog(240, "refused runs after a run in the dialog");
    output = lib.run(&setup, &input, nullptr);
    driver.join();
  }
  ASSERT_TRUE(seen.dialog) << "no main dialog; windows: " << iw::gui::DescribeOwnWindows();
  ASSERT_EQ(2u, seen.refusals.size());
  for (const Refusal& r : seen.refusals) {
    EXPECT_EQ("No data generated.", r.warning);
    EXPECT_EQ("Done.", r.status);
    EXPECT_TRUE(r.idle);
    EXPECT_EQ(seen.before, r.lines);
    EXPECT_EQ(seen.counts, r.counts);
  }
  EXPECT_FALSE(seen.traceWarned);
  EXPECT_GT(seen.traced.size(), seen.before.size());
  EXPECT_NE(GetFileAttributesA(saved.c_str()), INVALID_FILE_ATTRIBUTES) << "no triangle file";
  DeleteFileA(saved.c_str());
  // OK returns the mesh of the run before the refusals.
  ASSERT_NE(nullptr, output);
  const TriangleNet& net = *static_cast<TriangleNet*>(output->items[0].data);
  // The counts shown after the 40-cube run must be those of the returned net, so neither refused
  // run replaced it.
  EXPECT_EQ(std::to_string(net.triangleCount) + " " + std::to_string(net.vertexCount), seen.counts);
  lib.freeData(output);
}

// Calls the setup entry twice, the second time with the block the first call made. One driver
// thread serves both dialogs in turn: it presses OK in the first and Cancel in the second.
TEST_F(DllDialog, SetupOkGivesANewBlockAndCancelGivesNothing) {
  const Library& lib = Dll();
  struct Seen {
    bool dialog = false;
    std::vector<std::string> disabled, grayed;
    std::string rangeMessage, shownCubes;
  } first, second;

  std::thread driver([&] {
    HWND w = iw::gui::FindOwnWindow(kDialogClass, kMainCaption);
    if (w == nullptr) return;
    first.dialog = true;
    for (int id :
         {IDC_START, IDC_STOP, IDC_CREATE_HISTOGRAM, IDC_TRACE_QUALITY, IDC_OK, IDC_CANCEL}) {
      // Collected in the order of the list above, and the vectors are compared as they are, so the
      // expected ids have to follow that order.
      if (!IsWindowEnabled(GetDlgItem(w, id))) first.disabled.push_back(std::to_string(id));
    }
    for (int command : {ID_FILE_SAVE_TRIANGLES, ID_FILE_SAVE_REPORT, ID_FILE_SAVE_HISTOGRAM,
                        ID_FILE_EXIT, ID_ACTIONS_START, ID_HELP_ABOUT}) {
      if (MenuGrayed(w, command)) first.grayed.push_back(std::to_string(command));
    }
    EXPECT_TRUE(iw::gui::Screenshot(w, "setup_dialog"));
    std::fprintf(stderr, "[ step     ] threads 101\n");
    // A keystroke out of range brings the standard message at once.
    // Typed from a thread of its own: the message box holds the edit's send.
    std::thread typing([&] { iw::gui::SetEditText(w, IDC_THREADS, "101"); });
    HWND box = iw::gui::FindOwnWindow(kDialogClass, "Isoweaver", 10000);
    if (box != nullptr) {
      first.rangeMessage = MessageBoxText(box);
      iw::gui::Click(box, IDOK);
      WaitUntil([&] { return !IsWindow(box); }, 5000);
    }
    // The typing thread can end only after the message box is closed, so joining it any earlier
    // would wait on a box that nobody answers.
    typing.join();
    std::fprintf(stderr, "[ step     ] message [%s]; N 50, OK\n", first.rangeMessage.c_str());
    iw::gui::SetEditText(w, IDC_THREADS, "4");
    iw::gui::SetEditText(w, IDC_CUBE_COUNT, "50");
    iw::gui::Click(w, IDC_OK);

    // The second call's dialog: a new window, once the first one is gone.
    const HWND closed = w;
    WaitUntil([&] { return !IsWindow(closed); });
    w = nullptr;
    // Skips the old window and waits until the cube count reads 50, the value accepted in the
    // first dialog. That shows the new dialog is there and its fields are filled.
    WaitUntil([&] {
      for (HWND candidate : iw::gui::OwnWindows(kDialogClass, kMainCaption)) {
        if (candidate != closed && iw::gui::EditText(candidate, IDC_CUBE_COUNT) == "50")
          w = candidate;
      }
      return w != nullptr;
    });
    if (w == nullptr) return;
    second.dialog = true;
    std::fprintf(stderr, "[ step     ] second setup: cancel\n");
    second.shownCubes = iw::gui::EditText(w, IDC_CUBE_COUNT);
    iw::gui::SetEditText(w, IDC_CUBE_COUNT, "70");  // edited, then cancelled
    iw::gui::Click(w, IDC_CANCEL);
  });
  // Stays in scope to the end of the test, so it covers both setup calls and the join.
  iw::gui::Watchdog watchdog(120, "setup entry");
  SetupData* made = lib.setup(nullptr);
  SetupData* copyBefore = made;
  std::vector<unsigned char> bytes;
  // A copy of the bytes before the second call, as the dialog gets the same block and an edit
  // written through to it would otherwise go unseen.
  if (made != nullptr && made->params != nullptr) {
    const auto* raw = reinterpret_cast<const unsigned char*>(made->params);
    bytes.assign(raw, raw + sizeof(ParamBlock));
  }
  // Skipped when the first call gave nothing. The driver's wait for a second dialog then runs out
  // and it returns by itself.
  SetupData* cancelled = made != nullptr ? lib.setup(made) : nullptr;
  driver.join();

  ASSERT_TRUE(first.dialog) << "no setup dialog; windows: " << iw::gui::DescribeOwnWindows();
  const std::vector<std::string> disabled = {"1050", "1067", "1093", "1096"};
  const std::vector<std::string> grayed = {"32771", "32772", "32776", "32774"};
  EXPECT_EQ(disabled, first.disabled);
  EXPECT_EQ(grayed, first.grayed);
  EXPECT_EQ("Please enter an integer between 1 and 100.", first.rangeMessage);

  ASSERT_NE(nullptr, made);
  ASSERT_NE(nullptr, made->params);
  EXPECT_EQ(80, made->size);
  ParamBlock expected = DefaultBlock();
  expected.cubeCount = 50;
  expected.threads = 4;
  // Compares every byte, padding included, so a field changed beside the two that were typed is
  // caught too.
  EXPECT_EQ(0, std::memcmp(&expected, made->params, sizeof expected))
      << "block differs from the defaults with N 50, threads 4";

  EXPECT_TRUE(second.dialog);
  EXPECT_EQ("50", second.shownCubes);
  EXPECT_EQ(nullptr, cancelled);
  ASSERT_EQ(copyBefore, made);
  // The driver typed 70 before it pressed Cancel, so equal bytes show that the edit did not reach
  // the caller's block.
  EXPECT_EQ(0, std::memcmp(bytes.data(), made->params, sizeof(ParamBlock)))
      << "Cancel changed the previous block";
  // The cancelled call returned null, so the block from the first call is the one thing to free.
  lib.freeSetup(made);
}

}  // namespace

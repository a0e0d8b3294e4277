// The Win32 window layer on real windows under Wine: the three templates of
// the resource script as the user gets them, and the layer's message map,
// controls, modeless windows, message boxes and save dialog, driven from a
// second thread like a user would.
// <windows.h> first: <commctrl.h> needs its types.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog/resource.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "tests/gui/gui_driver.h"

namespace iw {
namespace {

using gui::ClassName;
using gui::WaitUntil;
using gui::WindowText;

// Dialogs, message boxes and the save dialog share this window class, so a search needs a caption,
// or a comparison with handles already known, to tell them apart.
constexpr char kDialogClass[] = "#32770";  // dialogs and message boxes

// ---- Templates ----------------------------------------------------------------------

struct ControlRow {
  int id;
  // Must equal what KindOf returns, suffixes such as "+group" included, because the two are
  // compared as text.
  const char* kind;  // "group", "label", "rlabel", "edit", "redit", "push", ...
  const char* caption;
  // In dialog units, not pixels; ExpectedControls converts them with the font of the live dialog.
  int x, y, width, height;
};

// The main dialog's controls in tab order.
const ControlRow kMainControls[] = {
    {1000, "group", "Parameters", 5, 5, 95, 75},
    {1001, "label", "N (cubes):", 15, 20, 34, 9},
    {1002, "label", "Bounds:", 15, 40, 34, 9},
    {1030, "redit", "", 60, 20, 30, 12},
    {1031, "redit", "", 60, 40, 30, 12},
    {1050, "push", "&Start", 105, 200, 60, 15},
    {1004, "group", "Report", 5, 165, 95, 75},
    {1005, "label", "Triangles:", 11, 175, 35, 10},
    {1006, "label", "Vertices:", 11, 186, 35, 10},
    {1007, "label", "Time [ms]:", 11, 199, 35, 10},
    {1008, "rlabel", "000", 50, 175, 40, 10},
    {1009, "rlabel", "000", 50, 185, 40, 10},
    {1010, "rlabel", "000", 50, 199, 40, 10},
    {1011, "label", "Done.", 10, 220, 85, 8},
    {1052, "progress", "", 11, 230, 84, 5},
    {1053, "list", "", 240, 10, 130, 230},
    {1022, "group", "Area size", 105, 5, 130, 75},
    {1033, "redit", "", 141, 20, 30, 12},
    {1034, "redit", "", 177, 20, 29, 12},
    {1035, "redit", "", 141, 40, 30, 12},
    {1036, "redit", "", 177, 40, 29, 12},
    {1037, "redit", "", 141, 60, 30, 12},
    {1038, "redit", "", 177, 60, 29, 12},
    {1013, "label", "X: ", 115, 20, 10, 10},
    {1014, "label", "Y: ", 115, 40, 10, 10},
    {1015, "label", "Z: ", 115, 60, 10, 10},
    {1021, "group", "Work method", 5, 85, 95, 75},
    {1040, "radio+group", "Random search", 15, 100, 65, 10},
    {1041, "radio", "Numeric method", 15, 115, 65, 10},
    {1042, "radio", "Exhaustive search", 15, 130, 80, 10},
    {1043, "radio", "Marching triangles", 15, 145, 80, 10},
    {1012, "label", "Threads:", 15, 60, 34, 9},
    {1032, "redit", "", 60, 60, 30, 12},
    {1065, "push", "&Cancel", 175, 225, 60, 15},
    {1076, "push", "+", 215, 20, 10, 25},
    {1078, "push", "-", 215, 50, 10, 25},
    {1051, "push", "&OK", 105, 225, 60, 15},
    {1067, "push", "S&top", 175, 200, 60, 15},
    {1089, "check", "Run with Isoweaver dialog", 105, 185, 103, 10},
    {1090, "group", "Quality statistic", 105, 85, 130, 75},
    {1093, "push", "Create histogram", 165, 110, 60, 14},
    {1094, "edit", "", 121, 110, 35, 14},
    {1095, "label", "Number of angle divisions", 121, 100, 82, 8},
    {1096, "push", "Trace approximation quality", 121, 135, 105, 14},
};

const ControlRow kAboutControls[] = {
    {1084, "label", "Isoweaver", 5, 5, 330, 170},
    {1, "defpush", "OK", 145, 180, 55, 14},
};

const ControlRow kInfoControls[] = {
    {-1, "label", "Isoweaver module is running ...", 3, 3, 107, 10},
};

// What a control is, from its class and style.
std::string KindOf(HWND control) {
  // An unexpected style is not reported here. It changes the returned word, so the comparison with
  // the table fails and the failure message shows what the control really is.
  const std::string cls = ClassName(control);
  const LONG style = GetWindowLongA(control, GWL_STYLE);
  if (cls == "Button") {
    std::string kind;
    // Button types are numbers in the low bits, not separate flags, so they are masked and
    // compared whole. BS_DEFPUSHBUTTON is 1 and BS_AUTOCHECKBOX is 3: a plain bit test for the
    // first would also accept the second.
    switch (style & BS_TYPEMASK) {
      case BS_GROUPBOX:
        return "group";
      case BS_PUSHBUTTON:
        kind = "push";
        break;
      case BS_DEFPUSHBUTTON:
        kind = "defpush";
        break;
      case BS_AUTORADIOBUTTON:
        kind = "radio";
        break;
      case BS_AUTOCHECKBOX:
        kind = "check";
        break;
      default:
        kind = "button" + std::to_string(style & BS_TYPEMASK);
        break;
    }
    // WS_GROUP marks the radio button that starts a group, and automatic unchecking of the others
    // stops at the group's borders. For other button types the bit is left out of the kind.
    if (kind == "radio" && (style & WS_GROUP)) kind += "+group";
    return kind;
  }
  if (cls == "Static") {
    // SS_LEFT is 0, so it can be recognised only by comparing the masked value, not by testing a
    // bit.
    switch (style & SS_TYPEMASK) {
      case SS_LEFT:
        return "label";
      case SS_RIGHT:
        return "rlabel";
      default:
        return "static" + std::to_string(style & SS_TYPEMASK);
    }
  }
  if (cls == "Edit") {
    std::string kind = (style & ES_RIGHT) ? "redit" : "edit";
    // Suffixes name what is missing. A plain "edit" or "redit" in the table therefore also demands
    // horizontal scrolling and a border.
    if (!(style & ES_AUTOHSCROLL)) kind += "-noscroll";
    // A border of a dialog template's edit may come as the 3-D client edge.
    const LONG exStyle = GetWindowLongA(control, GWL_EXSTYLE);
    if (!(style & WS_BORDER) && !(exStyle & WS_EX_CLIENTEDGE)) kind += "-noborder";
    return kind;
  }
  if (cls == "ListBox") {
    std::string kind = "list";
    // Without this style a list box shrinks to a whole number of lines, and its height would no
    // longer match the template.
    if (!(style & LBS_NOINTEGRALHEIGHT)) kind += "-integral";
    if (!(style & WS_VSCROLL)) kind += "-noscroll";
    return kind;
  }
  if (cls == PROGRESS_CLASSA) return (style & PBS_SMOOTH) ? "progress" : "progress-blocks";
  // Any other class comes back under its own name, which matches no kind in the tables and so
  // shows up as a difference.
  return cls;
}

// Both the expected and the actual list go through this function, so they can differ only in
// content, not in format. The rectangle holds edges but is printed as place and size: edges
// 10,20,40,32 give "10,20 30x12".
std::string Describe(int id, const std::string& kind, const std::string& caption, RECT r) {
  std::ostringstream out;
  out << id << ' ' << kind << " \"" << caption << "\" " << r.left << ',' << r.top << ' '
      << (r.right - r.left) << 'x' << (r.bottom - r.top);
  return out.str();
}

// The controls of a dialog window as the table would list them, in tab order,
// positions in pixels.
std::vector<std::string> ActualControls(HWND dialog) {
  std::vector<std::string> lines;
  // Siblings are walked in Z order, which is also the tab order of a dialog. A control that was
  // added, dropped or moved in the template therefore shifts the lines, and the comparison fails.
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    RECT r{};
    GetWindowRect(c, &r);
    // A null source window means screen coordinates. The count of 2 converts the rectangle as two
    // points, top left and bottom right, into the client area of the dialog.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    lines.push_back(Describe(GetDlgCtrlID(c), KindOf(c), WindowText(c), r));
  }
  return lines;
}

// N is deduced from the table, so adding a row needs no count to be updated. The dialog must still
// exist when this runs, because the conversion depends on its font.
template <std::size_t N>
std::vector<std::string> ExpectedControls(HWND dialog, const ControlRow (&rows)[N]) {
  std::vector<std::string> lines;
  for (const ControlRow& row : rows) {
    // Place and size convert separately, as the dialog manager does.
    RECT place{row.x, row.y, row.width, row.height};
    // Each value is rounded on its own. With a base unit 6 pixels wide, x 5 becomes 7.5, rounded
    // to 8, and width 95 becomes 142.5, rounded to 143, so the right edge is 151. Converting the
    // edge 100 directly would give 150 and a false difference.
    MapDialogRect(dialog, &place);
    RECT r{place.left, place.top, place.left + place.right, place.top + place.bottom};
    lines.push_back(Describe(row.id, row.kind, row.caption, r));
  }
  return lines;
}

// Builds the text that ExpectedWindow builds from the table. The style words are appended in a
// fixed order, each with a leading space, and the styles strings of the test cases must follow the
// same order.
std::string DescribeWindow(HWND dialog) {
  const LONG style = GetWindowLongA(dialog, GWL_STYLE);
  const LONG exStyle = GetWindowLongA(dialog, GWL_EXSTYLE);
  RECT client{};
  GetClientRect(dialog, &client);
  std::ostringstream out;
  out << '"' << WindowText(dialog) << "\" " << client.right << 'x' << client.bottom;
  // WS_CAPTION consists of two bits, one of which is WS_BORDER. Comparing against the whole mask
  // keeps a window that has just a border from counting as captioned.
  out << ((style & WS_POPUP) ? " popup" : "")
      << ((style & WS_CAPTION) == WS_CAPTION ? " caption" : "")
      << ((style & WS_SYSMENU) ? " sysmenu" : "") << ((style & DS_MODALFRAME) ? " modalframe" : "")
      << ((exStyle & WS_EX_APPWINDOW) ? " taskbar" : "");
  // The result may be null (system font) or -1 (time-out). GetObjectA returns 0 for the latter, so
  // in both cases the font part is left out and the comparison fails instead of the test crashing.
  HFONT font = reinterpret_cast<HFONT>(gui::SendTimeout(dialog, WM_GETFONT));
  LOGFONTA lf{};
  if (font != nullptr && GetObjectA(font, sizeof lf, &lf) != 0) {
    HDC dc = GetDC(dialog);
    // Converts pixels to points. A negative lfHeight is the character height: -11 at 96 dots per
    // inch gives 11 * 72 / 96 = 8.25, rounded to 8.
    const int points =
        MulDiv(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight, 72, GetDeviceCaps(dc, LOGPIXELSY));
    ReleaseDC(dialog, dc);
    out << " font \"" << lf.lfFaceName << "\" " << points;
  }
  return out.str();
}

std::string ExpectedWindow(HWND dialog, const char* caption, int width, int height,
                           const char* styles) {
  // The rectangle starts at 0,0, so after the conversion right and bottom are the width and
  // height. They are comparable with the client rectangle because a template states the size of
  // the client area, without caption and frame.
  RECT r{0, 0, width, height};
  MapDialogRect(dialog, &r);
  std::ostringstream out;
  out << '"' << caption << "\" " << r.right << 'x' << r.bottom << styles
      << " font \"MS Sans Serif\" 8";
  return out.str();
}

// The menu bar as "title: item=command, ..." lines.
std::vector<std::string> MenuLines(HMENU menu) {
  std::vector<std::string> lines;
  // For a null menu the count is -1, so the loop does not run and the result is empty. The test
  // relies on this for the dialogs without a menu bar.
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    char title[128] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), title, sizeof title, MF_BYPOSITION);
    std::string line = std::string(title) + ":";
    HMENU popup = GetSubMenu(menu, i);
    // An entry of the bar without a popup yields just its title and the colon.
    const int items = popup != nullptr ? GetMenuItemCount(popup) : 0;
    for (int k = 0; k < items; ++k) {
      char text[128] = {};
      GetMenuStringA(popup, static_cast<UINT>(k), text, sizeof text, MF_BYPOSITION);
      line += std::string(" ") + text + "=" + std::to_string(GetMenuItemID(popup, k));
    }
    lines.push_back(line);
  }
  return lines;
}

// A dialog of the layer that only shows its template; the driver closes it.
class TemplateDialog : public Dialog {
 public:
  using Dialog::Dialog;
};

// One template as the user should see it. The caption serves both to find the window and to check
// it; width and height are in dialog units. The expected rows come from a function because they
// can be computed only once the dialog exists.
struct TemplateCase {
  const char* name;
  int templateId;
  const char* caption;
  int width, height;
  const char* styles;
  std::vector<std::string> (*expected)(HWND);
};

// These three wrappers hide the differing table lengths behind one signature, so that a
// TemplateCase can store any of them as a plain function pointer.
std::vector<std::string> MainRows(HWND d) { return ExpectedControls(d, kMainControls); }
std::vector<std::string> AboutRows(HWND d) { return ExpectedControls(d, kAboutControls); }
std::vector<std::string> InfoRows(HWND d) { return ExpectedControls(d, kInfoControls); }

class TemplateTest : public ::testing::TestWithParam<TemplateCase> {};

// The test thread runs the modal loop while the driver thread inspects the window and then closes
// it. The driver only collects; the results are compared after the join, which also makes its
// writes to the shared locals visible here.
TEST_P(TemplateTest, WindowHasEveryControlAtItsPlace) {
  const TemplateCase& c = GetParam();
  ModuleStateScope scope;
  TemplateDialog dialog(c.templateId);
  std::string window, expectedWindow;
  std::vector<std::string> controls, expectedControls, menu;
  bool found = false;
  std::thread driver([&] {
    HWND w = gui::FindOwnWindow(kDialogClass, c.caption);
    if (w == nullptr) return;
    found = true;
    // Enough lines for the list box to show its vertical scroll bar.
    if (HWND list = GetDlgItem(w, IDC_REPORT_LIST)) {
      for (int i = 0; i < 60; ++i)
        gui::SendTimeout(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("line"));
    }
    // Everything that needs the window handle, including the expected values, has to be read
    // before the cancel command below destroys the window.
    window = DescribeWindow(w);
    expectedWindow = ExpectedWindow(w, c.caption, c.width, c.height, c.styles);
    controls = ActualControls(w);
    expectedControls = c.expected(w);
    menu = MenuLines(GetMenu(w));
    EXPECT_TRUE(gui::Screenshot(w, std::string("template_") + c.name));
    // Posted, so the driver does not wait for the dialog to close. The command works without a
    // Cancel button, which the Info and About templates do not have.
    PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
  });
  int result = 0;
  {
    // The scope also covers the join, so a driver that hangs ends the process just as a dialog
    // that stays open does.
    gui::Watchdog watchdog(60, std::string("template ") + c.name);
    result = dialog.DoModal();
    driver.join();
  }
  // Has to come first and stop the test: without a window all collected strings and lists are
  // empty, and the comparisons of expected with actual would succeed.
  ASSERT_TRUE(found) << "no window \"" << c.caption << "\"";
  EXPECT_EQ(kIdCancel, result);
  EXPECT_EQ(expectedWindow, window);
  EXPECT_EQ(expectedControls, controls);
  if (c.templateId == IDD_MAIN_DIALOG) {
    const std::vector<std::string> expectedMenu = {
        "&File: &Save Triangles=32771 Save &Report=32772 Save &Histogram=32776 E&xit=32773",
        "&Actions: &Start=32774", "&Help: &About=32775"};
    EXPECT_EQ(expectedMenu, menu);
  } else {
    EXPECT_TRUE(menu.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Templates, TemplateTest,
    ::testing::Values(TemplateCase{"main", IDD_MAIN_DIALOG, "Implicit surface isoweaver", 377, 246,
                                   " popup caption sysmenu modalframe taskbar", MainRows},
                      TemplateCase{"about", IDD_ABOUT_DIALOG, "About Implicit surface isoweaver",
                                   347, 201, " popup caption modalframe", AboutRows},
                      TemplateCase{"info", IDD_INFO_DIALOG, "Info", 119, 15,
                                   " popup caption sysmenu modalframe", InfoRows}),
    [](const ::testing::TestParamInfo<TemplateCase>& param) {
      // Becomes the last part of the test's name, so it must be unique and made of letters, digits
      // and underscores.
      return std::string(param.param.name);
    });

TEST(WindowLayer, IconOfTheModuleLoadsInBothSizes) {
  ModuleStateScope scope;
  for (bool small : {false, true}) {
    SCOPED_TRACE(small ? "small" : "big");
    HICON icon = static_cast<HICON>(LoadModuleIcon(IDI_ISOWEAVER, small));
    ASSERT_NE(nullptr, icon);
    ICONINFO info{};
    // GetIconInfo creates copies of both bitmaps, which the caller owns; hence the two
    // DeleteObject calls below in each round.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    GetObjectA(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(GetSystemMetrics(small ? SM_CXSMICON : SM_CXICON), bm.bmWidth);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  EXPECT_EQ(nullptr, LoadModuleIcon(4711));
}

// No driver thread is needed, since neither call should open a window. The same object is used for
// both ways of opening, so a failed DoModal must leave it fit for Create.
TEST(WindowLayer, MissingTemplateFailsTheDialog) {
  ModuleStateScope scope;
  TemplateDialog dialog(4711);
  EXPECT_EQ(kDialogFailed, dialog.DoModal());
  EXPECT_FALSE(dialog.Create());
  EXPECT_FALSE(dialog.HasWindow());
}

// ---- The message map and the controls ---------------------------------------------------

// A modeless window that deletes itself once its window is gone.
class SelfDeletingWindow : public Dialog {
 public:
  // Counted on the dialog's thread and polled by the driver, hence atomic. It shows that the
  // object was deleted, which the disappearance of the window alone would not prove.
  static std::atomic<int> alive;
  explicit SelfDeletingWindow(int templateId) : Dialog(templateId) { ++alive; }
  ~SelfDeletingWindow() override { --alive; }
  // A modeless window has to be ended with DestroyWindow, since EndDialog is meant for modal ones.
  void OnOK() override { DestroyWindow(); }
  void OnCancel() override { DestroyWindow(); }
  // Requires that the object was created with new, and nothing may touch its members after this
  // call.
  void OnWindowDestroyed() override { delete this; }
};
std::atomic<int> SelfDeletingWindow::alive{0};

// Logs what the layer delivers; some commands run layer operations.
class ProbeDialog : public Dialog {
 public:
  ProbeDialog() : Dialog(IDD_MAIN_DIALOG) {}

  // Hands over and empties the log under a single lock, so a line that the dialog adds meanwhile
  // lands either in this batch or in the next one and is not lost.
  std::vector<std::string> TakeLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(log_);
    return out;
  }
  std::size_t LogSize() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_.size();
  }

  // Follows the first About window. The test expects get() to return null after that window has
  // deleted its object.
  DialogTracker firstAbout;
  std::string saveName;  // file name a save dialog starts with
  int threads = 1;

  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    SetItemText(IDC_CUBE_COUNT, "160");  // our own text: no edit change
    SetItemText(IDC_THREADS, "1");
    // Starts with the exhaustive method, so that the later click on marching has a button to
    // uncheck.
    CheckRadioButton(IDC_METHOD_RANDOM, IDC_METHOD_MARCHING, IDC_METHOD_EXHAUSTIVE);
    SetIcon(LoadModuleIcon(IDI_ISOWEAVER), true);
    SetIcon(LoadModuleIcon(IDI_ISOWEAVER, true), false);
    // Logged last, because the driver takes this line as the sign that the controls are set up.
    // Any edit notification caused by the texts set above would appear next to it and fail the
    // "open" step.
    Log("init");
    return true;
  }
  void DoDataExchange(DataExchange& dx) override { dx.Integer(IDC_THREADS, threads, 1, 100); }
  // OK and Cancel only log here and leave the dialog open, so that Enter, Esc and the close box
  // can be tried in one session. The Exit command is what ends it.
  void OnOK() override { Log("ok"); }
  void OnCancel() override { Log("cancel"); }
  // Reading the text inside the handler checks that the new text is already in place when the
  // notification arrives.
  void OnEditChange(int id) override { Log("edit " + std::to_string(id) + " " + GetItemText(id)); }
  bool OnUserMessage(unsigned message, std::intptr_t first, std::intptr_t second) override {
    // The run notifications only; the dialog manager's own (1024 DM_GETDEFID
    // on Enter) get the default handling.
    if (message < WM_RUN_PULSE || message > WM_RUN_COUNTS || message == WM_RUN_DONE) return false;
    // The parameters are logged as signed numbers: a posted -1 must come out as -1, not as a large
    // positive value.
    Log("user " + std::to_string(message) + " " + std::to_string(first) + " " +
        std::to_string(second));
    return true;
  }
  void OnCommand(int id) override {
    switch (id) {
      case IDC_TRACE_QUALITY:  // a round of control operations
        EnableItem(IDC_START, false);
        EnableItem(IDC_STOP, true);
        EnableMenuItem(ID_ACTIONS_START, false);
        EnableMenuItem(ID_FILE_SAVE_REPORT, true);
        ListAddString(IDC_REPORT_LIST, "Report:");
        ListAddString(IDC_REPORT_LIST, "Method:\t Exhaustive search");
        ProgressSetRange(IDC_PROGRESS, 0, 100);
        ProgressSetPos(IDC_PROGRESS, 42);
        SetItemText(IDC_TRIANGLE_COUNT, "1234");
        // The step expects a single log line, so setting the check from code must not come back as
        // a click.
        SetCheck(IDC_RUN_WITH_DIALOG, true);
        // Logged after all operations, so the driver reads the controls only when the round is
        // complete. Two lines were added, at indexes 0 and 1; index 2 is deliberately past the end
        // and must give an empty text, the "[]" in the expected line.
        Log("controls " + std::to_string(ListCount(IDC_REPORT_LIST)) + " [" +
            ListGetText(IDC_REPORT_LIST, 1) + "] [" + ListGetText(IDC_REPORT_LIST, 2) + "] " +
            (IsItemEnabled(IDC_START) ? "start" : "nostart") + " " +
            std::to_string(GetCheckedRadioButton(IDC_METHOD_RANDOM, IDC_METHOD_MARCHING)));
        break;
      case IDC_CREATE_HISTOGRAM:
        // With a value out of range the log line appears only after the user has closed the
        // message box, so the driver must answer the box before it waits for the line.
        Log(UpdateData(true) ? "exchange " + std::to_string(threads) : "exchange failed");
        break;
      case ID_HELP_ABOUT: {
        // Must come from new, because the window deletes itself when it is destroyed.
        auto* about = new SelfDeletingWindow(IDD_ABOUT_DIALOG);
        if (!firstAbout.get()) firstAbout = DialogTracker(about);
        Log(about->Create() ? "about" : "about failed");
        break;
      }
      case ID_FILE_SAVE_TRIANGLES: {
        SaveFileRequest request;
        request.defaultExtension = "tri";
        request.defaultName = saveName;
        request.filter = "Triangle Files (*.tri)|*.tri|";
        std::string path;
        Log(ShowSaveDialog(request, &path) ? "saved " + path : "save cancelled");
        break;
      }
      case ID_FILE_EXIT:
        // The 7 is an arbitrary result that must come back from DoModal, distinct from the OK and
        // Cancel ids.
        EndDialog(7);
        break;
      case IDC_RUN_WITH_DIALOG:
        // An automatic check box toggles before it notifies its dialog, so the first click on the
        // empty box logs "check 1".
        Log(std::string("check ") + (IsChecked(IDC_RUN_WITH_DIALOG) ? "1" : "0"));
        break;
      default:
        Log("command " + std::to_string(id));
        break;
    }
  }

 private:
  int ListAddString(int id, const std::string& text) { return backend().ListAddString(id, text); }
  int ListCount(int id) { return backend().ListCount(id); }
  std::string ListGetText(int id, int index) { return backend().ListGetText(id, index); }
  void ProgressSetRange(int id, int low, int high) { backend().ProgressSetRange(id, low, high); }
  void ProgressSetPos(int id, int pos) { backend().ProgressSetPos(id, pos); }
  // Called on the dialog's thread while the driver polls LogSize, so the vector is guarded by the
  // mutex.
  void Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(line);
  }
  std::mutex mutex_;
  std::vector<std::string> log_;
};

// The text of a message box (its static that holds text).
std::string MessageBoxText(HWND box) {
  std::string text;
  // The icon of a message box is a static too, but without text, so it is skipped. If several
  // statics had text, the last one would win.
  for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    if (ClassName(c) == "Static" && !WindowText(c).empty()) text = WindowText(c);
  }
  return text;
}

std::string TempDirectory() {
  char dir[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  // GetTempPathA returns a path that ends in a backslash, so no separator is added. The process id
  // keeps test runs at the same time apart.
  std::string path = std::string(dir) + "iw_gui_save_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(path.c_str(), nullptr);
  return path;
}

// Runs one long session in a single dialog. The driver performs a user action per step and records
// what the dialog logged and what the controls then show; the records are compared with a table
// after both threads are done. Steps build on each other, so reordering or removing one can change
// what later steps expect.
TEST(WindowLayer, DeliversTheUsersActionsToTheDialog) {
  ModuleStateScope scope;
  ProbeDialog dialog;
  const std::string dir = TempDirectory();
  const std::string target = dir + "\\mesh";
  // A leftover file would make the "save new" step ask about replacing it, and nobody would answer
  // that question.
  DeleteFileA((target + ".tri").c_str());

  struct Step {
    std::string what;
    std::vector<std::string> log;  // what the dialog logged
    std::string state;             // what the driver read afterwards
  };
  std::vector<Step> steps;
  std::vector<std::string> expectedStates;
  std::thread driver([&] {
    HWND w = gui::FindOwnWindow(kDialogClass, "Implicit surface isoweaver");
    if (w == nullptr) return;
    // Runs one user action and waits for the dialog to log `lines` lines.
    auto act = [&](const std::string& what, std::size_t lines, const std::function<void()>& action,
                   const std::function<std::string()>& read = nullptr) {
      // Printed before the action, so when a step hangs the last line of the output names it.
      std::fprintf(stderr, "[ step     ] %s\n", what.c_str());
      action();
      // The result is ignored on purpose: a line that never comes costs 10 s and then shows up as
      // a difference in the recorded log.
      WaitUntil([&] { return dialog.LogSize() >= lines; }, 10000);
      Sleep(50);  // nothing more should arrive
      // The log is taken before read runs. A line that arrives while read is still polling would
      // be counted for the next step.
      steps.push_back({what, dialog.TakeLog(), read ? read() : std::string()});
      for (const std::string& line : steps.back().log)
        std::fprintf(stderr, "  log: %s\n", line.c_str());
      std::fprintf(stderr, "  state: %s\n", steps.back().state.c_str());
    };
    WaitUntil([&] { return dialog.LogSize() >= 1; });
    steps.push_back({"open", dialog.TakeLog(), ""});
    act("type N", 1, [&] { gui::SetEditText(w, IDC_CUBE_COUNT, "40"); });
    act("click Start", 1, [&] { gui::Click(w, IDC_START); });
    act(
        "click marching", 1, [&] { gui::Click(w, IDC_METHOD_MARCHING); },
        [&] {
          // One digit per button, exhaustive first: "01" means that marching is checked and the
          // other was unchecked.
          return std::to_string(IsDlgButtonChecked(w, IDC_METHOD_EXHAUSTIVE)) +
                 std::to_string(IsDlgButtonChecked(w, IDC_METHOD_MARCHING));
        });
    act("click check box", 1, [&] { gui::Click(w, IDC_RUN_WITH_DIALOG); });
    act("menu Start", 1, [&] { gui::MenuCommand(w, ID_ACTIONS_START); });
    act("post 1027", 1, [&] { PostMessageA(w, WM_WORKER_DONE, 3, -1); });
    act("post 1029 and 1025", 2, [&] {
      // Both go to the same queue, so they must be delivered in the order of posting, 1029 before
      // 1025.
      PostNotification(w, WM_RUN_COUNTS, 120, 62);
      PostNotification(w, WM_RUN_PULSE, 0, 0);
    });
    act("Enter", 1, [&] {
      // Moves the focus to an edit, since Enter on a focused push button would press that button
      // instead. One thread cannot simply set the focus in another's window, so the dialog is
      // asked, and sending makes sure it is done before the key follows.
      gui::SendTimeout(w, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(w, IDC_BOUNDS)), TRUE);
      gui::PressKey(w, VK_RETURN);
    });
    act("Esc", 1, [&] { gui::PressKey(w, VK_ESCAPE); });
    // The system menu's close command must end in the same OnCancel as Esc.
    act("close box", 1, [&] { PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0); });
    act(
        "control round", 1, [&] { gui::Click(w, IDC_TRACE_QUALITY); },
        [&] {
          HWND progress = GetDlgItem(w, IDC_PROGRESS);
          const UINT state = GetMenuState(GetMenu(w), ID_ACTIONS_START, MF_BYCOMMAND);
          const UINT report = GetMenuState(GetMenu(w), ID_FILE_SAVE_REPORT, MF_BYCOMMAND);
          std::ostringstream out;
          out << (IsWindowEnabled(GetDlgItem(w, IDC_START)) ? "start on" : "start off") << ", "
              << (IsWindowEnabled(GetDlgItem(w, IDC_STOP)) ? "stop on" : "stop off") << ", "
              << ((state & MF_GRAYED) ? "menu start grayed" : "menu start on") << ", "
              << ((report & MF_GRAYED) ? "menu report grayed" : "menu report on") << ", pos "
              << gui::SendTimeout(progress, PBM_GETPOS) << ", "
              << WindowText(GetDlgItem(w, IDC_TRIANGLE_COUNT)) << ", lines "
              << gui::ListLines(w, IDC_REPORT_LIST).size() << ", check "
              << IsDlgButtonChecked(w, IDC_RUN_WITH_DIALOG);
          return out.str();
        });

    // A value out of range: the standard message, then the focus on the edit.
    gui::SetEditText(w, IDC_THREADS, "101");
    // Setting the text logs an edit line of its own. It is awaited and thrown away here; otherwise
    // it would satisfy the one-line wait of the next step before the exchange had finished.
    WaitUntil([&] { return dialog.LogSize() >= 1; });
    dialog.TakeLog();
    std::string boxText;
    act(
        "exchange 101", 1,
        [&] {
          gui::Click(w, IDC_CREATE_HISTOGRAM);
          HWND box = gui::FindOwnWindow(kDialogClass, "Isoweaver");
          if (box == nullptr) return;
          // The text has to be read before the click on OK destroys the box.
          boxText = MessageBoxText(box);
          gui::Click(box, IDOK);
        },
        [&] {
          // The focus may reach the edit a little after the line was logged, so it is polled
          // before it is reported.
          WaitUntil([&] { return gui::FocusOf(w) == GetDlgItem(w, IDC_THREADS); }, 5000);
          return boxText +
                 (gui::FocusOf(w) == GetDlgItem(w, IDC_THREADS) ? " / focus on 1032" : "");
        });
    gui::SetEditText(w, IDC_THREADS, "8");
    WaitUntil([&] { return dialog.LogSize() >= 1; });
    dialog.TakeLog();
    act("exchange 8", 1, [&] { gui::Click(w, IDC_CREATE_HISTOGRAM); });

    // Two modeless windows; each closes on its own and deletes its object.
    act(
        "About twice", 2,
        [&] {
          gui::MenuCommand(w, ID_HELP_ABOUT);
          gui::MenuCommand(w, ID_HELP_ABOUT);
        },
        [&] {
          // Both the windows and the objects are counted, so a window without its object, or the
          // reverse, would show.
          WaitUntil([&] {
            return gui::OwnWindows(kDialogClass, "About Implicit surface isoweaver").size() == 2;
          });
          return std::to_string(
                     gui::OwnWindows(kDialogClass, "About Implicit surface isoweaver").size()) +
                 " windows, " + std::to_string(SelfDeletingWindow::alive.load()) + " objects";
        });
    // Keeps the handle while the tracker is still set. After the window is gone the value serves
    // only for the IsWindow check.
    HWND first =
        static_cast<HWND>(dialog.firstAbout.get() ? dialog.firstAbout.get()->Handle() : nullptr);
    // Zero lines means that the wait ends at once; the real wait is in the read function. The log
    // must stay empty: a "cancel" would mean that Esc had reached the main dialog instead of the
    // About window.
    act(
        "Esc on the first About", 0,
        [&] {
          // Keyboard input for a modeless window while the main dialog's modal loop runs.
          if (first != nullptr) PostMessageA(GetDlgItem(first, IDOK), WM_KEYDOWN, VK_ESCAPE, 1);
        },
        [&] {
          WaitUntil([&] { return SelfDeletingWindow::alive.load() == 1; }, 5000);
          return std::to_string(
                     gui::OwnWindows(kDialogClass, "About Implicit surface isoweaver").size()) +
                 " windows, " + std::to_string(SelfDeletingWindow::alive.load()) + " objects, " +
                 (IsWindow(first) ? "first open" : "first gone") + ", tracker " +
                 (dialog.firstAbout.get() ? "set" : "null");
        });
    act(
        "OK on the second About", 0,
        [&] {
          // Only the second window is left by now, so the front one is the right one.
          const auto abouts = gui::OwnWindows(kDialogClass, "About Implicit surface isoweaver");
          if (!abouts.empty()) gui::Click(abouts.front(), IDOK);
        },
        [&] {
          WaitUntil([&] { return SelfDeletingWindow::alive.load() == 0; }, 5000);
          return std::to_string(
                     gui::OwnWindows(kDialogClass, "About Implicit surface isoweaver").size()) +
                 " windows, " + std::to_string(SelfDeletingWindow::alive.load()) + " objects";
        });

    // The save dialog: a new name, then the same name (asks before replacing),
    // then cancelled.
    auto save = [&](const std::string& what, const std::string& name, bool replace, bool cancel) {
      act(what, 1, [&] {
        gui::MenuCommand(w, ID_FILE_SAVE_TRIANGLES);
        // Looked up first so that the search for the confirmation below can tell the save dialog
        // from the question.
        HWND box = gui::FindOwnWindow(kDialogClass, "Save As");
        if (!gui::AnswerSaveDialog(name, cancel) || cancel) return;
        if (replace) {
          HWND confirm = nullptr;
          WaitUntil([&] {
            // Wine captions it "Error"; any further dialog of ours is the question.
            for (HWND candidate : gui::AllOwnWindows(kDialogClass)) {
              // Whatever is neither the save dialog nor the main dialog counts as the question.
              // This works only because both About windows, which have the same class, were closed
              // in the steps before.
              if (candidate != box && candidate != w) confirm = candidate;
            }
            return confirm != nullptr;
          });
          if (confirm != nullptr)
            gui::Click(confirm, IDYES);
          else
            std::fprintf(stderr, "  no confirmation among: %s\n",
                         gui::DescribeOwnWindows().c_str());
        }
      });
    };
    save("save new", target, false, false);
    // The probe dialog only logs the chosen path and writes nothing, so the file is created here
    // to make the next save meet an existing one.
    std::FILE* made = std::fopen((target + ".tri").c_str(), "w");
    if (made != nullptr) std::fclose(made);
    save("save over", target, true, false);
    save("save cancelled", target, false, true);

    EXPECT_TRUE(gui::Screenshot(w, "layer_main_dialog"));
    // Ends the modal loop on the test thread with the result 7; without it DoModal would run until
    // the watchdog stops the process.
    gui::MenuCommand(w, ID_FILE_EXIT);
  });
  int result = 0;
  {
    gui::Watchdog watchdog(240, "layer probe dialog");
    result = dialog.DoModal();
    driver.join();
  }
  EXPECT_EQ(7, result);

  // The driver types the name without an extension, so ".tri" here checks that the default
  // extension was appended.
  const std::string saved = "saved " + target + ".tri";
  // One entry per step, in the order in which the driver runs them. Some values come from earlier
  // steps: the 1043 in "control round" is the method chosen in "click marching".
  const std::vector<Step> expected = {
      {"open", {"init"}, ""},
      {"type N", {"edit 1030 40"}, ""},
      {"click Start", {"command 1050"}, ""},
      {"click marching", {"command 1043"}, "01"},
      {"click check box", {"check 1"}, ""},
      {"menu Start", {"command 32774"}, ""},
      {"post 1027", {"user 1027 3 -1"}, ""},
      {"post 1029 and 1025", {"user 1029 120 62", "user 1025 0 0"}, ""},
      {"Enter", {"ok"}, ""},
      {"Esc", {"cancel"}, ""},
      {"close box", {"cancel"}, ""},
      {"control round",
       {"controls 2 [Method:\t Exhaustive search] [] nostart 1043"},
       "start off, stop on, menu start grayed, menu report on, pos 42, 1234, lines 2, check 1"},
      {"exchange 101",
       {"exchange failed"},
       "Please enter an integer between 1 and 100. / focus on 1032"},
      {"exchange 8", {"exchange 8"}, ""},
      {"About twice", {"about", "about"}, "2 windows, 2 objects"},
      {"Esc on the first About", {}, "1 windows, 1 objects, first gone, tracker null"},
      {"OK on the second About", {}, "0 windows, 0 objects"},
      {"save new", {saved}, ""},
      {"save over", {saved}, ""},
      {"save cancelled", {"save cancelled"}, ""},
  };
  // Stops the test when the counts differ, because the loop below uses one index for both lists.
  ASSERT_EQ(expected.size(), steps.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].what);
    EXPECT_EQ(expected[i].what, steps[i].what);
    EXPECT_EQ(expected[i].log, steps[i].log);
    EXPECT_EQ(expected[i].state, steps[i].state);
  }
  // The file goes first, since RemoveDirectoryA removes only an empty directory.
  DeleteFileA((target + ".tri").c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
}  // namespace iw

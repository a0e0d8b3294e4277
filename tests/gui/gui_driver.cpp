/*
 * Drives the windows of its own process from a thread that does not own them. Reads and text
 * changes are sent with a time limit and are complete on return, while clicks, keys and menu
 * commands are only posted, so the caller has to wait for their effect. WaitUntil is the polling
 * loop under the window search, the save dialog and the screenshots. Watchdog stands apart from
 * these: its own thread ends the process when a guarded scope takes too long.
 */
#include "tests/gui/gui_driver.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace iw::gui {

// The condition is tested before the clock, so it runs at least once even with a timeout of 0. The
// unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives 32.
bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(10);
  }
}

// InternalGetWindowText reads the stored caption without sending a message, so a busy window
// thread cannot hold the caller. The contents of an edit field need EditText instead.
std::string WindowText(HWND window) {
  wchar_t wide[4096];
  const int length = InternalGetWindowText(window, wide, 4096);
  if (length <= 0) return std::string();
  char narrow[8192];
  const int bytes =
      WideCharToMultiByte(CP_ACP, 0, wide, length, narrow, sizeof narrow, nullptr, nullptr);
  return std::string(narrow, static_cast<std::size_t>(bytes > 0 ? bytes : 0));
}

std::string ClassName(HWND window) {
  char name[256];
  const int length = GetClassNameA(window, name, sizeof name);
  return std::string(name, static_cast<std::size_t>(length > 0 ? length : 0));
}

namespace {

// A null className accepts every class, and anyCaption makes the caption field irrelevant.
struct Search {
  const char* className;
  std::string caption;
  bool anyCaption = false;
  std::vector<HWND> found;
};

// Returns TRUE for rejected windows as well, since FALSE would end the enumeration. The process is
// checked first, so class and caption are compared only for visible windows of this process.
BOOL CALLBACK CollectWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  if (search->className != nullptr && ClassName(window) != search->className) return TRUE;
  if (!search->anyCaption && WindowText(window) != search->caption) return TRUE;
  search->found.push_back(window);
  return TRUE;
}

}  // namespace

std::vector<HWND> OwnWindows(const char* className, const std::string& caption) {
  Search search{className, caption, false, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> AllOwnWindows(const char* className) {
  Search search{className, std::string(), true, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string DescribeOwnWindows() {
  Search search{nullptr, std::string(), true, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  std::string out;
  for (HWND window : search.found) {
    if (!out.empty()) out += ", ";
    out += ClassName(window) + " [" + WindowText(window) + "]";
  }
  return out;
}

HWND FindOwnWindow(const char* className, const std::string& caption, unsigned timeoutMs) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        const std::vector<HWND> windows = OwnWindows(className, caption);
        if (windows.empty()) return false;
        // Windows are enumerated from the top down, so the front one is the topmost match.
        found = windows.front();
        return true;
      },
      timeoutMs);
  return found;
}

// Returns -1 when the window hangs or takes over 5 seconds. List boxes report their own errors as
// -1 too, so callers treat any negative result as failure.
LRESULT SendTimeout(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(window, message, wparam, lparam, SMTO_ABORTIFHUNG, 5000, &result))
    return -1;
  return static_cast<LRESULT>(result);
}

std::string EditText(HWND dialog, int id) {
  HWND edit = GetDlgItem(dialog, id);
  if (edit == nullptr) return std::string();
  // WM_GETTEXT counts the terminator in the buffer size, so at most 1023 characters come back.
  char text[1024] = {};
  const LRESULT got = SendTimeout(edit, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

bool SetEditText(HWND dialog, int id, const std::string& text) {
  HWND edit = GetDlgItem(dialog, id);
  if (edit == nullptr) return false;
  // The send returns only after the parent has handled the change notification. If that handler
  // opens a message box, this call is held until the box closes or the time limit passes.
  return SendTimeout(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) == TRUE;
}

void Click(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  // Posted, so a button that opens a modal window does not hold the caller.
  if (button != nullptr) PostMessageA(button, BM_CLICK, 0, 0);
}

// GetFocus would see only the calling thread's focus, so the dialog's thread is asked. The call
// fails unless cbSize is set.
HWND FocusOf(HWND dialog) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

void PressKey(HWND dialog, WPARAM key) {
  HWND target = FocusOf(dialog);
  if (target == nullptr) target = dialog;
  PostMessageA(target, WM_KEYDOWN, key, 1);
  // Bits 30 and 31 mark a key that was down and is now released, as a real key-up carries them.
  PostMessageA(target, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
}

void MenuCommand(HWND dialog, int command) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

namespace {

struct EditSearch {
  HWND edit = nullptr;
};

BOOL CALLBACK FindFileNameEdit(HWND child, LPARAM data) {
  // Both tests are needed, as another control may carry the same id.
  if (GetDlgCtrlID(child) == 0x47c && ClassName(child) == "Edit") {
    reinterpret_cast<EditSearch*>(data)->edit = child;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND FileNameEdit(HWND saveDialog) {
  EditSearch search;
  // EnumChildWindows also visits nested children, which GetDlgItem on the dialog would not reach.
  EnumChildWindows(saveDialog, FindFileNameEdit, reinterpret_cast<LPARAM>(&search));
  return search.edit;
}

bool AnswerSaveDialog(const std::string& path, bool cancel) {
  HWND box = FindOwnWindow("#32770", "Save As");
  HWND edit = nullptr;
  // Answered only once the dialog has built its controls.
  WaitUntil([&] { return box != nullptr && (edit = FileNameEdit(box)) != nullptr; });
  if (edit == nullptr) return false;
  if (cancel) {
    Click(box, IDCANCEL);
    return true;
  }
  // The path is sent and in place before the posted OK is handled.
  SendTimeout(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  Click(box, IDOK);
  return true;
}

std::vector<std::string> ListLines(HWND dialog, int id) {
  std::vector<std::string> lines;
  HWND list = GetDlgItem(dialog, id);
  if (list == nullptr) return lines;
  const LRESULT count = SendTimeout(list, LB_GETCOUNT);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendTimeout(list, LB_GETTEXTLEN, static_cast<WPARAM>(i));
    if (length < 0) break;
    // One extra byte for the terminator LB_GETTEXT writes: "Done." needs 6, and the resize below
    // brings it back to 5.
    std::string line(static_cast<std::size_t>(length) + 1, '\0');
    const LRESULT got =
        SendTimeout(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&line[0]));
    if (got < 0) break;
    line.resize(static_cast<std::size_t>(got));
    lines.push_back(line);
  }
  return lines;
}

Watchdog::Watchdog(unsigned seconds, const std::string& what)
    : done_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      thread_(nullptr),
      milliseconds_(seconds * 1000u),
      what_(what) {
  // Started last, because Watch reads the event, the time limit and the text from this object.
  thread_ = CreateThread(nullptr, 0, &Watchdog::Watch, this, 0, nullptr);
}

Watchdog::~Watchdog() {
  // Wakes the thread and then waits for it, since Watch still uses the members. Only after that
  // may the handles be closed.
  SetEvent(done_);
  if (thread_ != nullptr) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  CloseHandle(done_);
}

DWORD WINAPI Watchdog::Watch(void* self) {
  auto* dog = static_cast<Watchdog*>(self);
  if (WaitForSingleObject(dog->done_, dog->milliseconds_) == WAIT_OBJECT_0) return 0;
  std::fprintf(stderr, "HUNG: %s; open windows: %s\n", dog->what_.c_str(),
               DescribeOwnWindows().c_str());
  std::fflush(stderr);
  // A blocked thread cannot be unwound from here, so the whole process ends with code 3. No normal
  // exit work runs, hence the flush before it.
  TerminateProcess(GetCurrentProcess(), 3);
  return 0;
}

bool ScreenshotsRequested() {
  const char* dir = std::getenv("IW_GUI_SHOTS");
  return dir != nullptr && *dir != '\0';
}

bool Screenshot(HWND window, const std::string& name) {
  // Counts as success, so tests can expect true even when no pictures are wanted.
  if (!ScreenshotsRequested()) return true;
  const std::string dir = std::getenv("IW_GUI_SHOTS");
  // On top and freshly painted, then give the X server a moment.
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // Comes back once the window's thread has handled it, or after the time limit.
  SendTimeout(window, WM_NULL);
  Sleep(400);
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return false;
  const std::string base = dir + "\\" + name;
  {
    // The inner scope closes the file before it is renamed. It holds left, top, width and height:
    // a window from (100, 50) to (500, 350) gives "100 50 400 300".
    std::ofstream request(base + ".tmp");
    request << rect.left << ' ' << rect.top << ' ' << (rect.right - rect.left) << ' '
            << (rect.bottom - rect.top) << '\n';
  }
  // Removed before the request appears, or an old marker would end the wait below at once.
  DeleteFileA((base + ".done").c_str());
  // The rename publishes the finished request in one step, so the watcher does not read a
  // half-written one.
  if (!MoveFileExA((base + ".tmp").c_str(), (base + ".req").c_str(), MOVEFILE_REPLACE_EXISTING))
    return false;
  // The script's watcher writes <name>.png, then <name>.done.
  return WaitUntil(
      [&] { return GetFileAttributesA((base + ".done").c_str()) != INVALID_FILE_ATTRIBUTES; },
      30000);
}

}  // namespace iw::gui

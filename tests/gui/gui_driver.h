// Drives real windows of this process from a second thread, the way a user
// would, without ever blocking on a window that hangs: texts are read with
// InternalGetWindowText, messages go out with SendMessageTimeout or are posted.
// Also takes screenshots through the test script (run_gui_test.sh).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace iw::gui {

// Polls until done() is true or timeoutMs has passed; true when done.
bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs = 20000);

// The text of a window or control, read without sending it a message.
std::string WindowText(HWND window);
std::string ClassName(HWND window);

// The visible top-level window of this process with this class (null: any) and
// caption, waiting up to timeoutMs. Null when none appeared.
HWND FindOwnWindow(const char* className, const std::string& caption, unsigned timeoutMs = 20000);
// Every visible top-level window of this process with this class and caption.
std::vector<HWND> OwnWindows(const char* className, const std::string& caption);

// Every visible top-level window of this process with this class.
std::vector<HWND> AllOwnWindows(const char* className);

// "class [caption]" of every visible top-level window of this process, for
// failure messages.
std::string DescribeOwnWindows();

// Sends with a time-out of 5 s; the result, or -1 on time-out.
LRESULT SendTimeout(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0);

// The text of an edit, asked from the edit (an edit keeps its text itself).
// Empty on time-out.
std::string EditText(HWND dialog, int id);

// Types text into an edit the way a paste would (WM_SETTEXT: the edit then
// notifies its dialog of the change).
bool SetEditText(HWND dialog, int id, const std::string& text);
// Clicks a button (posted, so a modal window that the click opens does not
// block the driver).
void Click(HWND dialog, int id);
// Presses and releases a key on the window with the keyboard focus of the
// dialog's thread (Enter, Esc ...).
void PressKey(HWND dialog, WPARAM key);
// A menu command as the menu sends it.
void MenuCommand(HWND dialog, int command);

// The Edit of a save dialog's file-name box (id 0x47c, inside a ComboBoxEx32).
HWND FileNameEdit(HWND saveDialog);
// Waits for the "Save As" dialog, types path into its file-name box and
// presses its Save button (cancel: its Cancel button). False when it did not
// appear.
bool AnswerSaveDialog(const std::string& path, bool cancel = false);

// The lines of a list box.
std::vector<std::string> ListLines(HWND dialog, int id);

// The focused window of the thread that owns dialog.
HWND FocusOf(HWND dialog);

// Ends the process with exit code 3 and a message naming what hung, when it
// is not destroyed within seconds: a dialog that the driver could not close
// must fail the test, not hold it until the test's time-out.
class Watchdog {
 public:
  Watchdog(unsigned seconds, const std::string& what);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  static DWORD WINAPI Watch(void* self);
  HANDLE done_;
  HANDLE thread_;
  DWORD milliseconds_;
  std::string what_;
};

// Saves a PNG of the window's screen area as <screenshot dir>/<name>.png, when
// the test script serves screenshots (IW_GUI_SHOTS set). True when the file was
// written, or when no screenshots are asked for.
bool Screenshot(HWND window, const std::string& name);
bool ScreenshotsRequested();

}  // namespace iw::gui

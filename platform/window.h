// The window layer: dialogs made from a template id, their controls, message
// boxes, the save dialog and the dialog's own message queue.
//
// The dialog logic (dialog/) derives from `Dialog` and overrides its handlers;
// it never sees a backend type. Each backend supplies `CreateWindowBackend`:
// platform/win32 builds the window from the resource template with
// DialogBoxParam / CreateDialogParam, platform/headless keeps the controls in
// memory and lets tests drive them (platform/headless/window_headless.h).
//
// Names avoid the Win32 macros (MessageBox, LoadIcon, PostMessage ...), since
// the Win32 backend includes <windows.h> before this header.
//
// Threads: every call below is made on the thread that runs the dialog (the
// host's thread). Workers only post notifications (platform.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace iw {

// Modal results and the two standard command ids (Enter, Esc).
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
// The result of DoModal when the window could not be made.
inline constexpr int kDialogFailed = -1;

// First private window message; the run notifications are 1025 ... 1029.
inline constexpr unsigned kUserMessageBase = 1024;

// Message-box styles (the Win32 values).
inline constexpr unsigned kMessageBoxOk = 0;
inline constexpr unsigned kMessageBoxIconExclamation = 48;

// An icon of the module's resources: an HICON on Win32, a token on headless.
using IconHandle = void*;

// Loads group icon `id` from the module's own resources at the size of a
// window's big icon (smallIcon false) or small icon (smallIcon true). Null when it
// is missing. The icon lives as long as the module; it is never released.
IconHandle LoadModuleIcon(int id, bool smallIcon = false);

// Makes the module's own resources and user-interface state current for an
// exported entry that shows windows, and restores the caller's on destruction.
// Put one at the top of such an entry, before anything else.
class ModuleStateScope {
 public:
  ModuleStateScope();
  ~ModuleStateScope();
  ModuleStateScope(const ModuleStateScope&) = delete;
  ModuleStateScope& operator=(const ModuleStateScope&) = delete;

 private:
  void* saved_ = nullptr;  // backend's saved state
};

// What a save dialog asks. `filter` is in the pipe form
// "Triangle Files (*.tri))|*.tri|": pairs of description and pattern, each
// ended by '|'.
struct SaveFileRequest {
  std::string defaultExtension;  // without the dot, e.g. "tri"
  std::string defaultName;       // e.g. "NoName"
  std::string filter;
  bool confirmReplace = true;  // ask before an existing file is replaced
};

// A paint session of a window (BeginPaint ... EndPaint), made by
// Dialog::BeginPaint inside OnPaint.
class PaintDevice {
 public:
  virtual ~PaintDevice() = default;
  // The platform's icon-erase message (WM_ICONERASEBKGND) with this device.
  virtual void EraseIconBackground() = 0;
  // Draws icon with its top-left corner at (x, y) in client coordinates.
  virtual void DrawIconAt(int x, int y, IconHandle icon) = 0;
};

struct Size {
  int width = 0;
  int height = 0;
};

class Dialog;

// The backend half of one dialog window; made by CreateWindowBackend, owned by
// its Dialog. Control calls on a window that does not exist (before creation or
// after destruction) do nothing and read as empty / 0 / false.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  // Makes the window from the template, calls Dialog::OnInitDialog, runs the
  // modal loop until EndDialog and destroys the window. Returns the value given
  // to EndDialog, or kDialogFailed when the window could not be made.
  virtual int RunModal() = 0;
  // Makes the window modeless, with no parent window, visible, after
  // OnInitDialog. False when it could not be made.
  virtual bool CreateModeless() = 0;
  // Ends a modal dialog with result (its loop returns after the current handler).
  virtual void EndDialog(int result) = 0;
  // Destroys the window; afterwards calls Dialog::OnWindowDestroyed as its last
  // action (the dialog may delete itself there, and with it this backend).
  virtual void DestroyWindow() = 0;
  virtual bool HasWindow() const = 0;
  // The notify window of the launchers: an HWND on Win32, a
  // headless::MessageQueue* on headless. Null while there is no window.
  virtual WindowHandle Handle() const = 0;

  // Controls by id. SetItemText on an edit does not call OnEditChange: only the
  // user's edits do.
  virtual void SetItemText(int id, const std::string& text) = 0;
  virtual std::string GetItemText(int id) const = 0;
  virtual void EnableItem(int id, bool enabled) = 0;
  virtual bool IsItemEnabled(int id) const = 0;
  virtual void SetFocusTo(int id) = 0;
  // Check boxes and radio buttons: checked or not.
  virtual void SetCheck(int id, bool checked) = 0;
  virtual bool IsChecked(int id) const = 0;

  // List box.
  virtual int ListAddString(int id, const std::string& text) = 0;  // index of the line
  virtual int ListCount(int id) const = 0;
  virtual std::string ListGetText(int id, int index) const = 0;  // empty when out of range

  // Progress bar.
  virtual void ProgressSetRange(int id, int low, int high) = 0;
  virtual void ProgressSetPos(int id, int position) = 0;

  // Items of the window's menu, by command id: enabled, or grayed.
  virtual void EnableMenuItem(int command, bool enabled) = 0;

  // Window icons.
  virtual void SetIcon(IconHandle icon, bool big) = 0;
  virtual bool IsMinimized() const = 0;
  virtual Size ClientSize() const = 0;
  virtual Size IconMetrics() const = 0;  // the system's icon width and height
  virtual std::unique_ptr<PaintDevice> BeginPaint() = 0;
  // The platform's default handling of the paint message.
  virtual void DefaultPaint() = 0;
  // Invalidates and erases the whole window and repaints it at once.
  virtual void RedrawNow() = 0;

  // A modal message box owned by this window; returns the button id pressed.
  // caption null: the module's name. While message-box recording is on
  // (platform.h) the box is logged instead of shown, as ShowMessageBox does; the
  // headless backend always logs it and answers from its script.
  virtual int ShowMessage(const std::string& text, const char* caption, unsigned style) = 0;
  // A modal save dialog; true with the full path of the chosen file, false when
  // the user left it any other way.
  virtual bool ShowSaveDialog(const SaveFileRequest& request, std::string* path) = 0;

  // Posts message to the window's own queue; returns at once.
  virtual void PostToSelf(unsigned message, std::intptr_t first, std::intptr_t second) = 0;
  // Removes at most one pending message of the calling thread's queue and
  // dispatches it. True when one was dispatched.
  virtual bool PumpOne() = 0;
};

// Each backend defines this. Never null.
std::unique_ptr<WindowBackend> CreateWindowBackend(Dialog& owner, int templateId);

// Controls bound to members by the data exchange (DataExchange::Control).
class ListBoxControl {
 public:
  int AddString(const std::string& text);
  int GetCount() const;
  std::string GetText(int index) const;
  int id() const { return id_; }

 private:
  friend class DataExchange;
  WindowBackend* backend_ = nullptr;
  int id_ = 0;
};

class ProgressControl {
 public:
  void SetRange(int low, int high);
  void SetPos(int position);
  int id() const { return id_; }

 private:
  friend class DataExchange;
  WindowBackend* backend_ = nullptr;
  int id_ = 0;
};

// One exchange between a dialog's members and its controls. From members to
// controls (saveAndValidate false) every call writes the control. From controls
// to members (true) every call reads, parses and checks its control; the first
// control that cannot be read or fails its range shows the platform's standard
// message (a modal box with the exclamation icon), gets the focus and marks the
// exchange failed; every later call of the same exchange does nothing.
//
// Reading order of a failed check: a value that parses is stored in the member
// before its range is checked (so an out-of-range value reaches the member);
// a value that does not parse leaves the member unchanged.
class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool saveAndValidate);

  bool saveAndValidate() const { return save_; }
  bool failed() const { return failed_; }

  // Signed integer, checked against min ... max.
  void Integer(int id, std::int32_t& value, std::int32_t min, std::int32_t max);
  // Unsigned integer, checked against min ... max.
  void Unsigned(int id, std::uint32_t& value, std::uint32_t min, std::uint32_t max);
  // Double, no range; written with up to 15 significant digits.
  void Number(int id, double& value);
  // Check box: 1 checked, 0 not.
  void Check(int id, std::int32_t& value);
  // Binds a member control to control id (both directions).
  void Control(int id, ListBoxControl& control);
  void Control(int id, ProgressControl& control);

 private:
  void Fail(int id, const std::string& message);

  Dialog& dialog_;
  bool save_;
  bool failed_ = false;
};

// The standard validation messages (exposed for tests).
std::string IntegerRangeMessage(long long min,
                                long long max);  // "Please enter an integer between 1 and 100."
std::string IntegerMessage();                    // "Please enter an integer."
std::string UnsignedMessage();  // "Please enter a whole number that is not negative."
std::string NumberMessage();    // "Please enter a number."

// A dialog window. The logic derives from it and overrides the handlers; the
// backend calls the handlers on the dialog's thread.
class Dialog {
 public:
  explicit Dialog(int templateId);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  int templateId() const { return templateId_; }

  // Shows the dialog modally; returns the EndDialog result, or kDialogFailed.
  int DoModal();
  // Creates the window modeless and visible, with no parent window.
  bool Create();
  void EndDialog(int result);
  void DestroyWindow();
  bool HasWindow() const;
  WindowHandle Handle() const;

  // Runs DoDataExchange in the given direction; false when it failed.
  bool UpdateData(bool saveAndValidate = true);

  // ---- Handlers (the message map), called by the backend -------------------
  // Initialization; the default runs UpdateData(false) (binding the member
  // controls) and returns true (the platform sets the focus). Overrides call
  // Dialog::OnInitDialog first.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange& dx);
  // Enter (command 1). Default: UpdateData(true), then EndDialog(kIdOk).
  virtual void OnOK();
  // Esc, the close box (command 2). Default: EndDialog(kIdCancel).
  virtual void OnCancel();
  // A button click or a menu command other than 1 and 2.
  virtual void OnCommand(int id);
  // The user changed the text of edit id.
  virtual void OnEditChange(int id);
  // A private message (kUserMessageBase and above). True when handled; the
  // window procedure then returns 0.
  virtual bool OnUserMessage(unsigned message, std::intptr_t first, std::intptr_t second);
  // Paint message. Default: DefaultPaint().
  virtual void OnPaint();
  // Query-drag-icon message; null for the platform's default.
  virtual IconHandle OnQueryDragIcon();
  // After the window has been destroyed (the last message a window gets).
  // Default: nothing. Self-deleting windows `delete this` here.
  virtual void OnWindowDestroyed();

  // ---- Operations for the handlers -----------------------------------------
  void SetItemText(int id, const std::string& text) { backend_->SetItemText(id, text); }
  std::string GetItemText(int id) const { return backend_->GetItemText(id); }
  void SetItemInt(int id, long long value) { SetItemText(id, std::to_string(value)); }
  void EnableItem(int id, bool enabled) { backend_->EnableItem(id, enabled); }
  bool IsItemEnabled(int id) const { return backend_->IsItemEnabled(id); }
  void SetFocusTo(int id) { backend_->SetFocusTo(id); }
  void SetCheck(int id, bool checked) { backend_->SetCheck(id, checked); }
  bool IsChecked(int id) const { return backend_->IsChecked(id); }
  // Checks id and unchecks the other buttons first ... last.
  void CheckRadioButton(int first, int last, int id);
  // The checked button of first ... last, or 0 when none is.
  int GetCheckedRadioButton(int first, int last) const;
  void EnableMenuItem(int command, bool enabled) { backend_->EnableMenuItem(command, enabled); }
  void SetIcon(IconHandle icon, bool big) { backend_->SetIcon(icon, big); }
  bool IsMinimized() const { return backend_->IsMinimized(); }
  Size ClientSize() const { return backend_->ClientSize(); }
  Size IconMetrics() const { return backend_->IconMetrics(); }
  std::unique_ptr<PaintDevice> BeginPaint() { return backend_->BeginPaint(); }
  void DefaultPaint() { backend_->DefaultPaint(); }
  void RedrawNow() { backend_->RedrawNow(); }
  int ShowMessage(const std::string& text, const char* caption = nullptr,
                  unsigned style = kMessageBoxOk) {
    return backend_->ShowMessage(text, caption, style);
  }
  bool ShowSaveDialog(const SaveFileRequest& request, std::string* path) {
    return backend_->ShowSaveDialog(request, path);
  }
  void PostToSelf(unsigned message, std::intptr_t first, std::intptr_t second) {
    backend_->PostToSelf(message, first, second);
  }
  bool PumpOne() { return backend_->PumpOne(); }

  WindowBackend& backend() { return *backend_; }

 private:
  friend class DialogTracker;
  int templateId_;
  std::unique_ptr<WindowBackend> backend_;
  std::shared_ptr<Dialog*> lifetime_;  // *lifetime_ = this until destruction
};

// A reference to a dialog that may delete itself (the modeless windows): get()
// is null once the dialog object is gone.
class DialogTracker {
 public:
  DialogTracker() = default;
  explicit DialogTracker(Dialog* dialog)
      : cell_(dialog ? dialog->lifetime_ : std::shared_ptr<Dialog*>()) {}
  Dialog* get() const { return cell_ ? *cell_ : nullptr; }

 private:
  std::shared_ptr<Dialog*> cell_;
};

}  // namespace iw

// The headless backend of the window layer: every window is an in-memory set of
// controls built from a template table (window_templates.cpp, the portable
// counterpart of the resource script), and tests drive it.
//
// How a test drives a dialog:
//   - A modal dialog runs the next script queued with PushModalScript inside
//     DoModal, on the caller's thread. The script types into edits, clicks
//     buttons and menu items, dispatches the window's queue and ends the dialog
//     (OK, Cancel, Enter, Esc, close box). DoModal with no script queued fails
//     (kDialogFailed), as a dialog that cannot be shown.
//   - Modeless windows are listed by LiveWindows / FindLiveWindow while they
//     exist.
//   - Message boxes of a window are logged in the platform's message-box log
//     (TakeShownMessageBoxes) and answered from PushMessageBoxAnswer (default OK).
//   - Save dialogs are answered from PushSaveDialogAnswer (default: cancelled)
//     and logged (TakeSaveDialogRequests).
// All of this runs on one thread, the dialog's; only the window's MessageQueue
// takes posts from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/message_queue.h"
#include "platform/window.h"
#include "platform/window_templates.h"

namespace iw::headless {

// ---- A window --------------------------------------------------------------------------

class HeadlessWindow final : public WindowBackend {
 public:
  HeadlessWindow(Dialog& owner, int templateId);
  ~HeadlessWindow() override;

  // WindowBackend.
  int RunModal() override;
  bool CreateModeless() override;
  void EndDialog(int result) override;
  void DestroyWindow() override;
  bool HasWindow() const override { return exists_; }
  WindowHandle Handle() const override;
  void SetItemText(int id, const std::string& text) override;
  std::string GetItemText(int id) const override;
  void EnableItem(int id, bool enabled) override;
  bool IsItemEnabled(int id) const override;
  void SetFocusTo(int id) override;
  void SetCheck(int id, bool checked) override;
  bool IsChecked(int id) const override;
  int ListAddString(int id, const std::string& text) override;
  int ListCount(int id) const override;
  std::string ListGetText(int id, int index) const override;
  void ProgressSetRange(int id, int low, int high) override;
  void ProgressSetPos(int id, int position) override;
  void EnableMenuItem(int command, bool enabled) override;
  void SetIcon(IconHandle icon, bool big) override;
  bool IsMinimized() const override { return minimized_; }
  Size ClientSize() const override;
  Size IconMetrics() const override { return {32, 32}; }
  std::unique_ptr<PaintDevice> BeginPaint() override;
  void DefaultPaint() override;
  void RedrawNow() override { ++redraws_; }
  int ShowMessage(const std::string& text, const char* caption, unsigned style) override;
  bool ShowSaveDialog(const SaveFileRequest& request, std::string* path) override;
  void PostToSelf(unsigned message, std::intptr_t first, std::intptr_t second) override;
  bool PumpOne() override;

  // ---- What a test does ---------------------------------------------------------
  int templateId() const { return templateId_; }
  Dialog& dialog() { return owner_; }

  // The user types text into edit id (replacing its text): the text changes and
  // the dialog's edit-change handler runs. False (nothing happens) when id is not
  // an enabled edit of a live window.
  bool Type(int id, const std::string& text);
  // The user clicks button id: check boxes toggle, radio buttons check
  // themselves and uncheck the rest of their group, then the dialog's handler
  // runs (id 1: OnOK, 2: OnCancel, else OnCommand). False when id is not an
  // enabled button of a live window. The window may be gone afterwards.
  bool Click(int id);
  // The user picks menu item command; false when it is grayed or missing.
  bool Command(int command);
  void PressEnter();   // OnOK (no push button is the default)
  void PressEscape();  // OnCancel
  void CloseBox();     // OnCancel
  void SetMinimized(bool minimized) { minimized_ = minimized; }
  // A paint message: OnPaint runs; PaintLog() then lists what it drew.
  void Paint();
  IconHandle QueryDragIcon();

  // Waits up to timeoutMs for a message of the window's queue and dispatches it.
  bool DispatchOne(unsigned timeoutMs);
  // Dispatches every message already pending; returns how many.
  int DispatchPending();
  // Dispatches messages until pred() holds; false when none arrived for
  // idleTimeoutMs first.
  bool DispatchUntil(const std::function<bool()>& pred, unsigned idleTimeoutMs = 30000);
  // Called with every message the window dispatches, before its handler.
  void SetDispatchObserver(std::function<void(const Notification&)> observer) {
    observer_ = std::move(observer);
  }
  std::size_t PendingMessages() { return queue_.Size(); }

  // Reading the window.
  std::string Text(int id) const { return GetItemText(id); }
  bool Enabled(int id) const { return IsItemEnabled(id); }
  bool Checked(int id) const { return IsChecked(id); }
  bool MenuEnabled(int command) const;
  std::vector<std::string> Lines(int id) const;
  int ProgressPos(int id) const;
  int ProgressLow(int id) const;
  int ProgressHigh(int id) const;
  int FocusedId() const { return focus_; }
  IconHandle Icon(bool big) const { return big ? bigIcon_ : smallIcon_; }
  const std::vector<std::string>& PaintLog() const { return paintLog_; }
  int RedrawCount() const { return redraws_; }
  std::string Caption() const;
  bool Ended() const { return ended_; }
  int Result() const { return result_; }
  bool IsModal() const { return modal_; }
  bool HasControl(int id) const { return controls_.count(id) != 0; }

 private:
  struct ControlState {
    ControlKind kind = ControlKind::kLabel;
    std::string text;
    bool enabled = true;
    bool checked = false;
    bool groupStart = false;
    std::vector<std::string> lines;
    int low = 0, high = 100, position = 0;
  };
  class PaintSession;

  void MakeWindow();
  bool HaveTemplate();  // finds the template on the first window made
  void ForgetWindow();
  void Dispatch(const Notification& n);
  ControlState* Find(int id);
  const ControlState* Find(int id) const;

  Dialog& owner_;
  int templateId_;
  const DialogTemplate* template_ = nullptr;
  bool exists_ = false;
  bool modal_ = false;
  bool ended_ = false;
  int result_ = 0;
  bool minimized_ = false;
  int focus_ = 0;
  int redraws_ = 0;
  IconHandle bigIcon_ = nullptr;
  IconHandle smallIcon_ = nullptr;
  std::map<int, ControlState> controls_;
  std::vector<int> order_;    // control ids in template order
  std::map<int, bool> menu_;  // command -> enabled
  std::vector<std::string> paintLog_;
  MessageQueue queue_;
  std::function<void(const Notification&)> observer_;
};

// ---- Scripts and logs -----------------------------------------------------------------

using ModalScript = std::function<void(HeadlessWindow&)>;

// The next modal dialog runs script (first in, first out). When the script
// returns with the dialog still open, the backend presses the close box; if a run
// keeps it open, it dispatches the queue until the run is over and tries again.
void PushModalScript(ModalScript script);

// The button id the next message box returns (default kIdOk).
void PushMessageBoxAnswer(int answer);

struct SaveDialogAnswer {
  bool ok = false;               // false: the user cancelled
  std::string path;              // full path of the chosen file
  bool replaceConfirmed = true;  // the answer to the replace question, if asked
};
// The next save dialog returns this; with none queued it is cancelled.
void PushSaveDialogAnswer(SaveDialogAnswer answer);

struct SaveDialogRecord {
  SaveFileRequest request;
  bool replaceAsked = false;  // the file existed and confirmation was asked
};
std::vector<SaveDialogRecord> TakeSaveDialogRequests();

// Live windows, oldest first; FindLiveWindow gives the newest of a template.
std::vector<HeadlessWindow*> LiveWindows();
HeadlessWindow* FindLiveWindow(int templateId);

// Forgets every queued script and answer and the save-dialog log.
void ResetHeadlessScripts();

}  // namespace iw::headless

// The headless backend of the window layer (see window_headless.h).
#include "platform/headless/window_headless.h"

#include <chrono>
#include <cstdio>
#include <deque>

#include "platform/message_box_log.h"

namespace iw {

namespace {
// A distinct token per icon id and size; never dereferenced.
char g_iconTokens[2][256];
}  // namespace

// Ids outside 0 to 255 give null because each size has 256 tokens. The same id and size give the
// same pointer every time, so handles can be compared.
IconHandle LoadModuleIcon(int id, bool smallIcon) {
  if (id < 0 || id >= 256) return nullptr;
  return &g_iconTokens[smallIcon ? 1 : 0][id];
}

ModuleStateScope::ModuleStateScope() = default;
ModuleStateScope::~ModuleStateScope() = default;

std::unique_ptr<WindowBackend> CreateWindowBackend(Dialog& owner, int templateId) {
  return std::make_unique<headless::HeadlessWindow>(owner, templateId);
}

namespace headless {

namespace {

// One set shared by every headless window in the process. The queues are consumed from the front;
// live holds plain pointers that own nothing, so each window must take itself out.
struct Scripts {
  std::deque<ModalScript> modal;
  std::deque<int> messageBoxAnswers;
  std::deque<SaveDialogAnswer> saveAnswers;
  std::vector<SaveDialogRecord> saveLog;
  std::vector<HeadlessWindow*> live;
};

Scripts& State() {
  static Scripts scripts;
  return scripts;
}

// Does nothing for a window that is not listed, so ForgetWindow and then the destructor may both
// call it.
void Unregister(HeadlessWindow* window) {
  auto& live = State().live;
  for (auto it = live.begin(); it != live.end(); ++it) {
    if (*it == window) {
      live.erase(it);
      return;
    }
  }
}

// Probes by opening for reading, so a file that exists but cannot be opened counts as absent.
bool FileExists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

}  // namespace

void PushModalScript(ModalScript script) { State().modal.push_back(std::move(script)); }
void PushMessageBoxAnswer(int answer) { State().messageBoxAnswers.push_back(answer); }
void PushSaveDialogAnswer(SaveDialogAnswer answer) {
  State().saveAnswers.push_back(std::move(answer));
}
// The swap leaves the log empty, so each record is handed out once.
std::vector<SaveDialogRecord> TakeSaveDialogRequests() {
  std::vector<SaveDialogRecord> taken;
  taken.swap(State().saveLog);
  return taken;
}
// A copy of the list: closing a window while walking it does not disturb the walk, but the pointer
// to a deleted window dangles.
std::vector<HeadlessWindow*> LiveWindows() { return State().live; }
HeadlessWindow* FindLiveWindow(int templateId) {
  const auto& live = State().live;
  for (auto it = live.rbegin(); it != live.rend(); ++it) {
    if ((*it)->templateId() == templateId) return *it;
  }
  return nullptr;
}
// The live list stays as it is, since it mirrors windows that still exist rather than queued test
// input.
void ResetHeadlessScripts() {
  Scripts& s = State();
  s.modal.clear();
  s.messageBoxAnswers.clear();
  s.saveAnswers.clear();
  s.saveLog.clear();
}

// ---- Painting ----------------------------------------------------------------------------

class HeadlessWindow::PaintSession final : public PaintDevice {
 public:
  // Writes into the window's own log by reference, so a session must end before its window is
  // deleted. "begin" and "end" come from its lifetime and bracket whatever was drawn.
  explicit PaintSession(std::vector<std::string>& log) : log_(log) { log_.push_back("begin"); }
  ~PaintSession() override { log_.push_back("end"); }
  void EraseIconBackground() override { log_.push_back("erase icon background"); }
  void DrawIconAt(int x, int y, IconHandle icon) override {
    log_.push_back("icon " + std::to_string(x) + " " + std::to_string(y) + (icon ? "" : " (none)"));
  }

 private:
  std::vector<std::string>& log_;
};

// ---- The window ------------------------------------------------------------------------

HeadlessWindow::HeadlessWindow(Dialog& owner, int templateId)
    : owner_(owner), templateId_(templateId) {}

bool HeadlessWindow::HaveTemplate() {
  // Looked up when the window is made: a dialog hands its templates in after
  // its base, and with it this backend, was made.
  if (template_ == nullptr) template_ = FindDialogTemplate(templateId_);
  return template_ != nullptr;
}

// Covers a window deleted while still open, which would otherwise leave a dangling pointer in the
// live list. The owner is not notified here.
HeadlessWindow::~HeadlessWindow() { Unregister(this); }

// Needs a found template and no existing window; both callers check this first. Controls, menu,
// paint log, focus and result start afresh, while icons, the minimized flag, the redraw count and
// queued messages carry over from an earlier window.
void HeadlessWindow::MakeWindow() {
  controls_.clear();
  order_.clear();
  menu_.clear();
  paintLog_.clear();
  for (std::size_t i = 0; i < template_->controlCount; ++i) {
    const ControlTemplate& c = template_->controls[i];
    ControlState state;
    state.kind = c.kind;
    state.text = c.caption ? c.caption : "";
    state.groupStart = c.groupStart;
    controls_[c.id] = state;
    // The map sorts by id, so the template's order is kept separately; Click needs it to find the
    // bounds of a radio group.
    order_.push_back(c.id);
  }
  for (std::size_t i = 0; i < template_->menuCount; ++i) menu_[template_->menu[i].command] = true;
  exists_ = true;
  ended_ = false;
  result_ = 0;
  focus_ = 0;
  State().live.push_back(this);
}

// Clearing exists_ makes Find return null, which turns the item setters into no-ops. The result
// and paint log stay readable. Telling the owner is left to the callers.
void HeadlessWindow::ForgetWindow() {
  exists_ = false;
  Unregister(this);
}

int HeadlessWindow::RunModal() {
  if (!HaveTemplate() || exists_) return kDialogFailed;
  Scripts& s = State();
  if (s.modal.empty()) return kDialogFailed;
  // Taken off the queue before it runs, so a dialog opened from inside this script gets the next
  // script, not this one again.
  ModalScript script = std::move(s.modal.front());
  s.modal.pop_front();

  modal_ = true;
  MakeWindow();
  owner_.OnInitDialog();
  // OnInitDialog may already have ended the dialog; its script is then used up without running.
  if (!ended_) script(*this);
  // A script that leaves the dialog open: close it as the user would, after
  // letting a run in progress finish so no worker posts to a gone window.
  for (int attempt = 0; !ended_ && attempt < 3; ++attempt) {
    CloseBox();
    // The 2000 ms is idle time and starts again with each message, so a run that keeps posting is
    // waited for however long it takes.
    if (!ended_) DispatchUntil([this] { return ended_; }, 2000);
  }
  // Copied to a local so that nothing of this object is read after OnWindowDestroyed. A dialog
  // still open after three close attempts reports kDialogFailed.
  const int result = ended_ ? result_ : kDialogFailed;
  ForgetWindow();
  modal_ = false;
  owner_.OnWindowDestroyed();
  return result;
}

bool HeadlessWindow::CreateModeless() {
  if (!HaveTemplate() || exists_) return false;
  modal_ = false;
  MakeWindow();
  owner_.OnInitDialog();
  return true;
}

// Only marks the end: the window stays usable until RunModal sees the flag and tears it down. If
// called twice, the later result wins.
void HeadlessWindow::EndDialog(int result) {
  if (!exists_) return;
  ended_ = true;
  result_ = result;
}

void HeadlessWindow::DestroyWindow() {
  if (!exists_) return;
  if (modal_) {  // a modal window is destroyed by its loop
    EndDialog(kIdCancel);
    return;
  }
  // Must come before the callback, because no member may be touched once the owner might have
  // deleted this object.
  ForgetWindow();
  owner_.OnWindowDestroyed();  // may delete the dialog and this backend
}

WindowHandle HeadlessWindow::Handle() const {
  return exists_ ? const_cast<MessageQueue&>(queue_).handle() : nullptr;
}

// The gate for item access: null when there is no window or no such id, so setters do nothing and
// getters return a default. The pointer stays valid until MakeWindow clears the map.
HeadlessWindow::ControlState* HeadlessWindow::Find(int id) {
  if (!exists_) return nullptr;
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

const HeadlessWindow::ControlState* HeadlessWindow::Find(int id) const {
  if (!exists_) return nullptr;
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

void HeadlessWindow::SetItemText(int id, const std::string& text) {
  if (ControlState* c = Find(id)) c->text = text;
}

std::string HeadlessWindow::GetItemText(int id) const {
  const ControlState* c = Find(id);
  return c ? c->text : std::string();
}

void HeadlessWindow::EnableItem(int id, bool enabled) {
  if (ControlState* c = Find(id)) c->enabled = enabled;
}

bool HeadlessWindow::IsItemEnabled(int id) const {
  const ControlState* c = Find(id);
  return c != nullptr && c->enabled;
}

void HeadlessWindow::SetFocusTo(int id) {
  if (Find(id) != nullptr) focus_ = id;
}

void HeadlessWindow::SetCheck(int id, bool checked) {
  if (ControlState* c = Find(id)) c->checked = checked;
}

bool HeadlessWindow::IsChecked(int id) const {
  const ControlState* c = Find(id);
  return c != nullptr && c->checked;
}

int HeadlessWindow::ListAddString(int id, const std::string& text) {
  ControlState* c = Find(id);
  if (c == nullptr || c->kind != ControlKind::kListBox) return -1;
  c->lines.push_back(text);
  return static_cast<int>(c->lines.size()) - 1;
}

int HeadlessWindow::ListCount(int id) const {
  const ControlState* c = Find(id);
  return c ? static_cast<int>(c->lines.size()) : 0;
}

std::string HeadlessWindow::ListGetText(int id, int index) const {
  const ControlState* c = Find(id);
  if (c == nullptr || index < 0 || index >= static_cast<int>(c->lines.size())) return {};
  return c->lines[static_cast<std::size_t>(index)];
}

// The stored position is not clamped again, so set the range first: with the default 0 to 100, a
// position of 250 is stored as 100 and stays 100 after widening to 500.
void HeadlessWindow::ProgressSetRange(int id, int low, int high) {
  if (ControlState* c = Find(id)) {
    c->low = low;
    c->high = high;
  }
}

void HeadlessWindow::ProgressSetPos(int id, int position) {
  ControlState* c = Find(id);
  if (c == nullptr) return;
  // A progress bar clamps its position to its range.
  if (position < c->low) position = c->low;
  if (position > c->high) position = c->high;
  c->position = position;
}

// Unknown commands are ignored, not added, so the menu keeps exactly the template's commands.
void HeadlessWindow::EnableMenuItem(int command, bool enabled) {
  if (!exists_) return;
  auto it = menu_.find(command);
  if (it != menu_.end()) it->second = enabled;
}

void HeadlessWindow::SetIcon(IconHandle icon, bool big) {
  if (!exists_) return;
  (big ? bigIcon_ : smallIcon_) = icon;
}

// Multiplies before dividing to keep precision: 200 x 100 units give 300 x 162 pixels, the half
// pixel being dropped. The size is empty until a template has been found.
Size HeadlessWindow::ClientSize() const {
  if (template_ == nullptr) return {};
  // Dialog units of an 8 pt "MS Sans Serif" dialog: 6 x 13 pixels per 4 x 8 units.
  return {template_->width * 6 / 4, template_->height * 13 / 8};
}

std::unique_ptr<PaintDevice> HeadlessWindow::BeginPaint() {
  return std::make_unique<PaintSession>(paintLog_);
}

void HeadlessWindow::DefaultPaint() { paintLog_.push_back("default"); }

// The style is logged but does not limit the answer: a queued value is returned even if the box
// has no such button.
int HeadlessWindow::ShowMessage(const std::string& text, const char* caption, unsigned style) {
  LogMessageBox(text.c_str(), caption ? caption : kDefaultMessageBoxCaption, style);
  auto& answers = State().messageBoxAnswers;
  if (answers.empty()) return kIdOk;
  const int answer = answers.front();
  answers.pop_front();
  return answer;
}

bool HeadlessWindow::ShowSaveDialog(const SaveFileRequest& request, std::string* path) {
  Scripts& s = State();
  SaveDialogRecord record;
  record.request = request;
  if (s.saveAnswers.empty()) {
    s.saveLog.push_back(record);
    return false;
  }
  SaveDialogAnswer answer = std::move(s.saveAnswers.front());
  s.saveAnswers.pop_front();
  // An accepted answer with an empty path counts as cancelled.
  bool ok = answer.ok && !answer.path.empty();
  // The replace question arises only for a request that wants it and a file that is really on
  // disk; otherwise replaceConfirmed is ignored.
  if (ok && request.confirmReplace && FileExists(answer.path)) {
    record.replaceAsked = true;
    ok = answer.replaceConfirmed;
  }
  s.saveLog.push_back(record);
  if (!ok) return false;
  // Written only on success, so a cancelled dialog leaves the caller's string unchanged.
  if (path != nullptr) *path = answer.path;
  return true;
}

void HeadlessWindow::PostToSelf(unsigned message, std::intptr_t first, std::intptr_t second) {
  queue_.Post({message, first, second});
}

// Messages that arrive after the window is gone are taken off the queue and dropped. Those below
// kUserMessageBase reach the observer but not the owner.
void HeadlessWindow::Dispatch(const Notification& n) {
  if (!exists_) return;
  if (observer_) observer_(n);
  if (n.message >= kUserMessageBase) owner_.OnUserMessage(n.message, n.first, n.second);
}

bool HeadlessWindow::PumpOne() {
  Notification n;
  if (!queue_.Poll(n)) return false;
  Dispatch(n);
  return true;
}

// ---- Driving ------------------------------------------------------------------------------

bool HeadlessWindow::Type(int id, const std::string& text) {
  // Unlike SetItemText, this respects the enabled state and notifies the owner. The text is stored
  // first so that the handler reads the new value.
  ControlState* c = Find(id);
  if (c == nullptr || c->kind != ControlKind::kEdit || !c->enabled) return false;
  c->text = text;
  focus_ = id;
  owner_.OnEditChange(id);
  return true;
}

bool HeadlessWindow::Click(int id) {
  ControlState* c = Find(id);
  if (c == nullptr || !c->enabled) return false;
  switch (c->kind) {
    case ControlKind::kButton:
      break;
    case ControlKind::kCheckBox:
      c->checked = !c->checked;
      break;
    case ControlKind::kRadio: {
      // The group: from the nearest group start at or before id to the next one.
      std::size_t at = 0;
      while (order_[at] != id) ++at;
      // Walks back to a control marked as group start, or stops where the control before is not a
      // radio button.
      std::size_t first = at;
      while (first > 0 && !controls_[order_[first]].groupStart &&
             controls_[order_[first - 1]].kind == ControlKind::kRadio)
        --first;
      // With radios 10 (start), 11, 12, 13 (start), a click on 12 gives first = 0, unchecks 10 to
      // 12 and stops at 13. The clicked one is unchecked too, then checked after the loop.
      for (std::size_t i = first; i < order_.size(); ++i) {
        ControlState& other = controls_[order_[i]];
        if (other.kind != ControlKind::kRadio || (i > first && other.groupStart)) break;
        other.checked = false;
      }
      c->checked = true;
      break;
    }
    default:
      return false;  // labels, edits, lists do not click
  }
  focus_ = id;
  if (id == kIdOk) {
    owner_.OnOK();
  } else if (id == kIdCancel) {
    owner_.OnCancel();
  } else {
    owner_.OnCommand(id);
  }
  return true;  // the window may be gone: touch nothing after the handler
}

bool HeadlessWindow::Command(int command) {
  if (!exists_) return false;
  auto it = menu_.find(command);
  if (it == menu_.end() || !it->second) return false;
  owner_.OnCommand(command);
  return true;
}

// Goes straight to OnOK, whether or not an OK button exists or is enabled, unlike Click.
void HeadlessWindow::PressEnter() {
  if (exists_) owner_.OnOK();
}
void HeadlessWindow::PressEscape() {
  if (exists_) owner_.OnCancel();
}
void HeadlessWindow::CloseBox() {
  if (exists_) owner_.OnCancel();
}

// Clearing first means the log describes the latest paint only.
void HeadlessWindow::Paint() {
  if (!exists_) return;
  paintLog_.clear();
  owner_.OnPaint();
}

IconHandle HeadlessWindow::QueryDragIcon() { return exists_ ? owner_.OnQueryDragIcon() : nullptr; }

bool HeadlessWindow::DispatchOne(unsigned timeoutMs) {
  Notification n;
  if (!queue_.Wait(n, timeoutMs)) return false;
  Dispatch(n);
  return true;
}

// Messages posted by handlers during the loop are dispatched and counted too. The queue is read
// again after each handler, so none of them may delete this window.
int HeadlessWindow::DispatchPending() {
  int count = 0;
  while (PumpOne()) ++count;
  return count;
}

// The predicate is tested before any wait, so a condition that already holds dispatches nothing.
// It is tested once more after a timeout, as it may have come true without a message.
bool HeadlessWindow::DispatchUntil(const std::function<bool()>& pred, unsigned idleTimeoutMs) {
  while (!pred()) {
    if (!DispatchOne(idleTimeoutMs)) return pred();
  }
  return true;
}

// Applies the same test as Command, so true means that picking the item would reach the owner.
bool HeadlessWindow::MenuEnabled(int command) const {
  if (!exists_) return false;
  auto it = menu_.find(command);
  return it != menu_.end() && it->second;
}

std::vector<std::string> HeadlessWindow::Lines(int id) const {
  const ControlState* c = Find(id);
  return c ? c->lines : std::vector<std::string>();
}

int HeadlessWindow::ProgressPos(int id) const {
  const ControlState* c = Find(id);
  return c ? c->position : 0;
}
int HeadlessWindow::ProgressLow(int id) const {
  const ControlState* c = Find(id);
  return c ? c->low : 0;
}
int HeadlessWindow::ProgressHigh(int id) const {
  const ControlState* c = Find(id);
  return c ? c->high : 0;
}

// Read from the template, so it still answers after the window has closed, and is empty before the
// first one is made.
std::string HeadlessWindow::Caption() const {
  return template_ && template_->caption ? template_->caption : "";
}

}  // namespace headless
}  // namespace iw

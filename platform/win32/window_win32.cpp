// Win32 backend of the window layer: dialogs from the module's resource
// templates (DialogBoxParam, CreateDialogParam), their controls, message boxes,
// the common save dialog, and the module-state switch of the entries.
// <windows.h> first: the other system headers need its types.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
// clang-format on

#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

#include "platform/message_box_log.h"
#include "platform/win32/module_lifetime.h"
#include "platform/window.h"

namespace iw {

namespace {

// ---- Resource instance (the module-state switch) ------------------------------------

// The module whose resources the dialogs of this thread are made from. Outside
// a ModuleStateScope that is the process's program, as for any code running
// on the host's behalf; an entry that shows windows switches it to the module.
thread_local HINSTANCE t_resourceInstance = nullptr;  // null: the program

HINSTANCE ResourceInstance() {
  return t_resourceInstance != nullptr ? t_resourceInstance : GetModuleHandleA(nullptr);
}

HINSTANCE OwnInstance() { return static_cast<HINSTANCE>(win32::ModuleInstance()); }

// The progress bar's window class lives in the common-controls library.
void EnsureCommonControls() {
  static const bool done = [] {
    INITCOMMONCONTROLSEX init{};
    init.dwSize = sizeof init;
    init.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    return InitCommonControlsEx(&init) != FALSE;
  }();
  (void)done;
}

// ---- The dialogs of this layer ----------------------------------------------------------

class Win32Window;

// Windows of this layer that are modeless (Info, About): their keyboard
// interface (Enter, Esc, Tab) runs through IsDialogMessage, also while another
// dialog's modal loop has the thread. Touched on the dialogs' thread only.
std::vector<HWND>& ModelessWindows() {
  static std::vector<HWND> windows;
  return windows;
}

// Every window of this layer, so a modal dialog never takes one of them as its
// owner (closing that one would take the dialog with it).
std::vector<HWND>& OwnWindows() {
  static std::vector<HWND> windows;
  return windows;
}

void Forget(std::vector<HWND>& list, HWND window) {
  list.erase(std::remove(list.begin(), list.end(), window), list.end());
}

bool Contains(const std::vector<HWND>& list, HWND window) {
  return std::find(list.begin(), list.end(), window) != list.end();
}

// Gives a keyboard message for one of the modeless windows to that window's
// dialog manager. True when it took the message.
// IsDialogMessage may run the message filter itself, so a nested call passes.
thread_local bool t_routing = false;

bool RouteToModeless(MSG* msg) {
  if (t_routing || msg == nullptr || msg->hwnd == nullptr) return false;
  HWND root = GetAncestor(msg->hwnd, GA_ROOT);
  if (root == nullptr || !Contains(ModelessWindows(), root)) return false;
  t_routing = true;
  const bool taken = IsDialogMessageA(root, msg) != FALSE;
  t_routing = false;
  return taken;
}

// Message filter of the modal loops (DialogBoxParam, MessageBox): lets the
// modeless windows keep their keyboard interface while a modal loop runs.
LRESULT CALLBACK ModalLoopFilter(int code, WPARAM wparam, LPARAM lparam) {
  if (code == MSGF_DIALOGBOX && RouteToModeless(reinterpret_cast<MSG*>(lparam))) return TRUE;
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// The owner a modal dialog disables while it runs: the caller's active window
// (the host's frame), unless that is one of ours or there is none.
HWND ModalOwner() {
  HWND active = GetActiveWindow();
  if (active == nullptr) return nullptr;
  HWND root = GetAncestor(active, GA_ROOTOWNER);
  if (root == nullptr) root = active;
  for (HWND w = active; w != nullptr; w = GetWindow(w, GW_OWNER)) {
    if (Contains(OwnWindows(), w)) return nullptr;
  }
  return root;
}

// Centres window on owner, or on the work area of the screen without one.
void CentreWindow(HWND window, HWND owner) {
  RECT area{};
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
    GetWindowRect(owner, &area);
  } else {
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  }
  RECT rect{};
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  int x = area.left + (area.right - area.left - width) / 2;
  int y = area.top + (area.bottom - area.top - height) / 2;
  x = std::max(static_cast<int>(area.left), x);  // the caption stays reachable
  y = std::max(static_cast<int>(area.top), y);
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The pipe form "Text Files (*.txt)|*.txt|" as the common dialog's list of
// NUL-ended strings closed by an empty one.
std::string FilterForCommonDialog(const std::string& pipes) {
  std::string out = pipes;
  std::replace(out.begin(), out.end(), '|', '\0');
  out.push_back('\0');
  out.push_back('\0');
  return out;
}

class Win32PaintDevice final : public PaintDevice {
 public:
  explicit Win32PaintDevice(HWND window) : window_(window) { dc_ = ::BeginPaint(window_, &ps_); }
  ~Win32PaintDevice() override { ::EndPaint(window_, &ps_); }

  void EraseIconBackground() override {
    SendMessageA(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc_), 0);
  }
  void DrawIconAt(int x, int y, IconHandle icon) override {
    if (icon != nullptr) DrawIcon(dc_, x, y, static_cast<HICON>(icon));
  }

 private:
  HWND window_;
  PAINTSTRUCT ps_{};
  HDC dc_ = nullptr;
};

class Win32Window final : public WindowBackend {
 public:
  Win32Window(Dialog& owner, int templateId) : owner_(owner), templateId_(templateId) {}

  ~Win32Window() override {
    // The dialog object goes first: its window must not call back into it.
    if (window_ != nullptr) {
      HWND window = window_;
      Detach();
      SetWindowLongPtrA(window, DWLP_USER, 0);
      ::DestroyWindow(window);
    }
  }

  int RunModal() override {
    if (window_ != nullptr) return kDialogFailed;
    EnsureCommonControls();
    modal_ = true;
    initialized_ = false;
    HHOOK filter = SetWindowsHookExA(WH_MSGFILTER, ModalLoopFilter, nullptr, GetCurrentThreadId());
    const INT_PTR result =
        DialogBoxParamA(ResourceInstance(), MAKEINTRESOURCEA(templateId_), ModalOwner(),
                        &Win32Window::DialogProc, reinterpret_cast<LPARAM>(this));
    if (filter != nullptr) UnhookWindowsHookEx(filter);
    modal_ = false;
    if (result == -1 || (result == 0 && !initialized_)) return kDialogFailed;
    return static_cast<int>(result);
  }

  bool CreateModeless() override {
    if (window_ != nullptr) return false;
    EnsureCommonControls();
    modal_ = false;
    HWND window = CreateDialogParamA(ResourceInstance(), MAKEINTRESOURCEA(templateId_), nullptr,
                                     &Win32Window::DialogProc, reinterpret_cast<LPARAM>(this));
    if (window == nullptr) return false;
    // Shown with its text at once, even when the caller then works without
    // reading messages for a while.
    if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return true;
  }

  void EndDialog(int result) override {
    if (window_ != nullptr && modal_) ::EndDialog(window_, result);
  }

  void DestroyWindow() override {
    // WM_NCDESTROY calls OnWindowDestroyed, which may delete this object:
    // nothing after the call touches a member.
    if (window_ != nullptr) ::DestroyWindow(window_);
  }

  bool HasWindow() const override { return window_ != nullptr; }
  WindowHandle Handle() const override { return window_; }

  void SetItemText(int id, const std::string& text) override {
    if (window_ == nullptr) return;
    settingText_ = true;  // our own text is no user edit
    SetDlgItemTextA(window_, id, text.c_str());
    settingText_ = false;
  }

  std::string GetItemText(int id) const override {
    HWND item = Item(id);
    if (item == nullptr) return std::string();
    const int length = GetWindowTextLengthA(item);
    std::string text(static_cast<std::size_t>(std::max(0, length)) + 1, '\0');
    const int got = GetWindowTextA(item, &text[0], static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(0, got)));
    return text;
  }

  void EnableItem(int id, bool enabled) override {
    HWND item = Item(id);
    if (item == nullptr) return;
    // A control that loses its enabling keeps no keyboard focus: the focus moves
    // on to the next control, so the keyboard stays usable.
    if (!enabled && GetFocus() == item) SendMessageA(window_, WM_NEXTDLGCTL, 0, FALSE);
    EnableWindow(item, enabled ? TRUE : FALSE);
  }

  bool IsItemEnabled(int id) const override {
    HWND item = Item(id);
    return item != nullptr && IsWindowEnabled(item) != FALSE;
  }

  void SetFocusTo(int id) override {
    HWND item = Item(id);
    if (item != nullptr) SendMessageA(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item), TRUE);
  }

  void SetCheck(int id, bool checked) override {
    if (Item(id) != nullptr) CheckDlgButton(window_, id, checked ? BST_CHECKED : BST_UNCHECKED);
  }

  bool IsChecked(int id) const override {
    return Item(id) != nullptr && IsDlgButtonChecked(window_, id) == BST_CHECKED;
  }

  int ListAddString(int id, const std::string& text) override {
    HWND item = Item(id);
    if (item == nullptr) return -1;
    const LRESULT index =
        SendMessageA(item, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    return index < 0 ? -1 : static_cast<int>(index);
  }

  int ListCount(int id) const override {
    HWND item = Item(id);
    if (item == nullptr) return 0;
    const LRESULT count = SendMessageA(item, LB_GETCOUNT, 0, 0);
    return count < 0 ? 0 : static_cast<int>(count);
  }

  std::string ListGetText(int id, int index) const override {
    HWND item = Item(id);
    if (item == nullptr || index < 0) return std::string();
    const LRESULT length = SendMessageA(item, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const LRESULT got = SendMessageA(item, LB_GETTEXT, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(&text[0]));
    if (got < 0) return std::string();
    text.resize(static_cast<std::size_t>(got));
    return text;
  }

  void ProgressSetRange(int id, int low, int high) override {
    HWND item = Item(id);
    if (item != nullptr) SendMessageA(item, PBM_SETRANGE32, low, high);
  }

  void ProgressSetPos(int id, int position) override {
    HWND item = Item(id);
    if (item != nullptr) SendMessageA(item, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  }

  void EnableMenuItem(int command, bool enabled) override {
    if (window_ == nullptr) return;
    HMENU menu = GetMenu(window_);
    if (menu == nullptr) return;
    ::EnableMenuItem(menu, static_cast<UINT>(command),
                     MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  }

  void SetIcon(IconHandle icon, bool big) override {
    if (window_ != nullptr)
      SendMessageA(window_, WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                   reinterpret_cast<LPARAM>(icon));
  }

  bool IsMinimized() const override { return window_ != nullptr && IsIconic(window_) != FALSE; }

  Size ClientSize() const override {
    RECT rect{};
    if (window_ == nullptr || !GetClientRect(window_, &rect)) return Size{};
    return Size{rect.right - rect.left, rect.bottom - rect.top};
  }

  Size IconMetrics() const override {
    return Size{GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
  }

  std::unique_ptr<PaintDevice> BeginPaint() override {
    if (window_ == nullptr || !inPaint_) return nullptr;
    paintDone_ = true;
    return std::make_unique<Win32PaintDevice>(window_);
  }

  // The dialog procedure leaves an unclaimed paint message to the dialog
  // manager's default painting; nothing to do here.
  void DefaultPaint() override {}

  void RedrawNow() override {
    if (window_ != nullptr)
      RedrawWindow(window_, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  }

  int ShowMessage(const std::string& text, const char* caption, unsigned style) override {
    const char* shown = caption != nullptr ? caption : kDefaultMessageBoxCaption;
    if (MessageBoxRecordingOn()) {
      LogMessageBox(text.c_str(), shown, style);
      return IDOK;
    }
    return MessageBoxA(window_, text.c_str(), shown, style);
  }

  bool ShowSaveDialog(const SaveFileRequest& request, std::string* path) override {
    const std::string filter = FilterForCommonDialog(request.filter);
    std::vector<char> file(4096, '\0');
    request.defaultName.copy(file.data(), file.size() - 1);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window_;
    ofn.lpstrFilter = request.filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = request.defaultExtension.empty() ? nullptr : request.defaultExtension.c_str();
    // The host's current directory stays as it was: callers get the full path.
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
                OFN_ENABLESIZING | (request.confirmReplace ? OFN_OVERWRITEPROMPT : 0);
    if (!GetSaveFileNameA(&ofn)) return false;
    if (path != nullptr) *path = file.data();
    return true;
  }

  void PostToSelf(unsigned message, std::intptr_t first, std::intptr_t second) override {
    if (window_ != nullptr)
      PostMessageA(window_, message, static_cast<WPARAM>(first), static_cast<LPARAM>(second));
  }

  bool PumpOne() override {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
      // Not ours to take: the loop that owns the thread must still see it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (RouteToModeless(&msg)) return true;
    if (window_ != nullptr && modal_ && IsDialogMessageA(window_, &msg)) return true;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return true;
  }

 private:
  HWND Item(int id) const { return window_ != nullptr ? GetDlgItem(window_, id) : nullptr; }

  void Attach(HWND window) {
    window_ = window;
    try {
      OwnWindows().push_back(window);
      if (!modal_) ModelessWindows().push_back(window);
    } catch (...) {
      // Out of memory: the window works, without the keyboard routing of
      // modeless windows.
    }
  }

  void Detach() {
    Forget(OwnWindows(), window_);
    Forget(ModelessWindows(), window_);
    window_ = nullptr;
  }

  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Win32Window* self = nullptr;
    if (message == WM_INITDIALOG) {
      self = reinterpret_cast<Win32Window*>(lparam);
      SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
      self->Attach(window);
      self->initialized_ = true;
      // A modal dialog opens in the middle of its owner or of the screen; the
      // modeless windows keep the place their template gives them.
      if (self->modal_) CentreWindow(window, GetWindow(window, GW_OWNER));
      try {
        return self->owner_.OnInitDialog() ? TRUE : FALSE;
      } catch (...) {
        return TRUE;
      }
    }
    self = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(window, DWLP_USER));
    if (self == nullptr) return FALSE;
    try {
      return self->Handle(message, wparam, lparam);
    } catch (...) {
      // Nothing may unwind into the system's frames (or the host's): a handler
      // that ran out of memory leaves the message to the default handling.
      return FALSE;
    }
  }

  INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_COMMAND:
        return OnCommandMessage(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
      case WM_PAINT: {
        inPaint_ = true;
        paintDone_ = false;
        owner_.OnPaint();
        inPaint_ = false;
        return paintDone_ ? TRUE : FALSE;  // unclaimed: the default painting
      }
      case WM_QUERYDRAGICON:
        // One of the messages whose dialog-procedure result is the answer.
        return reinterpret_cast<INT_PTR>(owner_.OnQueryDragIcon());
      case WM_NCDESTROY: {
        HWND window = window_;
        Detach();
        SetWindowLongPtrA(window, DWLP_USER, 0);
        // The last action: the dialog may delete itself, and this object with it.
        owner_.OnWindowDestroyed();
        return TRUE;
      }
      default:
        break;
    }
    if (message >= kUserMessageBase && message < WM_APP) {
      if (owner_.OnUserMessage(message, static_cast<std::intptr_t>(wparam),
                               static_cast<std::intptr_t>(lparam))) {
        SetWindowLongPtrA(window_, DWLP_MSGRESULT, 0);
        return TRUE;
      }
    }
    return FALSE;
  }

  INT_PTR OnCommandMessage(int id, int code, HWND control) {
    if (control != nullptr) {
      if (code == EN_CHANGE) {
        if (!settingText_) owner_.OnEditChange(id);
        return TRUE;
      }
      if (code != BN_CLICKED) return FALSE;
    } else if (code != 0 && code != 1) {
      return FALSE;  // neither a menu item nor an accelerator
    }
    // Enter and Esc arrive as commands 1 and 2, from the keyboard, the close box
    // or a button with that id.
    if (id == kIdOk) {
      owner_.OnOK();
    } else if (id == kIdCancel) {
      owner_.OnCancel();
    } else {
      owner_.OnCommand(id);
    }
    return TRUE;
  }

  Dialog& owner_;
  int templateId_;
  HWND window_ = nullptr;
  bool modal_ = false;
  bool initialized_ = false;
  bool settingText_ = false;
  bool inPaint_ = false;
  bool paintDone_ = false;
};

}  // namespace

// ---- The layer's entry points --------------------------------------------------------------

std::unique_ptr<WindowBackend> CreateWindowBackend(Dialog& owner, int templateId) {
  return std::make_unique<Win32Window>(owner, templateId);
}

IconHandle LoadModuleIcon(int id, bool smallIcon) {
  const int width = GetSystemMetrics(smallIcon ? SM_CXSMICON : SM_CXICON);
  const int height = GetSystemMetrics(smallIcon ? SM_CYSMICON : SM_CYICON);
  // Shared icons belong to the system and last as long as the module.
  return LoadImageA(OwnInstance(), MAKEINTRESOURCEA(id), IMAGE_ICON, width, height,
                    LR_DEFAULTCOLOR | LR_SHARED);
}

// The saved state is the thread's previous resource instance (null: the
// program's), so nested scopes restore in order.
ModuleStateScope::ModuleStateScope() {
  saved_ = t_resourceInstance;
  t_resourceInstance = OwnInstance();
  EnsureCommonControls();
}

ModuleStateScope::~ModuleStateScope() { t_resourceInstance = static_cast<HINSTANCE>(saved_); }

}  // namespace iw

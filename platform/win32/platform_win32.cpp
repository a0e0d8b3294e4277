// Win32 backend of the platform layer: CreateThread, a critical section, posted
// window messages, GetTickCount, the runtime's rand/srand and MessageBoxA.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/memory.h"
#include "platform/message_box_log.h"
#include "platform/platform.h"
#include "platform/tick_override.h"
#include "platform/win32/module_lifetime.h"

namespace iw {

// ---- Module start-up and instance -----------------------------------------------

namespace {

HINSTANCE g_instance = nullptr;                     // set by the library's DllMain
std::atomic<bool> g_queue_class_registered{false};  // NotificationQueue's class

constexpr char kQueueClassName[] = "IsoweaverNotificationQueue";

}  // namespace

void* win32::ModuleInstance() {
  if (g_instance != nullptr) return g_instance;
  // Linked into a program: the module that holds this function.
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&win32::ModuleInstance), &module);
  return module;
}

void win32::ModuleStartUp(void* instance) { g_instance = static_cast<HINSTANCE>(instance); }

void win32::ModuleShutDown(bool processEnding) {
  // A library's window classes outlive its unloading unless it removes them;
  // the next load would then find a class whose window procedure is gone.
  if (!processEnding && g_queue_class_registered) {
    UnregisterClassA(kQueueClassName, static_cast<HINSTANCE>(win32::ModuleInstance()));
    g_queue_class_registered = false;
  }
  g_instance = nullptr;
}

// ---- Notifications ----------------------------------------------------------------

void PostNotification(WindowHandle window, unsigned message, std::intptr_t first,
                      std::intptr_t second) {
  if (window == nullptr) return;
  HWND hwnd = static_cast<HWND>(window);
  const WPARAM wparam = static_cast<WPARAM>(first);
  const LPARAM lparam = static_cast<LPARAM>(second);
  if (PostMessageA(hwnd, message, wparam, lparam)) return;
  // A thread's queue holds at most 10000 posted messages. Pulses and counts may
  // be lost then, but the receiver joins a worker only on its done message, so
  // that one waits for room, for as long as the window exists (bounded, so a
  // receiver that no longer reads cannot hold the worker forever).
  if (message != WM_WORKER_DONE && message != WM_RUN_DONE) return;
  for (int attempt = 0; attempt < 10000 && IsWindow(hwnd); ++attempt) {
    Sleep(1);
    if (PostMessageA(hwnd, message, wparam, lparam)) return;
  }
}

void PumpOneMessage() {
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

struct NotificationQueue::Impl {
  HWND window = nullptr;
};

namespace {

LRESULT CALLBACK QueueWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND CreateQueueWindow() {
  HINSTANCE instance = static_cast<HINSTANCE>(win32::ModuleInstance());
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = QueueWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kQueueClassName;
  if (RegisterClassExA(&wc) != 0) {
    g_queue_class_registered = true;
  } else if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return nullptr;
  }
  // A message-only window: never shown, receives posted messages only.
  return CreateWindowExA(0, kQueueClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                         nullptr);
}

}  // namespace

NotificationQueue::NotificationQueue() : impl_(new Impl) { impl_->window = CreateQueueWindow(); }

NotificationQueue::~NotificationQueue() {
  if (impl_->window != nullptr) DestroyWindow(impl_->window);
  delete impl_;
}

WindowHandle NotificationQueue::handle() const { return impl_->window; }

bool NotificationQueue::Poll(Notification& out) {
  if (impl_->window == nullptr) return false;
  MSG msg;
  if (!PeekMessageA(&msg, impl_->window, 0, 0, PM_REMOVE)) return false;
  out.message = msg.message;
  out.first = static_cast<std::intptr_t>(msg.wParam);
  out.second = static_cast<std::intptr_t>(msg.lParam);
  return true;
}

bool NotificationQueue::Wait(Notification& out, unsigned timeoutMs) {
  // Measured with the real clock: tests may have fixed TickCount().
  const DWORD start = GetTickCount();
  for (;;) {
    if (Poll(out)) return true;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return false;
    // Wakes on messages posted after the Poll above.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed,
                              QS_POSTMESSAGE | QS_SENDMESSAGE);
  }
}

// ---- Threads ------------------------------------------------------------------------

struct Thread {
  HANDLE handle = nullptr;
  ThreadProc proc = nullptr;
  void* argument = nullptr;
};

namespace {

DWORD WINAPI ThreadStart(LPVOID parameter) {
  Thread* thread = static_cast<Thread*>(parameter);
  return thread->proc(thread->argument);
}

}  // namespace

Thread* StartThread(ThreadProc proc, void* argument) {
  Thread* thread = new (std::nothrow) Thread;
  if (thread == nullptr) return nullptr;
  thread->proc = proc;
  thread->argument = argument;
  // Created suspended, so the record is complete before the thread runs.
  DWORD id = 0;
  thread->handle = CreateThread(nullptr, 0, ThreadStart, thread, CREATE_SUSPENDED, &id);
  if (thread->handle == nullptr) {
    delete thread;
    return nullptr;
  }
  if (ResumeThread(thread->handle) == static_cast<DWORD>(-1)) {
    // It never ran a single instruction of ours, so ending it is safe.
    TerminateThread(thread->handle, 0);
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
    return nullptr;
  }
  return thread;
}

std::uint32_t JoinThread(Thread* thread) {
  if (thread == nullptr) return 0;
  WaitForSingleObject(thread->handle, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(thread->handle, &code);
  CloseHandle(thread->handle);
  delete thread;
  return code;
}

// ---- Lock ---------------------------------------------------------------------------

namespace {

class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&section_); }
  ~CriticalSection() { DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter() { EnterCriticalSection(&section_); }
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

CriticalSection& SearchSection() {
  static CriticalSection section;  // made on the first use, before any run
  return section;
}

}  // namespace

void SearchLockEnter() { SearchSection().Enter(); }
void SearchLockLeave() { SearchSection().Leave(); }

// ---- Ticks and random ---------------------------------------------------------------

std::uint32_t TickCount() {
  std::uint32_t fixed;
  if (FixedTickCount(fixed)) return fixed;
  return GetTickCount();
}

// The runtime's own generator; its state is per thread.
int Rand() { return std::rand(); }
void Srand(unsigned seed) { std::srand(seed); }

// ---- Message boxes ------------------------------------------------------------------

void ShowMessageBox(const char* text, const char* caption, unsigned style) {
  const char* shown_caption = caption != nullptr ? caption : kDefaultMessageBoxCaption;
  if (MessageBoxRecordingOn()) {
    LogMessageBox(text, shown_caption, style);
    return;
  }
  MessageBoxA(nullptr, text != nullptr ? text : "", shown_caption, style);
}

// Large pages need a privilege a host process rarely has: the block stays as it is.
void AdviseLargeBlock(void*, std::size_t) {}
std::size_t LargePageBytes() { return 0; }

// The runtime's heap serves every block: pages cannot be moved to a larger
// range here, so a mapping would be copied at each growth just as a heap block.
void* MapPages(std::size_t, bool) { return nullptr; }
void* RemapPages(void*, std::size_t, std::size_t, bool) { return nullptr; }
void UnmapPages(void*, std::size_t) {}

}  // namespace iw

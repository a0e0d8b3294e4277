// The services the meshers, the dialog and the tools take from the platform:
// threads, the process-wide search lock, run notifications to the dialog's
// thread, the stop request of a run, the tick count, the runtime's random
// generator and the modal message box.
//
// Two backends implement this header: platform/win32 (the DLL) and
// platform/headless (Linux, tests, the command-line tool). Nothing here exposes
// a backend type; a window is an opaque handle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace iw {

// ---- Windows and run notifications ------------------------------------------

// A window that receives run notifications: an HWND on Win32, a headless
// message queue on the portable backend. Null means nobody: a synchronous run.
using WindowHandle = void*;

// Run notifications posted by the workers to the dialog's window.
inline constexpr unsigned WM_RUN_PULSE = 1025;     // 0, 0
inline constexpr unsigned WM_RUN_PROGRESS = 1026;  // 0, position 0 ... 100
inline constexpr unsigned WM_WORKER_DONE = 1027;   // worker index, 0 or -1
inline constexpr unsigned WM_RUN_DONE = 1028;      // posted by the dialog to itself
inline constexpr unsigned WM_RUN_COUNTS = 1029;    // triangle count, vertex count

struct Notification {
  unsigned message = 0;
  std::intptr_t first = 0;
  std::intptr_t second = 0;
};

// Posts a notification to window's thread; returns at once. A null window drops
// it. Safe from any thread.
void PostNotification(WindowHandle window, unsigned message, std::intptr_t first,
                      std::intptr_t second);

// Removes and dispatches at most one pending message of the calling thread's own
// queue (the workers call it after each posting step). Nothing on threads that
// have no queue.
void PumpOneMessage();

// A worker's posting step: PostNotification, then PumpOneMessage.
void PostAndPump(WindowHandle window, unsigned message, std::intptr_t first,
                 std::intptr_t second);

// A window-less receiver of notifications, for the command-line tool and tests.
// Create, read and destroy it on one thread: on Win32 it is a message-only
// window of that thread.
class NotificationQueue {
 public:
  NotificationQueue();
  ~NotificationQueue();
  NotificationQueue(const NotificationQueue&) = delete;
  NotificationQueue& operator=(const NotificationQueue&) = delete;

  // The handle to give a launcher as its notify window.
  WindowHandle handle() const;
  // Takes the oldest pending notification; false when there is none.
  bool Poll(Notification& out);
  // As Poll, waiting up to timeoutMs for one to arrive.
  bool Wait(Notification& out, unsigned timeoutMs);

  struct Impl;

 private:
  Impl* impl_;
};

// ---- Threads -------------------------------------------------------------------

// A worker thread's procedure; its result is the thread's result.
using ThreadProc = std::uint32_t (*)(void* argument);

struct Thread;  // owned by the caller of StartThread until JoinThread

// Starts proc(argument) on a new thread at normal priority with the default stack.
// Null when the thread cannot be made (proc is then never called).
Thread* StartThread(ThreadProc proc, void* argument);

// Waits without time-out for the thread's end, releases the thread object and
// returns the thread's result.
std::uint32_t JoinThread(Thread* thread);

// Starts a method's one worker thread, proc(argument), and completes its launch:
// with a window and a slot the caller joins the thread later (*slot receives it,
// the result is 0); otherwise this waits for its end and returns its result (0
// when a window was given). *started is false when no thread could be made; proc
// then never runs and the caller still owns argument.
std::int32_t LaunchWorkerThread(ThreadProc proc, void* argument, WindowHandle window,
                                Thread** slot, bool* started);

// ---- The search lock -------------------------------------------------------------

// One process-wide mutual-exclusion lock, free between runs. Not recursive: a
// thread never takes it while holding it.
void SearchLockEnter();
void SearchLockLeave();

class SearchLockGuard {
 public:
  SearchLockGuard() { SearchLockEnter(); }
  ~SearchLockGuard() { SearchLockLeave(); }
  SearchLockGuard(const SearchLockGuard&) = delete;
  SearchLockGuard& operator=(const SearchLockGuard&) = delete;
};

// ---- The stop request of a run ---------------------------------------------------

// One run at a time exists in the process, so its stop request is process-wide.
// Launchers clear it when they start a run; Stop (dialog, Ctrl-C) raises it; the
// workers test it where they hold no lock and are between two complete steps.
void RaiseStopRequest();
void ClearStopRequest();
bool StopRequested();

// ---- Ticks and random numbers ------------------------------------------------------

// Milliseconds since some fixed moment, wrapping at 2^32.
std::uint32_t TickCount();
// Tests fix the tick count (so a worker's srand(TickCount()) is repeatable).
void FixTickCountForTesting(std::uint32_t value);
void ReleaseTickCountForTesting();

// The runtime's generator: Rand gives 0 ... 32767 (the low 15 bits), Srand seeds
// it. The state is per thread, as in the Windows runtime; a thread starts at seed 1.
int Rand();
void Srand(unsigned seed);

// ---- Message boxes ---------------------------------------------------------------

inline constexpr unsigned kMessageBoxExclamation = 48;  // MB_ICONEXCLAMATION | MB_OK

// A modal message box with an OK button. caption null: the module's name. Returns
// once the user has closed it. While recording is on (tests), nothing is shown and
// the box is logged instead; the headless backend always logs.
void ShowMessageBox(const char* text, const char* caption, unsigned style);

struct ShownMessageBox {
  std::string text;
  std::string caption;
  unsigned style = 0;
};

void RecordMessageBoxesForTesting(bool on);
// Takes and clears the log of boxes shown so far.
std::vector<ShownMessageBox> TakeShownMessageBoxes();

}  // namespace iw

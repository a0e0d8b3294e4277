/*
 * Counts SIGINTs in lock-free atomics shared by the handler and the run, so the handler takes no
 * lock. Install comes before the run and Restore after it; the pending file is registered in
 * between.
 */
#include "tools/isoweaver/interrupt_handler.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/platform.h"

namespace iw::cli {
namespace {

std::atomic<int> g_interrupts{0};
std::atomic<const char*> g_pending_file{nullptr};
struct sigaction g_previous;
bool g_installed = false;

void WriteError(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

// Only async-signal-safe calls here: an atomic store, unlink, write, _exit.
void OnInterrupt(int) {
  // fetch_add returns the old count: 0 for the first signal, 1 for the second.
  if (g_interrupts.fetch_add(1) == 0) {
    RaiseStopRequest();
    WriteError("\nStopping: the mesh made so far is kept (Ctrl-C again aborts).\n");
    return;
  }
  if (const char* pending = g_pending_file.load()) unlink(pending);
  WriteError("\nAborted.\n");
  // Skips exit handlers and stdio flushing, which are not signal-safe; 130 is 128 plus SIGINT's 2.
  _exit(130);
}

}  // namespace

void InstallInterruptHandler() {
  static_assert(
      std::atomic<int>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free,
      "the handler needs lock-free atomics");
  g_interrupts.store(0);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Lets interrupted system calls such as write resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  g_installed = sigaction(SIGINT, &action, &g_previous) == 0;
}

void RestoreInterruptHandler() {
  if (g_installed) sigaction(SIGINT, &g_previous, nullptr);
  g_installed = false;
}

bool InterruptReceived() { return g_interrupts.load() > 0; }

void RegisterPendingFile(const char* path) { g_pending_file.store(path); }

}  // namespace iw::cli

// The main of the Windows test programs: GoogleTest's own, except that the
// thread GoogleTest starts to watch the main thread is started first, and the
// tests run only once that thread is up.
//
// On Windows, GoogleTest starts one watcher thread for each thread on its first
// use of a per-thread value; for the main thread that is usually during the
// first test, a moment before a short program ends. When a process ends while
// one of its threads is still being set up, the Wine process now and then dies
// of SIGSEGV (status 139) after the program has returned: a fault of Wine's
// that scripts/wine-thread-at-exit.c shows without GoogleTest or any code
// of this project. Started here, the watcher is long set up before the end.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

namespace {

std::atomic<long> g_threadsAttached{0};

// Runs in each new thread once the system has set it up, before its own code.
void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH) g_threadsAttached.fetch_add(1);
}

// A TLS callback of the program: the loader calls it for every thread.
__attribute__((section(".CRT$XLM"), used)) const PIMAGE_TLS_CALLBACK kThreadEvent = OnThreadEvent;

}  // namespace

int main(int argc, char** argv) {
  const long attached = g_threadsAttached.load();
  {
    // The main thread's first per-thread value starts GoogleTest's watcher.
    testing::internal::ThreadLocal<int> first;
    first.get();
  }
  for (int ms = 0; ms < 10000 && g_threadsAttached.load() == attached; ++ms) Sleep(1);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

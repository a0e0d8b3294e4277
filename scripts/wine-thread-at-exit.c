/* A Windows program that shows a fault of Wine's alone: it starts one thread
   (suspended, then resumed, as GoogleTest starts its thread-exit watcher) and
   ends the process a moment later, while the thread may still be being set up.
   Now and then the Wine process then dies of SIGSEGV (status 139) after main
   has returned. No C++, no library of this project.
   Built and run in a loop by scripts/wine-exit-soak.sh --reproducer. */
#include <stdio.h>
#include <windows.h>

static DWORD WINAPI WaitForever(LPVOID event) {
  WaitForSingleObject((HANDLE)event, INFINITE);
  return 0;
}

int main(void) {
  HANDLE event = CreateEventA(NULL, TRUE, FALSE, NULL);
  HANDLE thread = CreateThread(NULL, 0, WaitForever, event, CREATE_SUSPENDED, NULL);
  LARGE_INTEGER frequency, start, now;
  const LONGLONG spin = GetCurrentProcessId() % 400; /* 0 ... 399 microseconds */
  ResumeThread(thread);
  CloseHandle(thread);
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  do {
    QueryPerformanceCounter(&now);
  } while ((now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart < spin);
  printf("done\n");
  return 0;
}

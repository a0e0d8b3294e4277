// The library's start-up and shut-down: the loader calls DllMain when the host
// loads and unloads Isoweaver.dll.
#include <windows.h>

#include "platform/win32/module_lifetime.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      iw::win32::ModuleStartUp(instance);
      break;
    case DLL_PROCESS_DETACH:
      // reserved is non-null when the process ends rather than unloads us.
      iw::win32::ModuleShutDown(reserved != nullptr);
      break;
    default:
      break;
  }
  return TRUE;
}

// Start-up and shut-down of the Win32 backend, and the module's instance handle.
//
// The library's DllMain calls ModuleStartUp on load and ModuleShutDown on unload;
// programs that link the platform layer statically (tests, tools) never call
// either, and ModuleInstance then names the module that holds this code.
#pragma once

namespace iw::win32 {

// Called by DllMain on DLL_PROCESS_ATTACH with the library's instance handle.
void ModuleStartUp(void* instance);
// Called by DllMain on DLL_PROCESS_DETACH. processEnding is true when the whole
// process ends (nothing needs to be released then).
void ModuleShutDown(bool processEnding);

// The HINSTANCE of the module that contains the platform layer: the DLL, or the
// program that links it statically. Resources (dialogs, icons) load from it.
void* ModuleInstance();

}  // namespace iw::win32

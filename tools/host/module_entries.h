// The eight entries of a module library, looked up the way the host does: the
// two library entries by their names, the six module entries by the module's
// name from the descriptor followed by their fixed suffixes.
#pragma once

#include <cstdint>
#include <string>

#include "isoweaver.h"  // ISOWEAVER_CALL, the host's calling convention
#include "tools/host/module_loader.h"

namespace iw::host {

using GetModulesEntry = void*(ISOWEAVER_CALL*)(void);
using ReleaseEntry = std::int32_t(ISOWEAVER_CALL*)(void*);  // Free_DLL_Descr and the FREE_s
using SetupEntry = void*(ISOWEAVER_CALL*)(void* previous);
using MainEntry = void*(ISOWEAVER_CALL*)(void* setup, void* input, void* state);
using HelpEntry = const char*(ISOWEAVER_CALL*)(void);

struct ModuleEntries {
  GetModulesEntry getModules = nullptr;  // 1
  ReleaseEntry freeDllDescr = nullptr;   // 2
  SetupEntry setup = nullptr;            // 3 _SETUP_FUNC
  MainEntry run = nullptr;               // 4 _MAIN_MODULE_FUNC
  ReleaseEntry freeSetupData = nullptr;  // 5 _FREE_SETUP_DATA
  ReleaseEntry freeData = nullptr;       // 6 _FREE_DATA
  ReleaseEntry freeState = nullptr;      // 7 _FREE_STATE
  HelpEntry help = nullptr;              // 8 _HELP_FUNC
};

// One row per entry: its ordinal, the suffix after the module's name (empty for
// the two library entries, whose whole name is given instead).
struct EntryName {
  int ordinal;
  const char* name;    // library entries
  const char* suffix;  // module entries
};
extern const EntryName kEntryNames[8];

// The exported name of entry i of kEntryNames for the module moduleName.
std::string ExportName(const EntryName& entry, const std::string& moduleName);

// Looks up the two library entries. False when either is missing.
bool ResolveLibraryEntries(const LoadedModule& library, ModuleEntries& entries);
// Looks up the six module entries of moduleName; those not exported stay null.
void ResolveModuleEntries(const LoadedModule& library, const std::string& moduleName,
                          ModuleEntries& entries);

}  // namespace iw::host

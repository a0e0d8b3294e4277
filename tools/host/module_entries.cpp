/*
 * Finds a module library's entry points by exported name and stores them as typed function
 * pointers. The library entries come first, since the descriptor they deliver supplies the module
 * name from which the other six names are built.
 */
#include "tools/host/module_entries.h"

namespace iw::host {

// Each row sets either name or suffix, never both; ExportName relies on this to choose between
// them.
const EntryName kEntryNames[8] = {
    {1, "Get_Modules", nullptr},      {2, "Free_DLL_Descr", nullptr},
    {3, nullptr, "_SETUP_FUNC"},      {4, nullptr, "_MAIN_MODULE_FUNC"},
    {5, nullptr, "_FREE_SETUP_DATA"}, {6, nullptr, "_FREE_DATA"},
    {7, nullptr, "_FREE_STATE"},      {8, nullptr, "_HELP_FUNC"},
};

std::string ExportName(const EntryName& entry, const std::string& moduleName) {
  return entry.name != nullptr ? std::string(entry.name) : moduleName + entry.suffix;
}

namespace {
// The caller must choose the Entry type that matches the export, as the cast checks nothing. A
// missing symbol stays null.
template <typename Entry>
Entry Find(const LoadedModule& library, const std::string& name) {
  return reinterpret_cast<Entry>(library.Symbol(name.c_str()));
}
}  // namespace

bool ResolveLibraryEntries(const LoadedModule& library, ModuleEntries& entries) {
  entries.getModules = Find<GetModulesEntry>(library, "Get_Modules");
  entries.freeDllDescr = Find<ReleaseEntry>(library, "Free_DLL_Descr");
  return entries.getModules != nullptr && entries.freeDllDescr != nullptr;
}

// Reports no failure itself, so callers must test a pointer before calling it.
void ResolveModuleEntries(const LoadedModule& library, const std::string& moduleName,
                          ModuleEntries& entries) {
  entries.setup = Find<SetupEntry>(library, moduleName + "_SETUP_FUNC");
  entries.run = Find<MainEntry>(library, moduleName + "_MAIN_MODULE_FUNC");
  entries.freeSetupData = Find<ReleaseEntry>(library, moduleName + "_FREE_SETUP_DATA");
  entries.freeData = Find<ReleaseEntry>(library, moduleName + "_FREE_DATA");
  entries.freeState = Find<ReleaseEntry>(library, moduleName + "_FREE_STATE");
  entries.help = Find<HelpEntry>(library, moduleName + "_HELP_FUNC");
}

}  // namespace iw::host

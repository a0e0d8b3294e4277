// Module loading with dlopen: the Linux build.
#include <dlfcn.h>

#include "tools/host/module_loader.h"

namespace iw::host {

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool LoadedModule::Open(const std::string& path, std::string& error) {
  // A bare name would be looked up in the library path, not here.
  const std::string located = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = dlopen(located.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "cannot load " + path;
    return false;
  }
  return true;
}

void* LoadedModule::Symbol(const char* name) const {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void* LoadedModule::SymbolByOrdinal(int) const { return nullptr; }
bool LoadedModule::HasOrdinals() { return false; }

bool ReadVersionInfo(const std::string&, VersionInfo&) { return false; }

}  // namespace iw::host

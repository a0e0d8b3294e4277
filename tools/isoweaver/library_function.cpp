#include "tools/isoweaver/library_function.h"

#include <dlfcn.h>

namespace iw::cli {

ImplicitFunction LoadLibraryFunction(const std::string& path, const std::string& symbol,
                                     std::string* error) {
  // A name without a slash would make dlopen search the system's library path;
  // the user names a file.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    if (error) *error = "cannot load " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  dlerror();
  void* address = dlsym(library, symbol.c_str());
  const char* why = dlerror();
  if (why || !address) {
    if (error)
      *error = "no function " + symbol + " in " + path + (why ? std::string(": ") + why : "");
    dlclose(library);
    return nullptr;
  }
  return reinterpret_cast<ImplicitFunction>(address);
}

}  // namespace iw::cli

// Loading a module library by path: LoadLibrary/GetProcAddress on Windows,
// dlopen/dlsym elsewhere (one source file per system, chosen by the build).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace iw::host {

class LoadedModule {
 public:
  LoadedModule() = default;
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // Loads the library at path (forward or back slashes). False with a message
  // in error when it cannot be loaded.
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return handle_ != nullptr; }

  // The address of an exported name; null when it is not exported.
  void* Symbol(const char* name) const;
  // The address of an export by ordinal; null when there is none or the
  // system's libraries have no ordinals.
  void* SymbolByOrdinal(int ordinal) const;
  // True where exports have ordinals (Windows).
  static bool HasOrdinals();

 private:
  void* handle_ = nullptr;
};

// The version resource of a library file.
struct VersionInfo {
  std::uint16_t fileVersion[4] = {0, 0, 0, 0};
  std::uint16_t productVersion[4] = {0, 0, 0, 0};
  bool isDll = false;  // file type: dynamic library
  // Language and code page of each translation, e.g. 0x0409, 1200.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;
  // Name and value of each string of the table "040904b0".
  std::vector<std::pair<std::string, std::string>> strings;
};

// Reads the version resource of the library at path. False when it has none
// (every library that is not a Windows one).
bool ReadVersionInfo(const std::string& path, VersionInfo& info);

}  // namespace iw::host

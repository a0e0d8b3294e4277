// Module loading with LoadLibrary and GetProcAddress, and the version resource
// through the version API: the Windows build.
#include <windows.h>

#include <algorithm>

#include "tools/host/module_loader.h"

namespace iw::host {

namespace {

// Takes its argument by value and changes that copy, so the caller's path keeps its slashes, for
// instance in error messages.
std::string WindowsPath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// With the allocate flag the system creates the buffer and stores its address in text, hence the
// cast of &text and the LocalFree once the message is copied. Inserts are ignored because no
// arguments are supplied for placeholders such as %1. If no message is found, the number alone is
// returned, as in "error 126".
std::string LastErrorText(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message = length != 0 && text != nullptr ? std::string(text, length) : "";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

}  // namespace

// Once the library is unloaded, addresses obtained through Symbol are no longer valid.
LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool LoadedModule::Open(const std::string& path, std::string& error) {
  handle_ = LoadLibraryA(WindowsPath(path).c_str());
  if (handle_ == nullptr) {
    error = "cannot load " + path + " (" + LastErrorText(GetLastError()) + ")";
    return false;
  }
  return true;
}

void* LoadedModule::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void* LoadedModule::SymbolByOrdinal(int ordinal) const {
  // GetProcAddress takes an ordinal in the low word of its name argument, so only 1 ... 65535 can
  // be asked for. Without the upper limit the cast to WORD would turn 65537 into 1 and find a
  // different export.
  if (handle_ == nullptr || ordinal <= 0 || ordinal > 0xffff) return nullptr;
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(static_cast<WORD>(ordinal))));
}

bool LoadedModule::HasOrdinals() { return true; }

bool ReadVersionInfo(const std::string& path, VersionInfo& info) {
  const std::string file = WindowsPath(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
  if (size == 0) return false;
  // VerQueryValueA returns pointers into this block, so it must live until the last value has been
  // copied into info.
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(file.c_str(), 0, size, block.data())) return false;

  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
    return false;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  // Each DWORD packs two parts of a version, the higher one first: 0x00010002 followed by
  // 0x00030004 reads as 1.2.3.4. The first two words are the file version, the last two the
  // product version.
  const DWORD words[4] = {fixed->dwFileVersionMS, fixed->dwFileVersionLS, fixed->dwProductVersionMS,
                          fixed->dwProductVersionLS};
  for (int i = 0; i < 2; ++i) {
    info.fileVersion[2 * i] = HIWORD(words[i]);
    info.fileVersion[2 * i + 1] = LOWORD(words[i]);
    info.productVersion[2 * i] = HIWORD(words[2 + i]);
    info.productVersion[2 * i + 1] = LOWORD(words[2 + i]);
  }
  info.isDll = fixed->dwFileType == VFT_DLL;

  if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length)) {
    const auto* pairs = static_cast<const WORD*>(value);
    // length is in bytes here, and each translation takes two WORDs: 8 bytes give 4 words, read at
    // i = 0 and 2. The i + 1 test skips an incomplete last pair.
    for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2)
      info.translations.emplace_back(pairs[i], pairs[i + 1]);
  }

  static const char* const kNames[] = {"Comments",         "CompanyName",  "FileDescription",
                                       "FileVersion",      "InternalName", "LegalCopyright",
                                       "OriginalFilename", "ProductName",  "ProductVersion"};
  for (const char* name : kNames) {
    const std::string query = std::string("\\StringFileInfo\\040904b0\\") + name;
    // A name the resource lacks is left out of strings and does not make the read fail.
    if (VerQueryValueA(block.data(), query.c_str(), &value, &length) && value != nullptr) {
      // The reported length can include the terminator, so trailing zero characters are cut off
      // below.
      std::string text(static_cast<const char*>(value), length);
      while (!text.empty() && text.back() == '\0') text.pop_back();
      info.strings.emplace_back(name, text);
    }
  }
  return true;
}

}  // namespace iw::host

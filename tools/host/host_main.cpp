// iw_host: a stand-in for the host environment. Loads a module library by
// path, calls its entries in the host's order and prints what it reads.
//
//   iw_host LIBRARY [--help-text] [--version-info]
//           [--run [--function sphere|torus|positive|plane] [--method 0..3] [--cubes N]
//                  [--threads T] [--bounds B] [--obj FILE]]
//
// Exit status: 0 done, 1 the library or an entry failed, 2 bad arguments,
// 3 the run returned no net.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "tools/host/descriptor_reader.h"
#include "tools/host/host_run.h"
#include "tools/host/module_entries.h"
#include "tools/host/module_loader.h"
#include "tools/host/test_functions.h"

namespace iw::host {
namespace {

// Settings from the command line, with the values used when an option is absent. The function is
// kept by name here; Main puts its address into request just before the run.
struct Options {
  std::string library;
  bool helpText = false;
  bool versionInfo = false;
  bool run = false;
  std::string function = "sphere";
  RunRequest request;
  std::string objPath;
};

// Returns the exit status for bad arguments, so that Parse can report a problem and leave in one
// statement.
int Usage(const std::string& problem) {
  std::cerr << "iw_host: " << problem << "\n"
            << "usage: iw_host LIBRARY [--help-text] [--version-info]\n"
            << "               [--run [--function sphere|torus|positive|plane] [--method 0..3]\n"
            << "                      [--cubes N] [--threads T] [--bounds B] [--obj FILE]]\n";
  return 2;
}

// Accepts text only if the whole of it is a decimal number within low ... high. For "12x" strtol
// stops at the x, so *end is not the terminator and the result is false; "0x10" fails the same
// way, as base 10 stops after the 0. A number too large for long is clamped by strtol to the
// largest long, which the range check then refuses for the limits used in Parse. value is written
// even when the result is false.
bool ParseInt(const std::string& text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value >= low && value <= high;
}

// Returns 0 when the arguments are complete, else the exit status of Usage.
int Parse(int argc, char** argv, Options& options) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Fetches the value of the current option and moves i onto it, so the loop does not see that
    // value again as an argument. It takes whatever comes next, even text starting with a dash:
    // "--obj --run" names a file "--run". At the end of the list it returns false and leaves out
    // unchanged.
    auto next = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    long n = 0;
    if (a == "--help-text") {
      options.helpText = true;
    } else if (a == "--version-info") {
      options.versionInfo = true;
    } else if (a == "--run") {
      options.run = true;
    } else if (a == "--function") {
      // The name is checked here, before a library is loaded, so the lookup in Main repeats one
      // that has already succeeded.
      if (!next(v) || FindTestFunction(v) == nullptr)
        return Usage("--function needs sphere, torus or positive");
      options.function = v;
    } else if (a == "--method") {
      if (!next(v) || !ParseInt(v, 0, 3, n)) return Usage("--method needs 0 ... 3");
      options.request.method = static_cast<std::int32_t>(n);
    } else if (a == "--cubes") {
      if (!next(v) || !ParseInt(v, 1, 100000, n)) return Usage("--cubes needs 1 ... 100000");
      options.request.cubeCount = static_cast<std::uint32_t>(n);
    } else if (a == "--threads") {
      if (!next(v) || !ParseInt(v, 1, 100, n)) return Usage("--threads needs 1 ... 100");
      options.request.threads = static_cast<std::int32_t>(n);
    } else if (a == "--bounds") {
      if (!next(v) || !ParseInt(v, 1, 1000000, n)) return Usage("--bounds needs 1 ... 1000000");
      options.request.bounds = static_cast<std::int32_t>(n);
    } else if (a == "--obj") {
      if (!next(options.objPath)) return Usage("--obj needs a file name");
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (options.library.empty()) {
      // The first argument without a leading dash is the library, wherever it stands among the
      // options; a second one is an error.
      options.library = a;
    } else {
      return Usage("one library only");
    }
  }
  if (options.library.empty()) return Usage("no library given");
  return 0;
}

void PrintVersionInfo(const std::string& path) {
  VersionInfo info;
  if (!ReadVersionInfo(path, info)) {
    std::cout << "Version resource: none\n";
    return;
  }
  const std::uint16_t* f = info.fileVersion;
  const std::uint16_t* p = info.productVersion;
  std::cout << "Version resource: file " << f[0] << '.' << f[1] << '.' << f[2] << '.' << f[3]
            << ", product " << p[0] << '.' << p[1] << '.' << p[2] << '.' << p[3]
            << (info.isDll ? ", dynamic library" : ", not a dynamic library") << '\n';
  for (const auto& [language, codePage] : info.translations) {
    char text[32];
    // Four hexadecimal digits each for language and code page, the form used in string table
    // names: 0x0409 and 1200 (0x04b0) give "040904b0".
    std::snprintf(text, sizeof text, "%04x%04x", language, codePage);
    std::cout << "  Translation: " << text << '\n';
  }
  for (const auto& [name, value] : info.strings)
    std::cout << "  " << name << ": \"" << value << "\"\n";
}

// The counts printed are the sizes of the copied arrays, which ReadNet made equal to the counts in
// the net record; the capacities are the module's own numbers.
void PrintMesh(const Options& options, const HostMesh& mesh) {
  std::cout << "Vertices: " << mesh.vertexCount() << " (capacity " << mesh.vertexCapacity << ")\n"
            << "Triangles: " << mesh.triangleCount() << " (capacity " << mesh.triangleCapacity
            << ")\n"
            << "DataItem.size: " << mesh.itemSize << '\n'
            << "ParamBlock.resultReady: " << mesh.resultReadyAfter << '\n';
  double box[6];
  // Computed from the vertices themselves, so it can be compared with the net area below, which is
  // what the module wrote into its record.
  mesh.VertexBox(box);
  char line[200];
  std::snprintf(line, sizeof line,
                "Bounding box: x %.6f ... %.6f, y %.6f ... %.6f, z %.6f ... %.6f\n", box[0], box[1],
                box[2], box[3], box[4], box[5]);
  std::cout << line;
  const double* n = mesh.netBox;
  std::snprintf(line, sizeof line, "Net area: x %g ... %g, y %g ... %g, z %g ... %g\n", n[0], n[1],
                n[2], n[3], n[4], n[5]);
  std::cout << line;
  if (!options.objPath.empty()) {
    if (WriteObjFile(mesh, options.objPath))
      std::cout << "OBJ file: " << options.objPath << '\n';
    else
      std::cerr << "iw_host: cannot write " << options.objPath << '\n';
  }
}

// Goes through the library in stages, each relying on the one before: load, read the descriptor,
// resolve the module's entries by the name found there, then run if asked. A failed stage prints
// its reason to standard error and returns 1, while a run that yields no net returns 3, so a
// script can tell the two apart.
int Main(int argc, char** argv) {
  Options options;
  if (int status = Parse(argc, argv, options); status != 0) return status;

  // Its destructor unloads the library on every return below. The function pointers in entries
  // point into that library and must not be used after this object is gone.
  LoadedModule library;
  std::string error;
  if (!library.Open(options.library, error)) {
    std::cerr << "iw_host: " << error << '\n';
    return 1;
  }
  std::cout << "Library: " << options.library << '\n';
  if (options.versionInfo) PrintVersionInfo(options.library);

  // 1, 2: the descriptor, read and released.
  ModuleEntries entries;
  if (!ResolveLibraryEntries(library, entries)) {
    std::cerr << "iw_host: Get_Modules or Free_DLL_Descr is not exported\n";
    return 1;
  }
  std::vector<ModuleInfo> modules;
  void* descriptor = entries.getModules();
  const bool read = ReadDescriptor(descriptor, modules, error);
  // Released as soon as it is read, and also when reading failed, so the error paths below need no
  // release of their own. This is possible because modules holds copies of the descriptor's texts.
  if (descriptor != nullptr) entries.freeDllDescr(descriptor);
  if (!read || modules.empty()) {
    std::cerr << "iw_host: " << (read ? "the library lists no module" : error) << '\n';
    return 1;
  }
  PrintModules(modules, std::cout);

  // The module's own entries, named after it.
  const std::string& name = modules[0].name;
  // Only the first module is used, even when the descriptor lists more. Its name forms the prefix
  // of the six exports looked up here.
  ResolveModuleEntries(library, name, entries);
  // The order must match kEntryNames, because the loop below pairs found[i] with the name built
  // from row i.
  const void* found[8] = {
      reinterpret_cast<void*>(entries.getModules),    reinterpret_cast<void*>(entries.freeDllDescr),
      reinterpret_cast<void*>(entries.setup),         reinterpret_cast<void*>(entries.run),
      reinterpret_cast<void*>(entries.freeSetupData), reinterpret_cast<void*>(entries.freeData),
      reinterpret_cast<void*>(entries.freeState),     reinterpret_cast<void*>(entries.help)};
  std::cout << "Entries:";
  for (int i = 0; i < 8; ++i)
    if (found[i] != nullptr) std::cout << ' ' << ExportName(kEntryNames[i], name);
  std::cout << '\n';

  // Releasing a null state must succeed with 0. A module without this entry skips the check and
  // goes on.
  if (entries.freeState != nullptr && entries.freeState(nullptr) != 0) {
    std::cerr << "iw_host: " << name << "_FREE_STATE did not return 0\n";
    return 1;
  }
  if (options.helpText && entries.help != nullptr) {
    const char* text = entries.help();
    std::cout << "Help text:\n" << (text != nullptr ? text : "(null)") << '\n';
  }

  if (!options.run) return 0;
  options.request.function = FindTestFunction(options.function);
  std::cout << "Run: function " << options.function << ", method " << options.request.method
            << ", cubes " << options.request.cubeCount << ", threads " << options.request.threads
            << ", bounds " << options.request.bounds << '\n';
  HostMesh mesh;
  if (!RunModule(entries, options.request, mesh, error)) {
    std::cerr << "iw_host: " << error << '\n';
    return 1;
  }
  // RunModule also returns true when the run entry gave back null, so present has to be tested
  // before the mesh is printed.
  if (!mesh.present) {
    std::cout << "No net: the run entry returned null\n";
    return 3;
  }
  PrintMesh(options, mesh);
  return 0;
}

}  // namespace
}  // namespace iw::host

int main(int argc, char** argv) { return iw::host::Main(argc, argv); }

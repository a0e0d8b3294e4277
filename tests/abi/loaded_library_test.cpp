// The built library loaded by path, as the host loads it: its exports by name
// (and by ordinal where the system has them), the descriptor read through the
// entries, the entries named after the module, and the version resource.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/host/descriptor_reader.h"
#include "tools/host/host_run.h"
#include "tools/host/module_entries.h"
#include "tools/host/module_loader.h"

namespace iw::host {
namespace {

// "name:ordinal,..." of the exports the build lists.
std::vector<std::pair<std::string, int>> ListedExports() {
  // An item "name:3" becomes the pair of "name" and 3. The list comes from the build, so a new
  // export is tested without a change here.
  std::vector<std::pair<std::string, int>> exports;
  std::stringstream list(IW_TEST_EXPORTS);
  std::string item;
  while (std::getline(list, item, ',')) {
    const std::size_t colon = item.find(':');
    exports.emplace_back(item.substr(0, colon), std::stoi(item.substr(colon + 1)));
  }
  return exports;
}

// Loads the library for each test and resolves the entries that do not depend on a module name.
// The others need that name, so the tests that use them call ResolveModuleEntries themselves. A
// fatal failure in SetUp keeps the test body from running with unresolved entries.
class LoadedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(library_.Open(IW_TEST_MODULE_PATH, error)) << error;
    ASSERT_TRUE(ResolveLibraryEntries(library_, entries_));
  }
  LoadedModule library_;
  ModuleEntries entries_;
};

TEST_F(LoadedLibrary, EveryListedEntryIsExportedUnderItsNameAndOrdinal) {
  const auto exports = ListedExports();
  // Without this an empty list would pass, as the loop below would check nothing.
  ASSERT_GE(exports.size(), 5u);
  for (const auto& [name, ordinal] : exports) {
    SCOPED_TRACE(name);
    void* byName = library_.Symbol(name.c_str());
    EXPECT_NE(byName, nullptr);
    // Ordinals count from 1 and the table from 0, so ordinal 3 is row 2. The order of the rows is
    // therefore part of the binary interface.
    const EntryName& row = kEntryNames[ordinal - 1];
    EXPECT_EQ(ExportName(row, ISOWEAVER_MODULE_NAME), name) << "ordinal " << ordinal;
    if (LoadedModule::HasOrdinals()) {
      // A host may import by number instead of by name, and both ways must reach the same address.
      EXPECT_EQ(library_.SymbolByOrdinal(ordinal), byName);
    }
  }
  // Decorated names are not exported.
  EXPECT_EQ(library_.Symbol("Free_DLL_Descr@4"), nullptr);
  // The suffix is the 32-bit stdcall decoration: 4 bytes of arguments, here one pointer. A host
  // that looks up the plain name would miss an entry exported in this form.
  EXPECT_EQ(library_.Symbol("_Free_DLL_Descr@4"), nullptr);
}

TEST_F(LoadedLibrary, DescriptorThroughTheEntriesAndEntriesNamedAfterTheModule) {
  // The second round shows that a descriptor can be made again after the first was released.
  for (int round = 0; round < 2; ++round) {
    void* d = entries_.getModules();
    std::vector<ModuleInfo> modules;
    std::string error;
    ASSERT_TRUE(ReadDescriptor(d, modules, error)) << error;
    // Released before modules is used, so the printout and the lookup by name below rest on what
    // ReadDescriptor kept, not on the library's memory.
    EXPECT_EQ(entries_.freeDllDescr(d), 0);
    ASSERT_EQ(modules.size(), 1u);
    std::ostringstream printed;
    PrintModules(modules, printed);
    EXPECT_EQ(printed.str(),
              "Modules: 1\n"
              "Module 1: \"Isoweaver\" (kind 2)\n"
              "  Description: \"Make a triangle net from the implicit function\"\n"
              "  Input 1: type 13 \"Implicit function\"\n"
              "  Output 1: type 2 \"Triangle net\"\n");

    // The module entries the build lists are found by the descriptor's name.
    ModuleEntries named;
    ResolveModuleEntries(library_, modules[0].name, named);
    // Ties each field to its fixed ordinal, so two entries swapped in the resolver are caught even
    // though both addresses are valid.
    const std::map<int, const void*> byOrdinal = {{3, reinterpret_cast<void*>(named.setup)},
                                                  {4, reinterpret_cast<void*>(named.run)},
                                                  {5, reinterpret_cast<void*>(named.freeSetupData)},
                                                  {6, reinterpret_cast<void*>(named.freeData)},
                                                  {7, reinterpret_cast<void*>(named.freeState)},
                                                  {8, reinterpret_cast<void*>(named.help)}};
    for (const auto& [name, ordinal] : ListedExports()) {
      // The map starts at 3, since the first two ordinals do not carry the module's name. A listed
      // ordinal above 8 makes at() throw and fails the test until it is added to the map.
      if (ordinal < 3) continue;
      SCOPED_TRACE(name);
      EXPECT_EQ(byOrdinal.at(ordinal), library_.Symbol(name.c_str()));
    }
  }
}

TEST_F(LoadedLibrary, StateHelpAndSetupReleaseEntries) {
  ResolveModuleEntries(library_, ISOWEAVER_MODULE_NAME, entries_);
  ASSERT_NE(entries_.freeState, nullptr);
  ASSERT_NE(entries_.help, nullptr);
  ASSERT_NE(entries_.freeSetupData, nullptr);
  int local = 0;
  // Many calls: a caller/callee mismatch of the convention would wreck the stack.
  for (int i = 0; i < 1000; ++i) {
    // Null and a real address take turns, 500 calls each. The assertion is fatal, so a broken call
    // stops the loop at once.
    ASSERT_EQ(entries_.freeState(i % 2 == 0 ? nullptr : &local), 0);
    ASSERT_EQ(entries_.freeSetupData(nullptr), 0);
  }
  const char* help = entries_.help();
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(entries_.help(), help);
  EXPECT_NE(std::string(help).find("Version 1.8.0.2"), std::string::npos);
}

// Atomic because a run with several threads may call the function from all of them. Relaxed order
// is enough, as only the total counts and it is read after the run has returned.
std::atomic<long> g_evaluations{0};
// Positive inside the unit sphere and negative outside: 1 at the origin, -3 at (2, 0, 0).
double ISOWEAVER_CALL CountedSphere(double x, double y, double z) {
  g_evaluations.fetch_add(1, std::memory_order_relaxed);
  return 1.0 - (x * x + y * y + z * z);
}

// Blocks that no run can serve, as a host might restore them: the library's
// run entry gives no net without a single evaluation of the function.
TEST_F(LoadedLibrary, RunEntryRefusesUnboundedBlocksAtOnce) {
  ResolveModuleEntries(library_, ISOWEAVER_MODULE_NAME, entries_);
  struct Refused {
    const char* name;
    double halfExtent;
    std::uint32_t cubeCount;
  };
  // Each block breaks one limit and keeps the other value usable, so a refusal has a single cause.
  // 10001 is the first count above kMaxCubeCount; 4294967295 would be -1 if the count were ever
  // compared as signed, and would then slip under the limit.
  const Refused blocks[] = {
      {"infinite area", std::numeric_limits<double>::infinity(), 160},
      {"NaN area", std::numeric_limits<double>::quiet_NaN(), 160},
      {"10001 cubes", 4.0, 10001},
      {"4294967295 cubes", 4.0, 4294967295u},
  };
  // Every work method is tried with every block, 16 runs in all, because the check has to come
  // before the methods part ways.
  for (std::int32_t method = 0; method < 4; ++method) {
    for (const Refused& block : blocks) {
      SCOPED_TRACE(std::string(block.name) + ", method " + std::to_string(method));
      RunRequest request;
      request.function = CountedSphere;
      request.method = method;
      request.threads = 4;
      request.halfExtent = block.halfExtent;
      request.cubeCount = block.cubeCount;
      // Reset for each run, so that one failing case does not make the later ones fail too.
      g_evaluations = 0;
      HostMesh mesh;
      std::string error;
      // A refusal is no error of the call: RunModule succeeds, and only the absent mesh and the
      // result flag of 0 tell of it.
      ASSERT_TRUE(RunModule(entries_, request, mesh, error)) << error;
      EXPECT_FALSE(mesh.present);
      EXPECT_EQ(mesh.resultReadyAfter, 0);
      EXPECT_EQ(g_evaluations.load(), 0);
    }
  }
  // The same entry still meshes a block it can serve.
  RunRequest request;
  // The other fields keep the defaults of RunRequest; 20 cubes lie well inside the accepted range.
  request.function = CountedSphere;
  request.cubeCount = 20;
  HostMesh mesh;
  std::string error;
  ASSERT_TRUE(RunModule(entries_, request, mesh, error)) << error;
  EXPECT_TRUE(mesh.present);
  EXPECT_GT(mesh.triangleCount(), 0u);
  // Shows that the counter does see the library's calls, without which the zeros above would prove
  // nothing.
  EXPECT_GT(g_evaluations.load(), 0);
}

TEST(LoadedLibraryFile, VersionResource) {
  VersionInfo info;
  if (!ReadVersionInfo(IW_TEST_MODULE_PATH, info)) {
    // Support for ordinals serves as the sign of a Windows DLL, where the resource is required.
    // Elsewhere the test is skipped.
    if (LoadedModule::HasOrdinals()) FAIL() << "the DLL has no version resource";
    GTEST_SKIP() << "libraries of this system carry no version resource";
  }
  const std::uint16_t version[4] = {1, 8, 0, 2};
  // The numeric versions are stored apart from the version strings checked below and from the help
  // text, so a new version number has to be entered in all of them.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(info.fileVersion[i], version[i]);
    EXPECT_EQ(info.productVersion[i], version[i]);
  }
  EXPECT_TRUE(info.isDll);
  ASSERT_EQ(info.translations.size(), 1u);
  EXPECT_EQ(info.translations[0].first, 0x0409);
  EXPECT_EQ(info.translations[0].second, 1200);
  // Looking up a missing key in the map yields an empty string, so an absent entry fails its own
  // comparison and the remaining ones are still checked.
  std::map<std::string, std::string> strings(info.strings.begin(), info.strings.end());
  EXPECT_EQ(strings["FileVersion"], "1, 8, 0, 2");
  EXPECT_EQ(strings["ProductVersion"], "1, 8, 0, 2");
  EXPECT_EQ(strings["InternalName"], "Isoweaver");
  EXPECT_EQ(strings["OriginalFilename"], "Isoweaver.DLL");
  EXPECT_EQ(strings["ProductName"], "Isoweaver module");
  EXPECT_EQ(strings["Comments"],
            "Isoweaver module generates the triangle mesh that is defined by implicit function. "
            "The last modification: 26.6.2001");
  EXPECT_FALSE(strings["CompanyName"].empty());
  EXPECT_FALSE(strings["FileDescription"].empty());
  EXPECT_NE(strings["LegalCopyright"].find("2000"), std::string::npos);
}

}  // namespace
}  // namespace iw::host

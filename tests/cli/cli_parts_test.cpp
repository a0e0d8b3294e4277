// The parts of the isoweaver command: formulas, the catalog, the command line,
// the mesh writers and the replacing file writer.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/export_obj.h"
#include "analysis/export_off.h"
#include "analysis/export_ply.h"
#include "analysis/export_stl.h"
#include "cubes/cube_process.h"
#include "module/params.h"
#include "surface/mesh_view.h"
#include "tools/isoweaver/cli_options.h"
#include "tools/isoweaver/formula_function.h"
#include "tools/isoweaver/library_function.h"
#include "tools/isoweaver/method_run.h"
#include "tools/isoweaver/output_file.h"
#include "tools/isoweaver/progress_display.h"
#include "tools/isoweaver/surface_catalog.h"

namespace iw::cli {
namespace {

// Binary mode keeps the bytes as they are on disk, which the PLY and STL comparisons depend on. A
// file that cannot be opened gives an empty string and no error, so a missing file shows up as a
// text mismatch in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, destroyed at the end of the statement. The text is therefore flushed
// and the file closed before the function returns, and a test can replace or read the file right
// away.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Owns a fresh directory for the length of one test. Tests that check Entries() rely on it
// starting out empty and on nothing else writing there.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the trailing X characters in place, so the name has to be a writable
    // array and not a pointer to a literal.
    char name[] = "/tmp/iw_cli_parts_XXXXXX";
    path_ = mkdtemp(name);
  }
  // Removes the contents along with the directory, so tests need not delete what they wrote. The
  // quotes keep the path one word for the shell.
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  // Lists the names directly inside the directory and does not descend into subdirectories.
  // readdir gives no fixed order, so the names are sorted to let tests compare them with a literal
  // vector. A directory that cannot be opened gives an empty list.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// ---- Formulas and the catalog ---------------------------------------------------

// Every catalog formula, evaluated by the parser, is the compiled function.
TEST(Formula, CatalogFormulasEqualTheirCompiledFunctions) {
  for (const CatalogSurface& s : SurfaceCatalog()) {
    SCOPED_TRACE(s.name);
    FormulaError error;
    ASSERT_TRUE(CheckFormula(s.formula, &error)) << error.message;
    // FormulaFunction takes only coordinates. The formula it evaluates is shared state set here,
    // so this call has to come before the evaluations of each surface.
    SetActiveFormula(s.formula);
    // The tolerance mixes absolute and relative error: near a zero of the function it is about
    // 1e-12, while for a value of 1000 it grows to about 1e-9. A purely relative one would shrink
    // to nothing at the surface itself.
    for (double x = -3.5; x <= 3.5; x += 0.7)
      for (double y = -3.1; y <= 3.1; y += 0.62)
        for (double z = -1.3; z <= 1.3; z += 0.65)
          ASSERT_NEAR(FormulaFunction(x, y, z), s.function(x, y, z),
                      1e-12 * (1 + std::fabs(s.function(x, y, z))))
              << x << " " << y << " " << z;
  }
}

// Each surface changes sign inside its suggested area, so every method can find it.
TEST(Catalog, EverySurfaceCrossesZeroInItsArea) {
  for (const CatalogSurface& s : SurfaceCatalog()) {
    SCOPED_TRACE(s.name);
    // Both flags must end up true. A sample of exactly zero counts as negative, because the test
    // below is f > 0.
    bool positive = false, negative = false;
    for (int i = 0; i <= 20; ++i)
      for (int j = 0; j <= 20; ++j)
        for (int k = 0; k <= 20; ++k) {
          // The area is stored as min and max pairs for x, y and z. Each index runs from 0 to 20,
          // so both ends are sampled: for an x range of -2 to 2, i = 5 gives -2 + 4 * 5 / 20 = -1.
          // That makes 21 * 21 * 21 = 9261 samples per surface.
          const double f = s.function(s.area[0] + (s.area[1] - s.area[0]) * i / 20,
                                      s.area[2] + (s.area[3] - s.area[2]) * j / 20,
                                      s.area[4] + (s.area[5] - s.area[4]) * k / 20);
          (f > 0 ? positive : negative) = true;
        }
    EXPECT_TRUE(positive && negative);
  }
  // The default surface is looked up by name, so renaming its catalog entry without changing
  // kDefaultSurface fails here. The name "cube" has to stay out of the catalog, since the usage
  // error test also needs it to be unknown.
  EXPECT_NE(FindSurface(kDefaultSurface), nullptr);
  EXPECT_EQ(FindSurface("cube"), nullptr);
}

TEST(Formula, ErrorsGiveMessageAndPosition) {
  // The message is matched as a substring, so a row can hold just the part that matters. A
  // negative position means that the position is not checked.
  struct Case {
    const char* formula;
    int position;
    const char* message;
  };
  const Case cases[] = {
      {"1 - w", 4, "Unexpected token \"w\""},
      {"1 - x^2 +", 9, "Unexpected end of expression"},
      {"sin(x", 5, "parenthesis"},
      {"x y", 2, "Unexpected variable \"y\""},
      {"", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    FormulaError error;
    ASSERT_FALSE(CheckFormula(c.formula, &error));
    if (c.position >= 0) {
      // The position may be off by one from the table, which leaves room for an error reported
      // just before or just after the token.
      EXPECT_NEAR(error.position, c.position, 1);
    }
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
  }
  // Positions count from zero. The formula is printed with an indent of two spaces, so position 4
  // puts the caret after 2 + 4 = 6 spaces, right under the w.
  FormulaError error{4, "Unexpected token \"w\" found at position 4."};
  EXPECT_EQ(DescribeFormulaError("1 - w", error),
            "the formula does not parse: Unexpected token \"w\" found at position 4.\n"
            "  1 - w\n"
            "      ^\n");
}

// The exhaustive search evaluates from several threads at once: each gets its own
// parser, and every value is right.
TEST(Formula, EvaluatesFromManyThreadsAtOnce) {
  const CatalogSurface* gyroid = FindSurface("gyroid");
  SetActiveFormula(gyroid->formula);
  // One counter per thread: each thread writes only its own element, so no lock is needed, and the
  // counters are read only after the joins below.
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, gyroid, &wrong] {
      // With n up to 19999, x runs from -3 to 16.999 and z from 0 to 3.9998, while y is fixed per
      // thread. Threads therefore work on different points, and a value leaking from one thread's
      // parser into another would give wrong results.
      for (int n = 0; n < 20000; ++n) {
        const double x = 0.001 * n - 3, y = 0.1 * t, z = 0.0002 * n;
        if (std::fabs(FormulaFunction(x, y, z) - gyroid->function(x, y, z)) > 1e-12) ++wrong[t];
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
  // A new formula reaches threads that already hold a parser.
  SetActiveFormula("x + 2*y");
  // 1 + 2 * 2 = 5 is exact in a double, so no tolerance is needed. The next line repeats the check
  // on a thread started after the change.
  EXPECT_EQ(FormulaFunction(1, 2, 3), 5.0);
  std::thread([] { EXPECT_EQ(FormulaFunction(1, 2, 3), 5.0); }).join();
}

TEST(Formula, PowAndTheUsualFunctions) {
  // The expected values hold for x = 2, y = -0.5 and z = -1. Two rows fix the precedence: -x^2 is
  // -(2^2) = -4 and not 4, and 2^3^2 groups from the right as 2^9 = 512, where grouping from the
  // left would give 64.
  const std::pair<const char*, double> cases[] = {
      {"pow(x, 3)", 8.0}, {"-x^2", -4.0},  {"2^3^2", 512.0},     {"min(x, y, z)", -1.0},
      {"max(x, y)", 2.0}, {"abs(y)", 0.5}, {"sqrt(x * 8)", 4.0}, {"exp(0) + cos(0)", 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    ASSERT_TRUE(CheckFormula(c.first, nullptr));
    SetActiveFormula(c.first);
    EXPECT_DOUBLE_EQ(FormulaFunction(2.0, -0.5, -1.0), c.second);
  }
}

// ---- The command line --------------------------------------------------------------

int Parse(std::vector<const char*> args, CliOptions* options, std::string* out, std::string* err) {
  // The parser expects the program name as the first argument, as in main, so the tests can list
  // just the options. The result is -1 when the run should go on, 0 when text such as the help was
  // the whole job, and 2 for a usage error.
  args.insert(args.begin(), "isoweaver");
  return ParseCommandLine(static_cast<int>(args.size()), args.data(), options, out, err);
}

TEST(CommandLine, EveryParameterReachesTheBlock) {
  CliOptions o;
  std::string out, err;
  ASSERT_EQ(Parse({"--method",  "marching",  "--cubes",     "250",
                   "--bounds",  "500",       "--threads",   "7",
                   "--area",    "-1",        "2",           "-3",
                   "4",         "-5",        "6",           "--angle-divisions",
                   "36",        "-o",        "a.obj",       "-o",
                   "b.PLY",     "--outward", "--quality",   "-q",
                   "--report",  "r.rsl",     "--histogram", "h.hist",
                   "--surface", "blobs"},
                  &o, &out, &err),
            -1)
      << err;
  // The expected block starts from the defaults and changes only what the options name. An option
  // that writes to the wrong field, or disturbs one that was not given, thus shows up as well.
  ParamBlock expected;
  SetDefaultParams(&expected);
  expected.runWithDialog = 0;
  expected.method = 3;
  expected.cubeCount = 250;
  expected.bounds = 500;
  expected.threads = 7;
  expected.xMin = -1, expected.xMax = 2, expected.yMin = -3, expected.yMax = 4;
  expected.zMin = -5, expected.zMax = 6;
  expected.angleDivisions = 36;
  // Compares the whole block byte by byte, so a field added to ParamBlock is covered without a new
  // line here.
  EXPECT_EQ(std::memcmp(&o.params, &expected, sizeof expected), 0);
  // A repeated -o adds another output and does not replace the first; the order is kept. The
  // second name shows that an upper-case extension is accepted and that the name itself is left
  // unchanged.
  EXPECT_EQ(o.outputs, (std::vector<std::string>{"a.obj", "b.PLY"}));
  EXPECT_TRUE(o.outward && o.quality && o.quiet);
  EXPECT_FALSE(o.moduleOrder);
  EXPECT_EQ(o.report, "r.rsl");
  EXPECT_EQ(o.histogram, "h.hist");
  EXPECT_EQ(o.surface, "blobs");
}

TEST(CommandLine, DefaultsAreTheBlockDefaults) {
  CliOptions o;
  std::string out, err;
  ASSERT_EQ(Parse({"--expr", "x"}, &o, &out, &err), -1);
  // Three fields differ from the plain defaults: the dialog is off, the thread count follows the
  // machine, and the bounds follow the area. hardware_concurrency may return 0 when the count is
  // unknown; the clamp raises that to 1, and its upper end of 100 matches the limit of --threads.
  ParamBlock expected;
  SetDefaultParams(&expected);
  expected.runWithDialog = 0;
  // The exhaustive search runs on all cores; --threads overrides that.
  expected.threads = static_cast<std::int32_t>(
      std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u, 100u));
  // Bounds just beyond the area: cubes 0 ... 159 hold it at 160 cubes.
  expected.bounds = 160;
  EXPECT_EQ(std::memcmp(&o.params, &expected, sizeof expected), 0);
  // A fresh object, so that values from the first parse cannot influence the second.
  CliOptions one;
  ASSERT_EQ(Parse({"--expr", "x", "--threads", "1"}, &one, &out, &err), -1);
  const std::int32_t threads = one.params.threads;  // a field of the packed block
  EXPECT_EQ(threads, 1);
}

TEST(CommandLine, DefaultBoundsHoldTheWholeArea) {
  struct Case {
    std::vector<std::string> args;
    std::int32_t bounds;
  };
  // Without --bounds the result follows the longest side of the area, with --cubes counted along
  // x. For x from -1 to 1 and y from -3 to 3, a cube is 2 / 160 = 0.0125 wide and y needs 6 /
  // 0.0125 = 480 of them. When y and z are shorter than x, the cube count itself is the result. An
  // explicit --bounds is taken as given.
  const Case cases[] = {
      {{}, 160},
      {{"--cubes", "2000"}, 2000},
      {{"--cubes", "10000"}, 10000},
      // Along y the area is three times as long as along x.
      {{"--area", "-1", "1", "-3", "3", "0", "1"}, 480},
      {{"--cubes", "10", "--area", "0", "1", "0", "0.1", "0", "0.1"}, 10},
      {{"--bounds", "1000"}, 1000},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"isoweaver", "--expr", "x"};
    // The pointers borrow from the strings in the table, which outlives the parse.
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    CliOptions o;
    std::string out, err;
    ASSERT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &o, &out, &err), -1)
        << err;
    // EXPECT_EQ takes its arguments by reference, and a field of the packed block may be
    // misaligned, hence the local copy.
    const std::int32_t bounds = o.params.bounds;
    EXPECT_EQ(bounds, c.bounds) << c.args.size();
  }
}

TEST(CommandLine, MethodsByNumberAndName) {
  // A method is accepted as its number, its short name or its full name, and letter case does not
  // matter. -1 stands for no match; "4" is the first number past the last method.
  const std::pair<const char*, int> cases[] = {{"0", 0},
                                               {"random", 0},
                                               {"Random search", 0},
                                               {"1", 1},
                                               {"numeric", 1},
                                               {"Numeric method", 1},
                                               {"2", 2},
                                               {"EXHAUSTIVE", 2},
                                               {"3", 3},
                                               {"marching", 3},
                                               {"Marching triangles", 3},
                                               {"4", -1},
                                               {"-1", -1},
                                               {"fast", -1},
                                               {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(ParseMethod(c.first), c.second) << c.first;
}

TEST(CommandLine, UsageErrors) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  // The ranges include their ends, so the numeric rows sit one step outside them, such as 9 and
  // 10001 for 10 to 10000. An area with equal bounds is refused like a reversed one, as a range of
  // zero length holds no cubes. A nan gets a message of its own, since comparing it with the other
  // bound would say nothing useful.
  const Case cases[] = {
      {{"--cubes", "9"}, "--cubes: Value 9 not in range 10 to 10000"},
      {{"--cubes", "10001"}, "not in range 10 to 10000"},
      {{"--bounds", "5"}, "--bounds: Value 5 not in range 10 to 10000"},
      {{"--threads", "0"}, "--threads: Value 0 not in range 1 to 100"},
      {{"--threads", "101"}, "not in range 1 to 100"},
      {{"--angle-divisions", "181"}, "--angle-divisions: Value 181 not in range 1 to 180"},
      {{"--cubes", "many"}, "--cubes"},
      {{"--method", "7"}, "--method: unknown method \"7\""},
      {{"--area", "1", "2", "3"}, "--area"},
      {{"--area", "1", "-1", "0", "1", "0", "1"}, "--area: xmin 1 must be below xmax -1"},
      {{"--area", "0", "1", "0", "1", "2", "2"}, "--area: zmin 2 must be below zmax 2"},
      {{"--area", "0", "1", "nan", "1", "0", "1"}, "--area: the y bounds must be finite"},
      {{"--surface", "cube"}, "--surface: unknown surface \"cube\""},
      {{"--expr", "x", "--surface", "sphere"}, "excludes"},
      {{"--function-library", "lib.so"}, "requires"},
      {{"-o", "mesh.xyz"}, "-o mesh.xyz: unknown format"},
      {{"-o", "mesh"}, "-o mesh: unknown format"},
      {{"--outward", "--module-order"}, "excludes"},
      {{"--frobnicate"}, "--frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CliOptions o;
    std::string out, err;
    EXPECT_EQ(Parse(c.args, &o, &out, &err), 2);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // rfind with start 0 can match only at the very beginning, so this is a prefix test: the error
    // has to open with the program name.
    EXPECT_EQ(err.rfind("isoweaver: ", 0), 0u) << err;
    EXPECT_TRUE(out.empty());
  }
}

TEST(CommandLine, HelpVersionAndList) {
  CliOptions o;
  std::string out, err;
  EXPECT_EQ(Parse({"--version"}, &o, &out, &err), 0);
  EXPECT_EQ(out, "1.8.0.2\n");
  // Cleared between the calls so that each check sees only the text of its own call.
  out.clear();
  EXPECT_EQ(Parse({"--help"}, &o, &out, &err), 0);
  // Every option is described, and used in at least one example.
  const std::size_t examples = out.find("Examples:\n");
  ASSERT_NE(examples, std::string::npos);
  // The help is split at the examples heading. Searching the whole text would let an option that
  // appears only in an example pass as described.
  const std::string described = out.substr(0, examples), used = out.substr(examples);
  // The first text is looked for in the descriptions, the second in the examples. The spaces in "
  // -o " and " -q " matter: a bare -o would also be found inside --module-order, and a bare -q
  // inside --quality.
  const std::vector<std::pair<const char*, const char*>> options = {
      {"--expr", "--expr"},
      {"--surface", "--surface"},
      {"--function-library", "--function-library"},
      {"--symbol", "--symbol"},
      {"--method", "--method"},
      {"--cubes", "--cubes"},
      {"--bounds", "--bounds"},
      {"--threads", "--threads"},
      {"--area", "--area"},
      {"--angle-divisions", "--angle-divisions"},
      {"-o,--output", " -o "},
      {"--module-order", "--module-order"},
      {"--outward", ""},  // the default, named for older scripts: no example needs it
      {"--report", "--report"},
      {"--histogram", "--histogram"},
      {"--quality", "--quality"},
      {"-q,--quiet", " -q "},
      {"--list-surfaces", "--list-surfaces"},
      {"--version", "--version"}};
  for (const auto& [option, example] : options) {
    EXPECT_NE(described.find(option), std::string::npos) << option;
    EXPECT_NE(used.find(example), std::string::npos) << example;
  }
  EXPECT_NE(described.find("Winding:"), std::string::npos);
  out.clear();
  EXPECT_EQ(Parse({"--list-surfaces"}, &o, &out, &err), 0);
  // The option has to print exactly what ListSurfaces returns, and the loop below then checks that
  // each surface has its "name: " entry in it.
  EXPECT_EQ(out, ListSurfaces());
  for (const CatalogSurface& s : SurfaceCatalog())
    EXPECT_NE(out.find(std::string(s.name) + ": "), std::string::npos) << s.name;
}

// ---- The mesh writers --------------------------------------------------------------

// A tetrahedron, its stores in the cube process's layout.
struct Tetrahedron {
  // Each row holds the position and then the normal. The coordinates and normals are exactly
  // representable in float as well as double, so the text and byte comparisons need no tolerance.
  SurfaceVertex vertices[4] = {
      {0, 0, 0, -0.5, -0.5, -0.5}, {1, 0, 0, 1, 0, 0}, {0, 1, 0, 0, 1, 0}, {0, 0, 0.25, 0, 0, 1}};
  // In this stored order the corners run counterclockwise seen from outside. For {0, 2, 1} the
  // edges (0,1,0) and (1,0,0) have the cross product (0,0,-1), which points away from the body.
  SurfaceTriangle triangles[4] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  // The view only points into the two arrays, so it is usable only as long as this object lives.
  // Strides and offsets tell the writers how to step through the records: the normal starts after
  // the three doubles of the position.
  MeshView View() const {
    MeshView v;
    v.vertexCount = 4;
    v.triangleCount = 4;
    v.vertices = reinterpret_cast<const unsigned char*>(vertices);
    v.vertexStride = sizeof(SurfaceVertex);
    v.positionOffset = 0;
    v.normalOffset = 3 * sizeof(double);
    v.triangles = reinterpret_cast<const unsigned char*>(triangles);
    v.triangleStride = sizeof(SurfaceTriangle);
    return v;
  }
};

TEST(Writers, ObjIsTheExpectedText) {
  TempDir dir;
  const Tetrahedron tet;
  const std::string path = dir.path() + "/t.obj";
  const std::string vertices =
      "# Isoweaver mesh: 4 vertices, 4 triangles\n"
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 0.25\n"
      "vn -0.5 -0.5 -0.5\nvn 1 0 0\nvn 0 1 0\nvn 0 0 1\n";
  // OBJ counts from 1, so the stored {0, 2, 1} becomes 1 3 2, and each corner names the same
  // number for vertex and normal. With the last argument true the second and third corners change
  // places, giving 1 2 3; the vertex lines stay the same.
  ASSERT_EQ(WriteObjFile(path.c_str(), tet.View(), false), kSaveDone);
  EXPECT_EQ(ReadFile(path), vertices +
                                "f 1//1 3//3 2//2\nf 1//1 2//2 4//4\nf 1//1 4//4 3//3\n"
                                "f 2//2 3//3 4//4\n");
  ASSERT_EQ(WriteObjFile(path.c_str(), tet.View(), true), kSaveDone);
  EXPECT_EQ(ReadFile(path), vertices +
                                "f 1//1 2//2 3//3\nf 1//1 4//4 2//2\nf 1//1 3//3 4//4\n"
                                "f 2//2 4//4 3//3\n");
}

TEST(Writers, OffIsTheExpectedText) {
  TempDir dir;
  const Tetrahedron tet;
  const std::string path = dir.path() + "/t.off";
  ASSERT_EQ(WriteOffFile(path.c_str(), tet.View(), false), kSaveDone);
  // OFF counts from 0 and the file carries no normals. The second line gives vertices, faces and
  // edges, with the edge count left at 0; each face line starts with its number of corners.
  EXPECT_EQ(ReadFile(path),
            "OFF\n4 4 0\n0 0 0\n1 0 0\n0 1 0\n0 0 0.25\n3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n");
  ASSERT_EQ(WriteOffFile(path.c_str(), tet.View(), true), kSaveDone);
  EXPECT_EQ(ReadFile(path),
            "OFF\n4 4 0\n0 0 0\n1 0 0\n0 1 0\n0 0 0.25\n3 0 1 2\n3 0 3 1\n3 0 2 3\n3 1 3 2\n");
}

// Appends the bytes in memory order, which is little endian only on a little-endian host; the
// expected files are built on that assumption.
void PutLe(std::string* bytes, const void* value, std::size_t size) {
  const auto* b = static_cast<const unsigned char*>(value);
  for (std::size_t i = 0; i < size; ++i) bytes->push_back(static_cast<char>(b[i]));
}
void PutFloat(std::string* bytes, double v) {
  // The narrowing has to come before the bytes are taken, because the files hold 4-byte floats
  // while the mesh holds doubles.
  const float f = static_cast<float>(v);
  PutLe(bytes, &f, 4);
}

TEST(Writers, PlyIsTheExpectedBytes) {
  TempDir dir;
  const Tetrahedron tet;
  const std::string path = dir.path() + "/t.ply";
  ASSERT_EQ(WritePlyFile(path.c_str(), tet.View(), true), kSaveDone);
  std::string expected =
      "ply\nformat binary_little_endian 1.0\ncomment Isoweaver mesh\nelement vertex 4\n"
      "property float x\nproperty float y\nproperty float z\nproperty float nx\n"
      "property float ny\nproperty float nz\nelement face 4\n"
      "property list uchar int vertex_indices\nend_header\n";
  for (const SurfaceVertex& v : tet.vertices)
    for (double value : {v.x, v.y, v.z, v.nx, v.ny, v.nz}) PutFloat(&expected, value);
  for (const SurfaceTriangle& t : tet.triangles) {
    // A face is one count byte followed by three 4-byte indices, 13 bytes with no padding. The
    // indices go in as a, c, b because the file was written with the swap turned on.
    expected.push_back(3);
    for (std::int32_t index : {t.a, t.c, t.b}) PutLe(&expected, &index, 4);
  }
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(Writers, StlIsTheExpectedBytes) {
  TempDir dir;
  Tetrahedron tet;
  // Two equal corners make one edge zero, so the cross product is zero and has no direction to
  // normalize.
  tet.triangles[3] = {1, 1, 2};  // a degenerate facet gets the zero normal
  const std::string path = dir.path() + "/t.stl";
  ASSERT_EQ(WriteStlFile(path.c_str(), tet.View(), false), kSaveDone);
  std::string expected = "Isoweaver mesh, binary STL";
  // Binary STL starts with a header of 80 bytes, filled up with zeros here, and a 4-byte triangle
  // count, so the facets begin at byte 84.
  expected.resize(80, '\0');
  const std::uint32_t count = 4;
  PutLe(&expected, &count, 4);
  // Facet normals by the right-hand rule of the stored order.
  const double normals[4][3] = {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {0, 0, 0}};
  // A facet is a normal and three positions, 12 floats or 48 bytes, plus two attribute bytes, 50
  // in all. Positions are repeated per facet, as STL has no shared vertices. The comparison is by
  // bytes, so a component written as -0 would not match the 0 in the table.
  for (int t = 0; t < 4; ++t) {
    for (double n : normals[t]) PutFloat(&expected, n);
    for (std::int32_t index : {tet.triangles[t].a, tet.triangles[t].b, tet.triangles[t].c}) {
      const SurfaceVertex& v = tet.vertices[index];
      for (double value : {v.x, v.y, v.z}) PutFloat(&expected, value);
    }
    expected.append(2, '\0');
  }
  const std::string got = ReadFile(path);
  // Checked first, and fatal, so a wrong length is reported as the numbers 84 + 50 * 4 = 284 and
  // not as a dump of two binary strings.
  ASSERT_EQ(got.size(), 84u + 50u * 4u);
  EXPECT_EQ(got, expected);
}

// A triangle that names no vertex makes no file at all.
TEST(Writers, RefuseBadIndices) {
  TempDir dir;
  Tetrahedron tet;
  // With four vertices the valid indices are 0 to 3, so 4 is the first one past the end. It sits
  // in the third triangle, so checking only the first one would miss it.
  tet.triangles[2] = {0, 4, 1};
  using Writer = std::int32_t (*)(const char*, const MeshView&, bool);
  for (Writer write :
       {Writer{WriteObjFile}, Writer{WritePlyFile}, Writer{WriteStlFile}, Writer{WriteOffFile}}) {
    const std::string path = dir.path() + "/bad";
    EXPECT_EQ(write(path.c_str(), tet.View(), false), kSaveFailed);
    // An empty directory rules out a leftover temporary as well as the output file. It also lets
    // the next writer use the same path.
    EXPECT_TRUE(dir.Entries().empty());
  }
}

// ---- Replacing a file -----------------------------------------------------------------

TEST(ReplacingWriter, FailureKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  const std::string path = dir.path() + "/mesh.obj";
  WriteText(path, "old content\n");
  std::string why;
  EXPECT_FALSE(WriteFileStream(
      path,
      [](std::FILE* out) {
        std::fputs("half of it", out);
        // Set after fputs, which could change errno itself. The reason reported below must come
        // from this value, so the writer has to keep it through its own cleanup.
        errno = ENOSPC;
        return false;
      },
      &why));
  EXPECT_EQ(why, std::strerror(ENOSPC));
  EXPECT_EQ(ReadFile(path), "old content\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"mesh.obj"});

  EXPECT_TRUE(WriteFileStream(
      path, [](std::FILE* out) { return std::fputs("new content\n", out) >= 0; }, &why));
  EXPECT_EQ(ReadFile(path), "new content\n");
  // After a success, too, only the target remains: the temporary has become the file or is gone.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"mesh.obj"});
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask can be read only by setting it, so it is set to 0 and put back at once. It belongs to
  // the whole process, so no other thread should create files in between.
  const mode_t mask = umask(0);
  umask(mask);
  // The file must get the mode an ordinary new file would have: with a mask of 022 that is 0644.
  // One left readable by its owner alone, as 0600, would fail here.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(ReplacingWriter, ProblemsFoundBeforeWriting) {
  TempDir dir;
  mkdir((dir.path() + "/sub").c_str(), 0755);
  const std::pair<std::string, std::string> cases[] = {
      {dir.path() + "/missing/mesh.obj", std::strerror(ENOENT)},
      {dir.path() + "/sub", "the name is a directory"},
      {dir.path() + "/sub/", "the name is a directory"},
      {"", "empty file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(CheckWritable(c.first), c.second);
    std::string why;
    // The callback reports success, so a failure can come only from the path. The reason must be
    // the same one CheckWritable gives, which lets a caller test the name before a long run.
    EXPECT_FALSE(WriteFileStream(
        c.first, [](std::FILE*) { return true; }, &why));
    EXPECT_EQ(why, c.second);
  }
  EXPECT_EQ(CheckWritable(dir.path() + "/sub/mesh.obj"), "");
  // The check must not leave a file of its own behind at the top level; Entries does not look
  // inside sub.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"sub"});
}

// ---- The progress line -----------------------------------------------------------------

TEST(ProgressLine, PulseAndPercentage) {
  struct Case {
    ProgressState state;
    const char* line;
  };
  // The first field chooses between a bar with a percentage and a single moving mark. In a width
  // of 10, 50 percent fills 5 cells, and 130 is cut to 100. The mark moves over cells 0 to 9, so
  // 50 lands on 50 * 9 / 100 = 4, rounded down. Times are in milliseconds and cut to tenths, not
  // rounded: 2345 gives 2.3 and 999 gives 0.9.
  const Case cases[] = {
      {{true, 50, 1200, 640, 2345, false},
       "[#####     ]  50%  triangles 1200  vertices 640  2.3 s"},
      {{true, 100, 7, 5, 999, true},
       "[##########] 100%  triangles 7  vertices 5  0.9 s  stopping ..."},
      {{true, 130, 0, 0, 0, false}, "[##########] 100%  triangles 0  vertices 0  0.0 s"},
      {{false, 0, 1000, 502, 61000, false}, "[#         ]  triangles 1000  vertices 502  61.0 s"},
      {{false, 100, 1, 2, 10, false}, "[         #]  triangles 1  vertices 2  0.0 s"},
      {{false, 50, 1, 2, 10, false}, "[    #     ]  triangles 1  vertices 2  0.0 s"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatProgressLine(c.state, 10), c.line);
}

// ---- Functions from a library ------------------------------------------------------------

double ISOWEAVER_CALL UnitSphere(double x, double y, double z) {
  // Positive inside the unit sphere, zero on it and negative outside: 1 at the origin and -3 at
  // (2, 0, 0).
  return 1.0 - (x * x + y * y + z * z);
}

// A block the launch refuses starts no worker: the run returns at once
// instead of waiting for workers that never report.
TEST(MethodRun, RefusedBlockReturnsAtOnceWithoutAMesh) {
  for (std::int32_t method = 0; method < 4; ++method) {
    SCOPED_TRACE(method);
    ParamBlock params;
    SetDefaultParams(&params);
    params.function = UnitSphere;
    params.method = method;
    // The one bad value in an otherwise usable block, so the refusal has to come from this bound,
    // whichever method is chosen.
    params.zMax = std::nan("");
    RunState run;
    run.params = &params;
    const MethodRunResult result = RunMethod(&run, nullptr, nullptr);
    EXPECT_EQ(result.status, 0);
    // Both pointers stay null after a refusal, so the test has nothing to release.
    EXPECT_EQ(run.cube, nullptr);
    EXPECT_EQ(run.mesh, nullptr);
  }
}

TEST(LibraryFunction, LoadsTheNamedFunction) {
  std::string error;
  ImplicitFunction f = LoadLibraryFunction(IW_TEST_FUNCTION_LIBRARY, "test_sphere", &error);
  ASSERT_NE(f, nullptr) << error;
  // The library's function is 4 minus the squared distance, so (1, 2, 0) gives -1. The call comes
  // after the loader has returned, so the library must stay loaded for as long as the pointer is
  // in use.
  EXPECT_EQ(f(1, 2, 0), 4.0 - 1 - 4);
  // Here the library loads but lacks the name; further down the library itself is absent. The two
  // cases need different messages, each naming what was not found.
  EXPECT_EQ(LoadLibraryFunction(IW_TEST_FUNCTION_LIBRARY, "no_such_function", &error), nullptr);
  EXPECT_NE(error.find("no function no_such_function in"), std::string::npos) << error;
  EXPECT_EQ(LoadLibraryFunction("/nonexistent/libf.so", "f", &error), nullptr);
  EXPECT_NE(error.find("cannot load /nonexistent/libf.so"), std::string::npos) << error;
}

}  // namespace
}  // namespace iw::cli

// The isoweaver command end to end: the program runs as a child process and its
// files are read back with the test's own readers.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/mesh_readers.h"

namespace iw::cli::test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/iw_cli_command_XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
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

struct Result {
  int status = -1;  // exit status, or -1 when the child did not exit normally
  std::string out, err;
};

// A running isoweaver; its standard output and error go to files of dir.
class Command {
 public:
  // With onTerminal, standard error is a pseudo-terminal whose output the test
  // collects (the command then shows its progress line).
  Command(const TempDir& dir, std::vector<std::string> args, long fileSizeLimit = -1,
          bool onTerminal = false)
      : outPath_(dir / "stdout.txt"), errPath_(dir / "stderr.txt") {
    args.insert(args.begin(), IW_ISOWEAVER_PATH);
    std::string terminal;
    if (onTerminal) {
      master_ = posix_openpt(O_RDWR | O_NOCTTY);
      if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
        terminal = ptsname(master_);
    }
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = terminal.empty() ? open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                       : open(terminal.c_str(), O_WRONLY | O_NOCTTY);
      dup2(out, 1);
      dup2(err, 2);
      if (fileSizeLimit >= 0) {
        // Writes past the limit fail with EFBIG instead of killing the process.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (master_ >= 0) {
      reader_ = std::thread([this] {
        char buffer[4096];
        for (;;) {
          const ssize_t n = read(master_, buffer, sizeof buffer);
          if (n <= 0) break;  // EIO once the child has closed the terminal
          std::lock_guard<std::mutex> guard(terminalMutex_);
          terminalText_.append(buffer, static_cast<std::size_t>(n));
        }
      });
    }
  }
  // Waits up to timeoutMs until the terminal text matches pattern.
  bool WaitForTerminal(const std::regex& pattern, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      {
        std::lock_guard<std::mutex> guard(terminalMutex_);
        if (std::regex_search(terminalText_, pattern)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // A child that the test did not wait for (a failed assertion) is killed.
  ~Command() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  void Interrupt() { kill(pid_, SIGINT); }
  bool OnTerminal() const { return master_ >= 0; }
  Result Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(outPath_);
    if (master_ >= 0) {
      reader_.join();
      close(master_);
      master_ = -1;
      r.err = terminalText_;
    } else {
      r.err = ReadFile(errPath_);
    }
    std::remove(outPath_.c_str());
    std::remove(errPath_.c_str());
    return r;
  }
  // Stderr so far (the child keeps writing it).
  std::string ErrSoFar() const { return ReadFile(errPath_); }

 private:
  std::string outPath_, errPath_;
  pid_t pid_ = -1;
  int master_ = -1;
  std::thread reader_;
  std::mutex terminalMutex_;
  std::string terminalText_;
};

Result RunCommand(const TempDir& dir, std::vector<std::string> args, long fileSizeLimit = -1) {
  return Command(dir, std::move(args), fileSizeLimit).Wait();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The counts of a report block's lines "Triangles:\t T" and "Vertices:\t V".
long ReportValue(const std::vector<std::string>& lines, const std::string& label) {
  for (const std::string& line : lines)
    if (line.rfind(label + ":\t ", 0) == 0) return std::stol(line.substr(label.size() + 3));
  return -1;
}

// The methods this build's command has.
constexpr int kMethods[] = IW_CLI_METHODS;

const char* const kMethodNames[4] = {"Random search", "Numeric search", "Exhaustive search",
                                     "Marching triangle"};

bool Near(const std::array<double, 3>& a, const std::array<double, 3>& b, double tolerance) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(a[i] - b[i]) <= tolerance)) return false;
  return true;
}

// ---- One run per method, every format read back ------------------------------------

class EveryMethod : public ::testing::TestWithParam<int> {};

TEST_P(EveryMethod, SphereInEveryFormat) {
  const int method = GetParam();
  TempDir dir;
  const std::vector<std::string> area = {"-2.5", "2.5", "-2.5", "2.5", "-2.5", "2.5"};
  std::vector<std::string> args = {"--surface", "sphere", "--method",  std::to_string(method),
                                   "--cubes",   "40",     "--threads", "3",
                                   "--area"};
  args.insert(args.end(), area.begin(), area.end());
  for (const char* name : {"s.tri", "s.obj", "s.ply", "s.stl", "s.off"})
    args.insert(args.end(), {"-o", dir / name});
  args.insert(args.end(), {"--report", dir / "s.rsl", "--histogram", dir / "s.hist"});
  const Result r = RunCommand(dir, args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // The report block, whole: only the time (and the drawn seed of methods 0
  // and 1) differ from run to run.
  const std::vector<std::string> report = Lines(r.out);
  const bool seeded = method == 0 || method == 1;
  ASSERT_EQ(report.size(), seeded ? 10u : 9u) << r.out;
  const long triangles = ReportValue(report, "Triangles"),
             vertices = ReportValue(report, "Vertices");
  ASSERT_GT(triangles, 0);
  ASSERT_GT(vertices, 0);
  std::vector<std::string> expected = {"------------",
                                       std::string("Method:\t ") + kMethodNames[method],
                                       "Function:\t sphere: 4 - x^2 - y^2 - z^2",
                                       "Area:\t  -2.5 2.5 -2.5 2.5 -2.5 2.5",
                                       "N(cubes):\t 40",
                                       "Threads:\t 3",
                                       "Triangles:\t " + std::to_string(triangles),
                                       "Vertices:\t " + std::to_string(vertices),
                                       report.back()};
  if (seeded) {
    EXPECT_TRUE(std::regex_match(report[6], std::regex("Seed:\t [0-9]+"))) << report[6];
    expected.insert(expected.begin() + 6, report[6]);
  }
  EXPECT_EQ(report, expected);
  EXPECT_TRUE(std::regex_match(report.back(), std::regex("Time \\[ms\\]:\t [0-9]+")))
      << report.back();
  EXPECT_EQ(ReadFile(dir / "s.rsl"), r.out);

  // The module's own file is the reference for the others.
  PlainMesh tri;
  ASSERT_EQ(ReadTri(dir / "s.tri", &tri), "");
  ASSERT_EQ(static_cast<long>(tri.triangles.size()), triangles);
  ASSERT_EQ(static_cast<long>(tri.positions.size()), vertices);
  for (const auto& p : tri.positions)  // every vertex on the sphere of radius 2
    ASSERT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 2.0, 0.01);

  struct Format {
    const char* file;
    std::string (*read)(const std::string&, PlainMesh*);
    double tolerance;  // text with 6 decimals against doubles or floats
    bool normals;
  };
  const Format formats[] = {{"s.obj", ReadObj, 1e-6, true},
                            {"s.ply", ReadPly, 1e-6, true},
                            {"s.off", ReadOff, 1e-6, false}};
  for (const Format& f : formats) {
    SCOPED_TRACE(f.file);
    PlainMesh mesh;
    ASSERT_EQ(f.read(dir / f.file, &mesh), "");
    ASSERT_EQ(mesh.positions.size(), tri.positions.size());
    // Same order; counter-clockwise seen from outside by default: the cube
    // methods' triangles reversed, marching triangles' kept.
    ASSERT_EQ(mesh.triangles.size(), tri.triangles.size());
    for (std::size_t t = 0; t < tri.triangles.size(); ++t) {
      const auto& x = tri.triangles[t];
      const std::array<std::int64_t, 3> reversed = {x[0], x[2], x[1]};
      ASSERT_EQ(mesh.triangles[t], method == 3 ? x : reversed) << t;
    }
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
      ASSERT_TRUE(Near(mesh.positions[v], tri.positions[v], f.tolerance)) << v;
      if (f.normals) {
        ASSERT_TRUE(Near(mesh.normals[v], tri.normals[v], f.tolerance)) << v;
      }
    }
  }
  PlainMesh stl;
  std::vector<std::array<double, 3>> facetNormals;
  ASSERT_EQ(ReadStl(dir / "s.stl", &stl, &facetNormals), "");
  ASSERT_EQ(static_cast<long>(stl.triangles.size()), triangles);
  const int corner[2][3] = {{0, 2, 1}, {0, 1, 2}};  // as written: reversed, kept
  for (std::size_t t = 0; t < tri.triangles.size(); ++t)
    for (int c = 0; c < 3; ++c)
      ASSERT_TRUE(Near(stl.positions[3 * t + c],
                       tri.positions[tri.triangles[t][corner[method == 3][c]]], 1e-6))
          << t;
  // Outward: positive volume whichever way the module ordered the triangles.
  EXPECT_NEAR(SignedVolume(stl), std::fabs(SignedVolume(tri)), 1e-3 * std::fabs(SignedVolume(tri)));
  EXPECT_GT(SignedVolume(stl), 0.0);

  const std::vector<std::string> hist = Lines(ReadFile(dir / "s.hist"));
  ASSERT_EQ(hist.size(), 2u + 18u);
  long angles = 0;
  for (std::size_t b = 2; b < hist.size(); ++b)
    angles += std::stol(hist[b].substr(hist[b].find('\t')));
  EXPECT_EQ(angles, 3 * triangles);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"s.hist", "s.obj", "s.off", "s.ply", "s.rsl",
                                                     "s.stl", "s.tri"}));
}

// The cube methods order the triangles clockwise seen from outside, marching
// triangles counter-clockwise: --module-order keeps that order. By default (and
// with --outward, which names the default) every common format has them
// counter-clockwise seen from outside: the sphere encloses the positive volume
// 4/3 pi 2^3 and every STL facet normal points away from the centre.
TEST_P(EveryMethod, OutwardFacesOutInEveryCommonFormat) {
  const int method = GetParam();
  TempDir dir;
  std::vector<std::string> args = {"--surface",  "sphere", "--method",    std::to_string(method),
                                   "--cubes",    "30",     "--area",      "-2.5",
                                   "2.5",        "-2.5",   "2.5",         "-2.5",
                                   "2.5",        "-o",     dir / "a.obj", "-o",
                                   dir / "a.tri"};
  args.push_back("--module-order");
  const Result plain = RunCommand(dir, args);
  ASSERT_EQ(plain.status, 0) << plain.err;
  PlainMesh a, aTri;
  ASSERT_EQ(ReadObj(dir / "a.obj", &a), "");
  ASSERT_EQ(ReadTri(dir / "a.tri", &aTri), "");
  const double sphere = 6 * 4.0 / 3.0 * M_PI * 8;  // six times the volume
  EXPECT_NEAR(SignedVolume(a), method == 3 ? sphere : -sphere, 0.05 * sphere);

  args = {"--surface", "sphere",    "--method", std::to_string(method),
          "--cubes",   "30",        "--area",   "-2.5",
          "2.5",       "-2.5",      "2.5",      "-2.5",
          "2.5",       "--outward", "-q"};
  for (const char* name : {"b.obj", "b.tri", "b.ply", "b.stl", "b.off"})
    args.insert(args.end(), {"-o", dir / name});
  const Result outward = RunCommand(dir, args);
  ASSERT_EQ(outward.status, 0) << outward.err;
  EXPECT_EQ(outward.out, "");  // --quiet
  PlainMesh tri;
  ASSERT_EQ(ReadTri(dir / "b.tri", &tri), "");
  EXPECT_NEAR(SignedVolume(tri), method == 3 ? sphere : -sphere, 0.05 * sphere);  // as made
  for (auto read : {ReadObj, ReadPly, ReadOff}) {
    PlainMesh m;
    ASSERT_EQ(read(dir / (read == ReadObj   ? "b.obj"
                          : read == ReadPly ? "b.ply"
                                            : "b.off"),
                   &m),
              "");
    EXPECT_NEAR(SignedVolume(m), sphere, 0.05 * sphere);
    // The whole mesh turned round, or none of it.
    ASSERT_EQ(m.triangles.size(), tri.triangles.size());
    for (std::size_t t = 0; t < m.triangles.size(); ++t) {
      const auto& x = tri.triangles[t];
      const std::array<std::int64_t, 3> reversed = {x[0], x[2], x[1]};
      ASSERT_EQ(m.triangles[t], method == 3 ? x : reversed) << t;
    }
  }
  PlainMesh stl;
  std::vector<std::array<double, 3>> normals;
  ASSERT_EQ(ReadStl(dir / "b.stl", &stl, &normals), "");
  EXPECT_NEAR(SignedVolume(stl), sphere, 0.05 * sphere);
  std::size_t outwardFacets = 0;
  for (std::size_t t = 0; t < normals.size(); ++t) {
    const auto& p = stl.positions[3 * t];
    if (normals[t][0] * p[0] + normals[t][1] * p[1] + normals[t][2] * p[2] > 0) ++outwardFacets;
  }
  EXPECT_EQ(outwardFacets, normals.size());
}

INSTANTIATE_TEST_SUITE_P(Methods, EveryMethod, ::testing::ValuesIn(kMethods),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return "Method" + std::to_string(p.param);
                         });

// The three ways to give the function make the same mesh: the formula, the
// catalog's compiled surface and a function from a shared library.
TEST(Command, FormulaCatalogAndLibraryGiveTheSameMesh) {
  TempDir dir;
  const std::vector<std::string> common = {"--method", "2",      "--cubes", "30",  "--threads",
                                           "1",        "--area", "-2.5",    "2.5", "-2.5",
                                           "2.5",      "-2.5",   "2.5",     "-q"};
  const std::vector<std::vector<std::string>> functions = {
      {"--expr", "4 - x^2 - y^2 - z^2"},
      {"--surface", "sphere"},
      {"--function-library", IW_TEST_FUNCTION_LIBRARY, "--symbol", "test_sphere"}};
  std::vector<std::string> files;
  for (std::size_t i = 0; i < functions.size(); ++i) {
    std::vector<std::string> args = functions[i];
    args.insert(args.end(), common.begin(), common.end());
    args.insert(args.end(), {"-o", dir / ("m" + std::to_string(i) + ".tri")});
    const Result r = RunCommand(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    files.push_back(ReadFile(dir / ("m" + std::to_string(i) + ".tri")));
  }
  ASSERT_GT(files[0].size(), 1000u);
  EXPECT_TRUE(files[1] == files[0]) << "the catalog's sphere differs from the formula's";
  EXPECT_TRUE(files[2] == files[0]) << "the library's sphere differs from the formula's";
}

// --quality adds the four trace lines to the printed report and to the file.
TEST(Command, QualityLinesFollowTheReport) {
  TempDir dir;
  const Result r = RunCommand(
      dir, {"--surface", "sphere", "--method", "2", "--cubes", "40", "--area", "-2.5", "2.5",
            "-2.5", "2.5", "-2.5", "2.5", "--quality", "--report", dir / "q.rsl"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 13u) << r.out;
  const char* labels[4] = {"Total deviation:\t ", "Average deviation:\t ", "Relative deviation:\t ",
                           "Surface area:\t "};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[9 + i].rfind(labels[i], 0), 0u) << lines[9 + i];
  // The sphere of radius 2 has the area 16 pi.
  EXPECT_NEAR(std::stod(lines[12].substr(std::strlen(labels[3]))), 16 * M_PI, 0.02 * 16 * M_PI);
  EXPECT_EQ(ReadFile(dir / "q.rsl"), r.out);
}

// More exhaustive-search threads than slabs: the launcher lowers the count, the
// command waits for exactly that many workers and reports the lowered count.
TEST(Command, ThreadsBeyondTheGridAreLowered) {
  TempDir dir;
  const Result r =
      RunCommand(dir, {"--surface", "sphere", "--method", "2", "--cubes", "10", "--threads", "50",
                       "--area", "-2.5", "2.5", "-2.5", "2.5", "-2.5", "2.5", "-o", dir / "t.off"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> report = Lines(r.out);
  ASSERT_EQ(report.size(), 9u) << r.out;
  EXPECT_EQ(report[5], "Threads:\t 8");
  PlainMesh mesh;
  ASSERT_EQ(ReadOff(dir / "t.off", &mesh), "");
  EXPECT_EQ(static_cast<long>(mesh.triangles.size()), ReportValue(report, "Triangles"));
}

// ---- Failures ---------------------------------------------------------------------

TEST(Command, UsageErrorsAndTheirStatus) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"--expr", "1 - x^2 - q"},
       2,
       "isoweaver: --expr: the formula does not parse: Unexpected token \"q\" found at position "
       "10.\n  1 - x^2 - q\n            ^\n"},
      {{"--surface", "klein"}, 2, "isoweaver: --surface: unknown surface \"klein\""},
      {{"--cubes", "5"}, 2, "isoweaver: --cubes: Value 5 not in range 10 to 10000"},
      {{"--threads", "500"}, 2, "isoweaver: --threads: Value 500 not in range 1 to 100"},
      {{"--area", "1", "1", "0", "1", "0", "1"},
       2,
       "isoweaver: --area: xmin 1 must be below xmax 1"},
      {{"--method", "fastest"}, 2, "isoweaver: --method: unknown method \"fastest\""},
      {{"--seed", "-1"}, 2, "isoweaver: --seed: Value -1 not in range 0 to 4294967295"},
      {{"--seed", "4294967296"}, 2, "isoweaver: --seed: Value 4294967296 not in range"},
      {{"--seed", "x"}, 2, "isoweaver: --seed: "},
      {{"-o", dir / "mesh.dxf"}, 2, "isoweaver: -o " + (dir / "mesh.dxf") + ": unknown format"},
      {{"--function-library", dir / "nothing.so", "--symbol", "f"},
       2,
       "isoweaver: --function-library: cannot load " + (dir / "nothing.so")},
      {{"-o", dir / "no/such/dir/mesh.obj"},
       3,
       "isoweaver: " + (dir / "no/such/dir/mesh.obj") +
           " cannot be written: No such file or "
           "directory\n"},
      {{"--report", dir.path()},
       3,
       "isoweaver: " + dir.path() + " cannot be written: the name is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = RunCommand(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(dir.Entries().empty());
}

// A seed makes methods 0 and 1 repeatable byte for byte, and the seed a report
// names, drawn or given, repeats that run. On two spheres the start search
// decides which one is meshed: each seed meshes the same one every time.
TEST(Command, ASeedRepeatsTheStartSearchsRun) {
  for (const int method : {0, 1}) {
    SCOPED_TRACE(method);
    TempDir dir;
    const auto run = [&](const std::string& name, const std::vector<std::string>& seed) {
      std::vector<std::string> args = {
          "--surface", "two-spheres",         "--method", std::to_string(method), "--cubes", "30",
          "-o",        dir / (name + ".obj"), "-o",       dir / (name + ".tri")};
      args.insert(args.end(), seed.begin(), seed.end());
      const Result r = RunCommand(dir, args);
      EXPECT_EQ(r.status, 0) << r.err;
      for (const std::string& line : Lines(r.out))
        if (line.rfind("Seed:\t ", 0) == 0) return line.substr(7);
      ADD_FAILURE() << "no seed line in\n" << r.out;
      return std::string();
    };
    const std::string drawn = run("drawn", {});
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(run("again", {"--seed", drawn}), drawn);
    EXPECT_EQ(ReadFile(dir / "again.obj"), ReadFile(dir / "drawn.obj"));
    EXPECT_EQ(ReadFile(dir / "again.tri"), ReadFile(dir / "drawn.tri"));

    for (const char* seed : {"0", "1", "2", "3", "77", "4294967295"}) {
      SCOPED_TRACE(seed);
      EXPECT_EQ(run("a", {"--seed", seed}), seed);
      EXPECT_EQ(run("b", {"--seed", seed}), seed);
      const std::string a = ReadFile(dir / "a.obj");
      ASSERT_FALSE(a.empty());
      EXPECT_EQ(a, ReadFile(dir / "b.obj"));
      EXPECT_EQ(ReadFile(dir / "a.tri"), ReadFile(dir / "b.tri"));
      // One sphere: every vertex on the side of x = 0 of the first one.
      PlainMesh mesh;
      ASSERT_EQ(ReadObj(dir / "a.obj", &mesh), "");
      ASSERT_FALSE(mesh.positions.empty());
      const bool left = mesh.positions[0][0] < 0;
      for (const auto& p : mesh.positions) ASSERT_EQ(p[0] < 0, left);
    }
  }
}

// Methods 0 and 1 run on all cores unless --threads says otherwise: the same
// vertices and triangles as one worker, and one file for every thread count.
TEST(Command, ContinuationOnAllCoresGivesTheOneWorkersMesh) {
  for (const int method : {0, 1}) {
    SCOPED_TRACE(method);
    TempDir dir;
    const auto run = [&](const std::string& name, const std::vector<std::string>& threads) {
      std::vector<std::string> args = {"--surface", "torus", "--method", std::to_string(method),
                                       "--cubes", "90", "--seed", "5", "-o", dir / (name + ".tri"),
                                       "-o", dir / (name + ".obj")};
      args.insert(args.end(), threads.begin(), threads.end());
      const Result r = RunCommand(dir, args);
      EXPECT_EQ(r.status, 0) << r.err;
      return r;
    };
    run("one", {"--threads", "1"});
    const Result all = run("all", {});
    run("three", {"--threads", "3"});
    run("nine", {"--threads", "9"});
    EXPECT_EQ(ReadFile(dir / "three.tri"), ReadFile(dir / "all.tri"));
    EXPECT_EQ(ReadFile(dir / "nine.tri"), ReadFile(dir / "all.tri"));
    EXPECT_NE(ReadFile(dir / "one.tri"), ReadFile(dir / "all.tri")) << "the order differs";
    // The same triangles of the same vertices, whatever their numbers.
    const auto triangles = [&](const std::string& name) {
      PlainMesh mesh;
      EXPECT_EQ(ReadObj(dir / (name + ".obj"), &mesh), "");
      std::vector<std::array<std::array<double, 3>, 3>> out;
      for (const auto& t : mesh.triangles) {
        std::array<std::array<double, 3>, 3> p = {mesh.positions[t[0]], mesh.positions[t[1]],
                                                  mesh.positions[t[2]]};
        std::rotate(p.begin(), std::min_element(p.begin(), p.end()), p.end());
        out.push_back(p);
      }
      std::sort(out.begin(), out.end());
      return out;
    };
    const auto serial = triangles("one");
    EXPECT_FALSE(serial.empty());
    EXPECT_EQ(triangles("all"), serial);
    EXPECT_EQ(ReportValue(Lines(all.out), "Triangles"), static_cast<long>(serial.size()));
  }
}

// The default Bounds hold the area: a small sphere near its high corner at 1200
// cubes (indices about 1005 to 1095) is meshed whole; Bounds 1000 cut it, and
// the report says so in a line of its own, on standard error too.
TEST(Command, DefaultBoundsNeverCutTheSurfaceInsideTheArea) {
  TempDir dir;
  const std::vector<std::string> base = {"--expr", "0.09 - (x-3.5)^2 - y^2 - z^2", "--method",
                                         "1",      "--cubes",                       "1200",
                                         "--seed", "3",                             "-o",
                                         dir / "s.obj"};
  const Result whole = RunCommand(dir, base);
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.out.find("Clipped"), std::string::npos) << whole.out;
  EXPECT_EQ(whole.err.find("Clipped"), std::string::npos) << whole.err;
  PlainMesh mesh;
  ASSERT_EQ(ReadObj(dir / "s.obj", &mesh), "");
  const long closed = static_cast<long>(mesh.triangles.size());
  EXPECT_GT(closed, 20000);
  EXPECT_EQ(static_cast<long>(mesh.positions.size()) * 2 - 4, closed) << "a closed sphere";

  std::vector<std::string> cut = base;
  cut.insert(cut.end(), {"--bounds", "1000"});
  const Result clipped = RunCommand(dir, cut);
  ASSERT_EQ(clipped.status, 0) << clipped.err;
  const std::string line =
      "Clipped by Bounds 1000: the surface goes on beyond cube index 1000, where the mesh is "
      "open.";
  const std::vector<std::string> report = Lines(clipped.out);
  EXPECT_NE(std::find(report.begin(), report.end(), line), report.end()) << clipped.out;
  EXPECT_NE(clipped.err.find("isoweaver: " + line + "\n"), std::string::npos) << clipped.err;
  EXPECT_LT(ReportValue(report, "Triangles"), closed);
}

// Positive everywhere: no start point or seed for methods 0, 1 and 3, no
// crossing edge for method 2. Status 1 with the module's message; the report
// file is written, the mesh file is not.
TEST(Command, NoMeshIsStatusOne) {
  for (const int method : kMethods) {
    SCOPED_TRACE(method);
    TempDir dir;
    const Result none =
        RunCommand(dir, {"--expr", "1 + x^2", "--method", std::to_string(method), "--cubes", "20",
                         "-o", dir / "m.obj", "--report", dir / "m.rsl"});
    EXPECT_EQ(none.status, 1);
    const std::vector<std::string> report = Lines(none.out);
    if (method == 2) {
      EXPECT_EQ(none.err, "No data generated.\n");
      ASSERT_EQ(report.size(), 9u);
      EXPECT_EQ(report[6], "Triangles:\t 0");
    } else {
      // Methods 0 and 1 name the seed of the search that failed.
      EXPECT_EQ(none.err, "Start point not found.\n");
      ASSERT_EQ(report.size(), method == 3 ? 7u : 8u);
      EXPECT_EQ(report.back(), "Start point not found.");
    }
    EXPECT_EQ(report[2], "Function:\t 1 + x^2");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"m.rsl"});
    EXPECT_EQ(ReadFile(dir / "m.rsl"), none.out);
  }
}

TEST(Command, VersionAndHelp) {
  TempDir dir;
  const Result version = RunCommand(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "1.8.0.2\n");
  const Result help = RunCommand(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Examples:\n  isoweaver"), std::string::npos);
}

// A write that fails half-way (the file size limit) leaves the old file under
// the name and no temporary beside it.
TEST(Command, FailedWriteLeavesNothingHalfWritten) {
  TempDir dir;
  std::ofstream(dir / "m.obj") << "the previous mesh\n";
  const Result r = RunCommand(
      dir,
      {"--surface", "sphere", "--method", std::to_string(kMethods[0]), "--cubes", "40", "--area",
       "-2.5", "2.5", "-2.5", "2.5", "-2.5", "2.5", "-o", dir / "m.obj", "-o", dir / "m.ply", "-q"},
      /*fileSizeLimit=*/4096);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "isoweaver: " + (dir / "m.obj") + " not written: File too large\nisoweaver: " +
                       (dir / "m.ply") + " not written: File too large\n");
  EXPECT_EQ(ReadFile(dir / "m.obj"), "the previous mesh\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"m.obj"});
}

// Ctrl-C during a long run, on a terminal: the progress line shows live counts;
// once it shows triangles the test sends SIGINT. The workers stop, the partial
// mesh is written, the status is 0 and the report says the mesh is partial.
TEST(Command, InterruptKeepsThePartialMesh) {
  TempDir dir;
  const int method = kMethods[0];
  Command command(dir,
                  {"--surface", "sphere", "--method", std::to_string(method), "--cubes", "3000",
                   "--bounds", "10000", "--area", "-2.5", "2.5", "-2.5", "2.5", "-2.5", "2.5", "-o",
                   dir / "p.obj", "--report", dir / "p.rsl"},
                  -1, /*onTerminal=*/true);
  if (!command.OnTerminal()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(command.WaitForTerminal(
      std::regex("\\]  triangles [1-9][0-9]*  vertices [1-9][0-9]*  [0-9]+\\.[0-9] s"), 60000));
  command.Interrupt();
  const Result r = command.Wait();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Stopping: the mesh made so far is kept"), std::string::npos) << r.err;
  EXPECT_NE(r.err.rfind("\r\033[K"), std::string::npos);  // the progress line is cleared
  const std::vector<std::string> report = Lines(r.out);
  ASSERT_EQ(report.size(), method == 0 || method == 1 ? 11u : 10u) << r.out;
  EXPECT_EQ(report.back(), "Stopped by the user: the mesh is partial.");
  PlainMesh mesh;
  ASSERT_EQ(ReadObj(dir / "p.obj", &mesh), "");
  EXPECT_GT(mesh.triangles.size(), 0u);
  EXPECT_EQ(static_cast<long>(mesh.triangles.size()), ReportValue(report, "Triangles"));
  EXPECT_EQ(static_cast<long>(mesh.positions.size()), ReportValue(report, "Vertices"));
  // A sphere at 3000 cubes has about 36 million triangles: the run was cut
  // short (on all cores it makes a few million before the stop is seen).
  EXPECT_LT(mesh.triangles.size(), 20000000u);
  EXPECT_EQ(ReadFile(dir / "p.rsl"), r.out);
}

// A second Ctrl-C aborts at once (status 130), also while the files are being
// written: no file is left under a requested name, and no temporary beside it.
TEST(Command, SecondInterruptAbortsWithoutLeavingFiles) {
  TempDir dir;
  // On all cores: the counts grow from the start, while the workers follow
  // the surface.
  std::vector<std::string> args = {"--surface", "sphere", "--method", std::to_string(kMethods[0]),
                                   "--cubes",   "3000",   "--bounds", "10000",
                                   "--area",    "-2.5",   "2.5",      "-2.5",
                                   "2.5",       "-2.5",   "2.5"};
  for (const char* name : {"p.obj", "p.ply", "p.stl", "p.off", "p.tri"})
    args.insert(args.end(), {"-o", dir / name});
  Command command(dir, args, -1, /*onTerminal=*/true);
  if (!command.OnTerminal()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(command.WaitForTerminal(std::regex("triangles [1-9][0-9]{5,}  vertices"), 60000));
  command.Interrupt();
  ASSERT_TRUE(command.WaitForTerminal(std::regex("Stopping"), 60000));
  command.Interrupt();
  const Result r = command.Wait();
  EXPECT_EQ(r.status, 130);
  EXPECT_NE(r.err.find("Aborted."), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

// --stream writes the files -o writes for the whole run, range by range (here
// three ranges, of 64, 64 and 20 slabs, each in 9 bands of rows), in both
// orders; also for the gyroid in -3.7 ... 3.7 at 160 cubes, which has cubes
// that fan one triangle into the face they share (mended in the files as by -o).
TEST(Command, StreamWritesTheFilesOfAWholeRun) {
  TempDir dir;
  const std::vector<std::string> base = {"--surface", "gyroid", "--cubes", "150", "--threads", "2"};
  std::vector<std::string> ordered = base;
  ordered.push_back("--module-order");
  const std::vector<std::string> paired = {
      "--surface", "gyroid",  "--area", "-3.7",     "3.7", "-3.7",      "3.7", "-3.7",
      "3.7",       "--cubes", "160",    "--method", "2",   "--threads", "2"};
  for (const auto& common : {base, ordered, paired}) {
    std::vector<std::string> whole = common, streamed = common;
    whole.insert(whole.end(), {"-o", dir / "w.ply", "-o", dir / "w.stl"});
    streamed.insert(streamed.end(), {"--stream", "-o", dir / "s.ply", "-o", dir / "s.stl",
                                     "--report", dir / "s.rsl"});
    const Result a = RunCommand(dir, whole);
    const Result b = RunCommand(dir, streamed);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(ReadFile(dir / "s.ply"), ReadFile(dir / "w.ply"));
    EXPECT_EQ(ReadFile(dir / "s.stl"), ReadFile(dir / "w.stl"));
    std::vector<std::string> la = Lines(a.out), lb = Lines(b.out);
    ASSERT_EQ(la.size(), 9u);
    ASSERT_EQ(lb.size(), 9u);
    la.pop_back();  // the times differ
    lb.pop_back();
    EXPECT_EQ(lb, la);
    EXPECT_EQ(ReadFile(dir / "s.rsl"), b.out);
  }
}

TEST(Command, StreamUsageErrors) {
  TempDir dir;
  const std::vector<std::vector<std::string>> cases = {
      {"--stream", "--method", "1", "-o", dir / "m.ply"},
      {"--stream", "-o", dir / "m.obj"},
      {"--stream", "-o", dir / "m.ply", "--quality"},
      {"--stream", "-o", dir / "m.ply", "--histogram", dir / "m.hist"},
      {"--stream"}};
  for (const auto& args : cases) {
    const Result r = RunCommand(dir, args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_NE(r.err.find("--stream"), std::string::npos) << r.err;
  }
  const Result none = RunCommand(dir, {"--expr", "1 + x^2", "--stream", "-o", dir / "m.stl"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("No data generated."), std::string::npos) << none.err;
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

// Ctrl-C while a streamed run writes: no file under its name, nor beside it.
TEST(Command, InterruptedStreamLeavesNoFile) {
  TempDir dir;
  Command command(dir,
                  {"--surface", "gyroid", "--cubes", "1500", "--threads", "2", "--stream", "-o",
                   dir / "p.ply", "--report", dir / "p.rsl"},
                  -1, /*onTerminal=*/true);
  if (!command.OnTerminal()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(command.WaitForTerminal(std::regex("triangles [1-9][0-9]{4,}  vertices"), 60000));
  command.Interrupt();
  const Result r = command.Wait();
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<std::string> report = Lines(r.out);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back(), "Stopped by the user: no file written.");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"p.rsl"});
}

}  // namespace
}  // namespace iw::cli::test

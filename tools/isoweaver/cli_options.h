// The command line of isoweaver: the function, every field of the parameter
// block, the outputs and the display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isoweaver.h"
#include "run/work_method.h"

namespace iw::cli {

struct CliOptions {
  // The function: at most one of expr, surface, library (with symbol). None:
  // the default surface of the catalog.
  std::string expr;
  std::string surface;
  std::string library;
  std::string symbol;
  bool listSurfaces = false;

  // The parameter block, with the block's defaults; runWithDialog is always 0.
  ParamBlock params{};
  // --seed: the start search's seed (methods 0 and 1); none: drawn at the run.
  bool seedGiven = false;
  std::uint32_t seed = 0;

  std::vector<std::string> outputs;  // -o, any number, format by extension
  bool moduleOrder = false;          // viewer formats in the module's order, not outward
  bool outward = false;              // --outward: the default, accepted for older scripts
  std::string report;                // --report FILE.rsl
  std::string histogram;             // --histogram FILE.hist
  bool quality = false;
  bool quiet = false;
  bool stream = false;  // --stream: method 2 written to the -o files as it goes
};

// The ranges of the parameter block's fields, as the dialog accepts them.
struct ParamRange {
  std::int64_t low, high;
};
inline constexpr ParamRange kCubesRange{10, kMaxCubeCount};
inline constexpr ParamRange kBoundsRange{10, 10000};
inline constexpr ParamRange kThreadsRange{1, 100};
inline constexpr ParamRange kAngleDivisionsRange{1, 180};
inline constexpr ParamRange kSeedRange{0, 4294967295};

// Sets the area of params to the box xmin xmax ymin ymax zmin zmax and returns
// an empty text; or leaves params as they are and returns what is wrong with
// the box ("the y bounds must be finite numbers", "xmin 1 must be below xmax -1").
std::string SetArea(const double area[6], ParamBlock* params);

// The default worker count of every method but marching triangles: the
// cores, within the range of ParamBlock.threads.
std::int32_t AllCores();

// The default Bounds of the command and the Python module for params' area
// and cube count: one more than the largest cube index of a point inside the
// area along any axis (at least the lowest Bounds), so the surface inside the
// area is never cut.
std::int32_t AreaBounds(const ParamBlock& params);

// The method named by text: 0 ... 3 or a name ("random", "numeric",
// "exhaustive", "marching", also the dialog's captions in any case); -1 if none.
int ParseMethod(const std::string& text);

// Output formats, chosen by the file's extension (any case).
enum class OutputFormat { kUnknown, kTri, kObj, kPly, kStl, kOff };
OutputFormat FormatOfPath(const std::string& path);

// Parses the command line into *options. Returns -1 when the command should go
// on and run; otherwise the exit status (0 after --help, --version or
// --list-surfaces, 2 for a usage error), with the text for standard output in
// *out and for standard error in *err.
int ParseCommandLine(int argc, const char* const* argv, CliOptions* options, std::string* out,
                     std::string* err);

}  // namespace iw::cli

/*
 * Turns the program's arguments into a filled CliOptions, parameter block included, or into the
 * text and status the program should end with. ParseCommandLine puts the defaults in place, binds
 * the options to the result or to local variables, lets CLI11 parse, and then converts the locals
 * and tests rules that span several options. The order matters: the area and the cube count must
 * be in the block before AreaBounds derives the default bounds from them. Nothing is meshed or
 * written here, and input mistakes come back as text, not as exceptions.
 */
#include "tools/isoweaver/cli_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <thread>

#include "module/params.h"
#include "tools/isoweaver/surface_catalog.h"

namespace iw::cli {
namespace {

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Shown by --help below the options. It repeats rules that code elsewhere carries out (winding,
// order, exit statuses), so a change of behaviour there needs a change here too. Of the statuses,
// this file produces only 0 for help, version and list output, and 2.
const char* kFooter = R"(Without -o the mesh is made and reported, but not written.
Formats (-o, chosen by the extension; -o may be given more than once):
  .tri  the module's triangle file: counts, 0-based index triples, positions, normals
  .obj  Wavefront OBJ: v, vn and f a//a b//b c//c lines, 1-based indices
  .ply  binary little-endian PLY: float x y z nx ny nz, int32 index triples
  .stl  binary STL: one facet normal (from the written vertex order) per triangle
  .off  OFF text: counts, positions, "3 a b c" faces, 0-based

Winding: .obj, .ply, .stl and .off are written counter-clockwise seen from
  outside (from the side the vertex normals point to, toward decreasing f), the
  front that viewers expect: the triangles of the cube methods (0, 1, 2), which
  the module orders clockwise seen from there, are reversed, those of marching
  triangles (3) kept. --module-order writes them in the module's order instead;
  --outward names the default. .tri always keeps the module's order; vertex
  normals are written as the meshers compute them, and STL's facet normals
  follow the written order.

Order: with --threads 1 methods 0 and 1 store the mesh in the order the single
  worker walks the surface (the module's order). With 2 or more threads they
  store the same vertices and triangles in an order of the cubes alone, the same
  for every thread count: the cubes in blocks of 16 x 16 x 16 (by x, then y,
  then z index of the block), inside a block by blocks of 4 x 4 x 4 in the same
  order, inside those by x, then y, then z; each cube's triangles as the single
  worker makes them; vertices numbered in the order of first use.

Exit status: 0 a mesh was made (also after Ctrl-C: the partial mesh), 1 no mesh
  ("Start point not found." or "No data generated."), 2 usage error, 3 an
  output file could not be written.

Examples:
  isoweaver -o torus.obj
  isoweaver --surface sphere --area -2.5 2.5 -2.5 2.5 -2.5 2.5 --cubes 80 -o sphere.ply
  isoweaver --surface sphere --method 0 -o sphere-as-made.obj --module-order
  isoweaver --expr "1 - x^2 - y^2/4 - z^2" --method marching -o ellipsoid.stl
  isoweaver --surface gyroid --method exhaustive --threads 4 --cubes 120 -o gyroid.obj
  isoweaver --function-library ./libmyf.so --symbol f --report run.rsl --histogram run.hist
  isoweaver --surface tilted-plane --method numeric --bounds 170 --quality -o plane.off
  isoweaver -q --surface blobs --angle-divisions 36 --histogram blobs.hist -o blobs.tri
  isoweaver --list-surfaces
  isoweaver --version)";

}  // namespace

// Returns an empty string on success, otherwise the reason for refusal. area must hold six values
// in the order low, high for x, y and z. All three axes are tested before the first write, so a
// refused box leaves params as it was.
std::string SetArea(const double area[6], ParamBlock* params) {
  static const char* const kAxes[3] = {"x", "y", "z"};
  for (int axis = 0; axis < 3; ++axis) {
    // The pairs lie one after another: axis 1 (y) reads area[2] and area[3].
    const double low = area[2 * axis], high = area[2 * axis + 1];
    // The order test below would let infinite bounds through, since minus infinity is below
    // infinity, so they are refused here. NaN is caught here too and gets the clearer message.
    if (!std::isfinite(low) || !std::isfinite(high))
      return std::string("the ") + kAxes[axis] + " bounds must be finite numbers";
    // An empty or reversed box gives no grid (or a negative cube size) to mesh.
    if (!(low < high)) {
      std::ostringstream text;
      text << kAxes[axis] << "min " << low << " must be below " << kAxes[axis] << "max " << high;
      return text.str();
    }
  }
  params->xMin = area[0];
  params->xMax = area[1];
  params->yMin = area[2];
  params->yMax = area[3];
  params->zMin = area[4];
  params->zMax = area[5];
  return {};
}

// hardware_concurrency may return 0 when the count is unknown; the clamp brings that, and counts
// above the limit, into kThreadsRange.
std::int32_t AllCores() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(cores, kThreadsRange.low, kThreadsRange.high));
}

// The largest cube index inside the area plus one, used when --bounds is not given. It reads the
// area and cubeCount from params, so both must be set and checked before the call.
std::int32_t AreaBounds(const ParamBlock& params) {
  // Cubes are equal-sided, with the edge taken from the x extent alone. The small addition keeps
  // an exact division just below the whole number: for -4 ... 4 and 160 cubes, 8 / 0.0500000001 is
  // slightly under 160, floor gives 159, and the result is 160 rather than 161.
  const double s =
      (params.xMax - params.xMin) / static_cast<double>(params.cubeCount) + 1e-10;
  const double extents[3] = {params.xMax - params.xMin, params.yMax - params.yMin,
                             params.zMax - params.zMin};
  // The y or z extent may need more cubes than x. With the same edge of 0.05, a z extent of 16
  // gives index 319 and so bounds of 320.
  double largest = 0.0;
  for (double extent : extents) largest = std::max(largest, std::floor(extent / s));
  // Far beyond any grid a run can hold, and within the field.
  return static_cast<std::int32_t>(
      std::clamp(largest + 1.0, static_cast<double>(kBoundsRange.low), 1e9));
}

// Accepts the digit, a short name or the longer name, in any letter case, and returns 0 to 3. The
// whole text must match, so "01" or a name with a trailing space gives -1, which ParseCommandLine
// turns into a usage error.
int ParseMethod(const std::string& text) {
  const std::string t = Lower(text);
  if (t == "0" || t == "random" || t == "random search") return 0;
  if (t == "1" || t == "numeric" || t == "numeric method" || t == "numeric search") return 1;
  if (t == "2" || t == "exhaustive" || t == "exhaustive search") return 2;
  if (t == "3" || t == "marching" || t == "marching triangles" || t == "marching triangle")
    return 3;
  return -1;
}

// Judges by the text after the last dot, in any letter case: "a.b.OBJ" is kObj. The file itself is
// not looked at.
OutputFormat FormatOfPath(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: in "out.d/mesh" the dot is at 5 and the
  // slash at 7, so the name has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return OutputFormat::kUnknown;
  const std::string ext = Lower(path.substr(dot + 1));
  if (ext == "tri") return OutputFormat::kTri;
  if (ext == "obj") return OutputFormat::kObj;
  if (ext == "ply") return OutputFormat::kPly;
  if (ext == "stl") return OutputFormat::kStl;
  if (ext == "off") return OutputFormat::kOff;
  return OutputFormat::kUnknown;
}

// Returns -1 when the run should go on, otherwise the exit status: 0 with the text to print in
// out, or 2 with the message in err. On a status other than -1 the options may be only partly
// filled and should not be used for a run.
int ParseCommandLine(int argc, const char* const* argv, CliOptions* options, std::string* out,
                     std::string* err) {
  CliOptions& o = *options;
  // Must come before the options are declared: the locals for area, cubes and divisions start from
  // these values, and the help text shows them as defaults. runWithDialog is set afterwards so
  // that the defaults cannot override it.
  SetDefaultParams(&o.params);
  o.params.runWithDialog = 0;

  CLI::App app{"isoweaver " ISOWEAVER_VERSION_TEXT
               ": meshes the implicit surface f(x, y, z) = 0 inside an area box and writes the "
               "triangle mesh.",
               "isoweaver"};
  app.set_version_flag("--version", ISOWEAVER_VERSION_TEXT, "Print the version and exit");
  app.footer(kFooter);
  app.get_formatter()->column_width(34);

  auto* function_group = app.add_option_group("Function", "the input f; default: --surface torus");
  auto* expr = function_group->add_option("-e,--expr", o.expr,
                                          "Formula in x, y, z: + - * / ^, sin cos tan asin acos "
                                          "atan atan2 sinh cosh tanh exp ln log log10 sqrt abs "
                                          "sign min max pow ... e.g. \"1 - x^2 - y^2 - z^2\"");
  auto* surface = function_group->add_option("-s,--surface", o.surface,
                                             "A surface of the built-in catalog (--list-surfaces)");
  auto* library = function_group->add_option(
      "--function-library", o.library,
      "Shared library with a C function double NAME(double x, double y, double z) (extern \"C\" "
      "in C++); it must allow calls from several threads, and its code runs in this process");
  auto* symbol = function_group->add_option("--symbol", o.symbol,
                                            "Name of the function in --function-library");
  // The three sources of f exclude one another. The library and its symbol need each other, and
  // since needs works in one direction only, it is stated from both sides.
  expr->excludes(surface)->excludes(library);
  surface->excludes(library);
  library->needs(symbol);
  symbol->needs(library);
  function_group->add_flag("--list-surfaces", o.listSurfaces,
                           "List the catalog with formulas and suggested areas, then exit");

  // Kept as text because both numbers and names are allowed; ParseMethod converts it after
  // parsing.
  std::string method = "2";
  std::vector<double> area = {o.params.xMin, o.params.xMax, o.params.yMin,
                              o.params.yMax, o.params.zMin, o.params.zMax};
  // The exhaustive search runs on all cores unless --threads says otherwise.
  std::int64_t cubes = o.params.cubeCount, bounds = 0, threads = AllCores(),
               divisions = o.params.angleDivisions;
  auto* params = app.add_option_group("Parameters", "the parameter block; defaults whatever f is");
  params
      ->add_option("-m,--method", method,
                   "0 random (Random search), 1 numeric (Numeric method), 2 exhaustive "
                   "(Exhaustive search), 3 marching (Marching triangles)")
      ->capture_default_str();
  params->add_option("-n,--cubes", cubes, "N (cubes): cubes across the x extent of the area")
      ->check(CLI::Range(kCubesRange.low, kCubesRange.high))
      ->capture_default_str();
  // The pointer is kept so that count() can later tell whether the user gave the option.
  // default_str changes only the help text, not the value.
  auto* boundsOption =
      params
          ->add_option("-b,--bounds", bounds,
                       "Bounds: largest |cube index| of methods 0 and 1, counted from the area's "
                       "low corner; default: one more than the largest index inside the area, so "
                       "the surface inside it is never cut (the report says when a run is cut "
                       "by Bounds)")
          ->check(CLI::Range(kBoundsRange.low, kBoundsRange.high))
          ->default_str("area");
  params
      ->add_option("-t,--threads", threads,
                   "Worker threads of methods 0, 1 and 2 (method 2: at most cubes - 2); methods 0 "
                   "and 1 with 2 or more give one worker's mesh in a fixed order (see Order)")
      ->check(CLI::Range(kThreadsRange.low, kThreadsRange.high))
      ->capture_default_str();
  auto* seed =
      params
          ->add_option("--seed", o.seed,
                       "Seed of the start search of methods 0 and 1, 0 ... 4294967295: the same "
                       "seed gives the same mesh; default: drawn from the clock (the report "
                       "names the seed used)")
          ->check(CLI::Range(kSeedRange.low, kSeedRange.high));
  // Exactly six values are required, which SetArea relies on when it reads the vector through a
  // plain pointer.
  params->add_option("-a,--area", area, "Area box: xmin xmax ymin ymax zmin zmax")
      ->expected(6)
      ->capture_default_str();
  params
      ->add_option("--angle-divisions", divisions,
                   "Number of angle divisions: classes of the angle histogram")
      ->check(CLI::Range(kAngleDivisionsRange.low, kAngleDivisionsRange.high))
      ->capture_default_str();

  auto* outputs = app.add_option_group("Output");
  outputs->add_option("-o,--output", o.outputs, "Write the mesh to FILE (.tri .obj .ply .stl .off)")
      ->type_name("FILE");
  auto* moduleOrder = outputs->add_flag(
      "--module-order", o.moduleOrder,
      "Write .obj .ply .stl .off in the module's vertex order, not counter-clockwise seen from "
      "outside");
  outputs
      ->add_flag("--outward", o.outward,
                 "Write .obj .ply .stl .off counter-clockwise seen from where the normals point "
                 "(outside): the default")
      ->excludes(moduleOrder);
  outputs->add_option("--report", o.report, "Write the run report to FILE.rsl")->type_name("FILE");
  outputs->add_option("--histogram", o.histogram, "Write the angle histogram to FILE.hist")
      ->type_name("FILE");
  outputs->add_flag("--quality", o.quality, "Print the four approximation-quality lines");
  outputs->add_flag("-q,--quiet", o.quiet, "No progress line and no report on the terminal");
  outputs->add_flag("--stream", o.stream,
                    "Method 2 for meshes larger than memory: the slabs are meshed in ranges, "
                    "each written to the -o files (.ply or .stl only) as it ends, so the mesh "
                    "is never held whole; the files are those -o writes without --stream. "
                    "Ctrl-C leaves no file. Not with --quality or --histogram, which need the "
                    "whole mesh");

  // CLI11 reports help and version requests as exceptions derived from ParseError, so their
  // handlers must stand before the general one; otherwise --help would end as a usage error with
  // status 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    *out = app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    *out = app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion&) {
    *out = std::string(ISOWEAVER_VERSION_TEXT) + "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    *err = std::string("isoweaver: ") + e.what() + "\nRun isoweaver --help for the options.\n";
    return 2;
  }

  // Sets the message and yields status 2, so that each check below can fail in a single return
  // statement.
  auto usage = [&](const std::string& text) {
    *err = "isoweaver: " + text + "\nRun isoweaver --help for the options.\n";
    return 2;
  };

  // Comes before the checks below, so an unknown method name does not prevent the listing. Errors
  // found by the parser itself, such as a number out of range, have already ended the call.
  if (o.listSurfaces) {
    *out = ListSurfaces();
    return 0;
  }

  const int m = ParseMethod(method);
  if (m < 0)
    return usage("--method: unknown method \"" + method +
                 "\"; use 0 ... 3 or random, numeric, exhaustive, marching");
  o.params.method = m;
  // Counts the option instead of looking at the value, so a typed seed of 0 still counts as given.
  o.seedGiven = seed->count() > 0;
  o.params.cubeCount = static_cast<std::uint32_t>(cubes);
  o.params.bounds = static_cast<std::int32_t>(bounds);
  o.params.threads = static_cast<std::int32_t>(threads);
  o.params.angleDivisions = static_cast<std::int32_t>(divisions);

  // Must precede AreaBounds, which divides by an edge computed from this box. A value given with
  // --bounds is kept even if it cuts the surface.
  const std::string areaProblem = SetArea(area.data(), &o.params);
  if (!areaProblem.empty()) return usage("--area: " + areaProblem);
  if (boundsOption->count() == 0) o.params.bounds = AreaBounds(o.params);

  // An empty name means no surface was chosen and passes; this function does not fill in the
  // default itself.
  if (!o.surface.empty() && !FindSurface(o.surface))
    return usage("--surface: unknown surface \"" + o.surface + "\"; --list-surfaces lists them");
  if (o.stream) {
    if (o.params.method != 2) return usage("--stream: only method 2 (exhaustive) streams");
    if (o.quality || !o.histogram.empty())
      return usage("--stream: --quality and --histogram need the whole mesh");
    if (o.outputs.empty()) return usage("--stream: no -o file to write");
    // One unsuitable file refuses the whole run. This also catches unknown extensions, so with
    // --stream they get this message and not the one below.
    for (const std::string& path : o.outputs) {
      const OutputFormat format = FormatOfPath(path);
      if (format != OutputFormat::kPly && format != OutputFormat::kStl)
        return usage("--stream: -o " + path + ": a streamed mesh is written as .ply or .stl");
    }
  }
  // Every output name is checked before the run starts, so a mistyped extension costs no meshing
  // time. Whether the file can be written is not tested here.
  for (const std::string& path : o.outputs)
    if (FormatOfPath(path) == OutputFormat::kUnknown)
      return usage("-o " + path +
                   ": unknown format; use a name ending in .tri, .obj, .ply, "
                   ".stl or .off");
  return -1;
}

}  // namespace iw::cli

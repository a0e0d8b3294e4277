/*
 * Carries one command from its arguments to its exit status: it settles the function, probes every
 * output path, runs the method, then writes files and report lines. After the setup the work
 * splits: a streamed run writes its mesh files while it computes, the other path writes them from
 * the finished mesh. Both poll the interrupt handler for a stop and release the run's records only
 * after the last use of them.
 */
#include "tools/isoweaver/isoweaver_app.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/quality_trace.h"
#include "analysis/report_lines.h"
#include "cubes/cube_process.h"
#include "surface/mesh_view.h"
#include "surface/run_state.h"
#include "tools/isoweaver/cli_options.h"
#include "tools/isoweaver/formula_function.h"
#include "tools/isoweaver/interrupt_handler.h"
#include "tools/isoweaver/library_function.h"
#include "tools/isoweaver/mesh_files.h"
#include "tools/isoweaver/method_run.h"
#include "tools/isoweaver/output_file.h"
#include "tools/isoweaver/progress_display.h"
#include "tools/isoweaver/streamed_run.h"
#include "tools/isoweaver/surface_catalog.h"

namespace iw::cli {
namespace {

inline constexpr const char* kStoppedLine = "Stopped by the user: the mesh is partial.";
inline constexpr const char* kStoppedStreamLine = "Stopped by the user: no file written.";

struct Function {
  ImplicitFunction function = nullptr;
  std::string text;  // the report's function line
};

// Chooses the function of the options; 0, or the exit status with the message
// already printed.
int ResolveFunction(const CliOptions& o, Function* f) {
  if (!o.library.empty()) {
    std::string error;
    f->function = LoadLibraryFunction(o.library, o.symbol, &error);
    if (!f->function) {
      std::fprintf(stderr, "isoweaver: --function-library: %s\n", error.c_str());
      return 2;
    }
    f->text = o.symbol + " from " + o.library;
    return 0;
  }
  // Taken for a named surface and also when no function was given: with surface and expr both
  // empty, kDefaultSurface is looked up. Only an expr without a surface goes on to the parser.
  if (!o.surface.empty() || o.expr.empty()) {
    const CatalogSurface* s = FindSurface(o.surface.empty() ? kDefaultSurface : o.surface);
    f->function = s->function;
    f->text = std::string(s->name) + ": " + s->formula;
    return 0;
  }
  FormulaError error;
  // Checked before the run because FormulaFunction cannot report a bad formula; it would just
  // return NaN at every point. The described error ends in a newline, so the format adds none.
  if (!CheckFormula(o.expr, &error)) {
    std::fprintf(stderr, "isoweaver: --expr: %s", DescribeFormulaError(o.expr, error).c_str());
    return 2;
  }
  SetActiveFormula(o.expr);
  f->function = FormulaFunction;
  f->text = o.expr;
  return 0;
}

// Reports a file that could not be written; returns ok.
bool Written(bool ok, const std::string& path, const std::string& why) {
  // why refers to the string the writer fills in the same call; it is read only here, after the
  // write, whatever order the arguments were evaluated in.
  if (!ok) std::fprintf(stderr, "isoweaver: %s not written: %s\n", path.c_str(), why.c_str());
  return ok;
}

void PrintLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stdout, "%s\n", line.c_str());
  // Pushes the lines out before any later message on standard error, which could otherwise
  // overtake them when standard output is a pipe or a file.
  std::fflush(stdout);
}

// --stream: the run written to the files as it goes; the exit status.
int RunStreamedCommand(const CliOptions& options, RunState* run, const Function& function) {
  ProgressDisplay display(stderr, !options.quiet && isatty(STDERR_FILENO), true);
  InstallInterruptHandler();
  const StreamedRunResult result =
      RunStreamed(run, &display, InterruptReceived, options.outputs, options.moduleOrder);
  display.Finish();
  RunReportInput report;
  report.status = result.status == kRunStatusStopped ? kRunStatusStopped : kRunStatusDone;
  report.methodText = ReportMethodText(run->params->method);
  report.functionText = function.text.c_str();
  report.params = run->params;
  report.runTimeMs = result.runTimeMs;
  report.triangleCount = result.triangleCount;
  report.vertexCount = result.vertexCount;
  std::vector<std::string> lines = RunReportLines(report);
  if (result.status == kRunStatusStopped) lines.push_back(kStoppedStreamLine);
  bool written = true;
  std::string why;
  if (!options.report.empty())
    written = Written(WriteReportFile(options.report, lines, &why), options.report, why);
  if (!options.quiet) PrintLines(lines);
  if (!result.failure.empty()) std::fprintf(stderr, "%s\n", result.failure.c_str());
  RestoreInterruptHandler();
  ReleaseRunRecords(run);
  // A file failure outranks the run's own status: with fileFailed set and a nonzero status the
  // command ends with 3, not 1.
  if (result.fileFailed || !written) return 3;
  return result.status == 0 ? 0 : 1;
}

}  // namespace

int RunIsoweaver(int argc, const char* const* argv) {
  CliOptions options;
  std::string out, err;
  const int parsed = ParseCommandLine(argc, argv, &options, &out, &err);
  if (parsed >= 0) {
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    return parsed;
  }

  Function function;
  if (const int status = ResolveFunction(options, &function)) return status;

  // Refuse a run whose files could not be written anyway.
  std::vector<std::string> files = options.outputs;
  if (!options.report.empty()) files.push_back(options.report);
  if (!options.histogram.empty()) files.push_back(options.histogram);
  for (const std::string& path : files) {
    const std::string problem = CheckWritable(path);
    if (!problem.empty()) {
      std::fprintf(stderr, "isoweaver: %s cannot be written: %s\n", path.c_str(), problem.c_str());
      return 3;
    }
  }

  // run keeps a pointer to this local copy, so it must outlive every use of run,
  // RunStreamedCommand included.
  ParamBlock params = options.params;
  params.function = function.function;
  RunState run;
  run.params = &params;
  // The seed is settled here whether given or drawn, so the report of methods 0 and 1 can print it
  // and a later --seed can start from the same number.
  run.seedGiven = true;
  run.seed = options.seedGiven ? options.seed : DrawRunSeed();

  if (options.stream) return RunStreamedCommand(options, &run, function);

  ProgressDisplay display(stderr, !options.quiet && isatty(STDERR_FILENO), params.method == 2);
  InstallInterruptHandler();
  const MethodRunResult result = RunMethod(&run, &display, InterruptReceived);
  display.Finish();

  std::vector<std::string> lines = MethodRunReportLines(&run, result, function.text);
  if (result.status == kRunStatusStopped) lines.push_back(kStoppedLine);

  MeshView mesh;
  // A stop is not a failure by itself: when a partial mesh exists this is null, and the command
  // can still end with 0.
  const char* failure = MethodRunFailure(&run, result, &mesh);
  const bool haveMesh = failure == nullptr;
  if (haveMesh && options.quality) {
    const std::vector<std::string> quality = QualityTraceLines(TraceQuality(mesh));
    lines.insert(lines.end(), quality.begin(), quality.end());
  }
  // Each write stands to the left of && written, so one failed file does not keep the later ones
  // from being tried, yet the failure is remembered.
  bool written = true;
  std::string why;
  if (!options.report.empty())
    written = Written(WriteReportFile(options.report, lines, &why), options.report, why) && written;

  int status = 0;
  if (failure) {
    status = 1;
  } else {
    const bool reverse = ReverseForViewers(mesh, options.moduleOrder);
    for (const std::string& path : options.outputs)
      written = Written(WriteMeshFile(path, mesh, reverse, &why), path, why) && written;
    if (!options.histogram.empty())
      written =
          Written(WriteAngleHistogramFile(options.histogram, mesh, params.angleDivisions, &why),
                  options.histogram, why) &&
          written;
  }
  // The report comes last, after every file is in place: a reader that closes
  // the pipe early cannot cost a file.
  if (!options.quiet) PrintLines(lines);
  if (failure) std::fprintf(stderr, "%s\n", failure);
  // The report lines hold this text too, but --quiet suppresses those and not this one. It reads
  // run.cube, so it comes before ReleaseRunRecords.
  if ((params.method == 0 || params.method == 1) && run.cube != nullptr &&
      run.cube->boundsClipped != 0)
    std::fprintf(stderr, "isoweaver: %s\n", ClippedLine(run).c_str());
  RestoreInterruptHandler();
  ReleaseRunRecords(&run);
  // Here a missing mesh outranks a file failure: status 1 stays 1 even with written false, whereas
  // RunStreamedCommand puts 3 first.
  if (status == 0 && !written) status = 3;
  return status;
}

}  // namespace iw::cli

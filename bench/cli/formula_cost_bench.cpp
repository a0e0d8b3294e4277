// Evaluations per second of the sphere as a muParser formula beside the same
// sphere compiled, and the wall time of the exhaustive search (method 2) at 160
// cubes with each. Run: cli_bench (compare the pairs side by side).
#include <benchmark/benchmark.h>

#include "cubes/cube_process.h"
#include "cubes/exhaustive_search.h"
#include "module/params.h"
#include "run/run_results.h"
#include "surface/run_state.h"
#include "tools/isoweaver/formula_function.h"
#include "tools/isoweaver/surface_catalog.h"

namespace iw::cli {
namespace {

ImplicitFunction SphereFunction(bool formula) {
  const CatalogSurface* sphere = FindSurface("sphere");
  if (!formula) return sphere->function;
  SetActiveFormula(sphere->formula);
  return FormulaFunction;
}

void Evaluations(benchmark::State& state) {
  const ImplicitFunction f = SphereFunction(state.range(0) != 0);
  double x = -4.0, sum = 0.0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      sum += f(x, 0.5 * x, 0.25);
      x = x > 4.0 ? -4.0 : x + 0.001;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel(state.range(0) ? "muParser" : "compiled");
}
BENCHMARK(Evaluations)->Arg(0)->Arg(1);

// Method 2 with the default parameters (160 cubes over -4 ... 4) and
// state.range(1) threads.
void ExhaustiveSearch(benchmark::State& state) {
  const ImplicitFunction f = SphereFunction(state.range(0) != 0);
  ParamBlock params;
  SetDefaultParams(&params);
  params.runWithDialog = 0;
  params.function = f;
  RunState run;
  run.params = &params;
  std::int64_t triangles = 0;
  for (auto _ : state) {
    params.threads = static_cast<std::int32_t>(state.range(1));
    StartExhaustiveSearch(&run, nullptr, nullptr);
    triangles = run.cube ? run.cube->triangleCount : 0;
  }
  ResetResults(&run);
  DeleteCubeProcess(&run);
  state.counters["triangles"] = static_cast<double>(triangles);
  state.SetLabel(state.range(0) ? "muParser" : "compiled");
}
BENCHMARK(ExhaustiveSearch)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 4})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace iw::cli

BENCHMARK_MAIN();

/*
 * Measures how far the vertices lie from the surface f = 0 and formats the result as report lines.
 * TraceQuality sums |f| over the vertices, from one batch call when possible and otherwise through
 * the mesh's function pointer, then derives the two ratios from that sum and the area.
 */
#include "analysis/quality_trace.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "analysis/gcvt.h"
#include "analysis/surface_area.h"

namespace iw {

namespace {

// The values of f at the vertices, in store order, from one call of batch;
// empty when memory runs out.
std::vector<double> VertexValues(const MeshView& mesh, const BatchFunction& batch) {
  const auto count = static_cast<std::size_t>(mesh.vertexCount);
  std::vector<double> x, y, z, values;
  try {
    x.resize(count);
    y.resize(count);
    z.resize(count);
    values.resize(count);
  } catch (const std::bad_alloc&) {
    // An empty result sends TraceQuality to the one-by-one evaluation, so running out of memory
    // here costs speed, not the measure.
    return {};
  }
  for (std::size_t v = 0; v < count; ++v) {
    const Vec3 p = mesh.Position(static_cast<std::int32_t>(v));
    x[v] = p.x;
    y[v] = p.y;
    z[v] = p.z;
  }
  batch.Evaluate(count, x.data(), y.data(), z.data(), values.data());
  return values;
}

}  // namespace

QualityTrace TraceQuality(const MeshView& mesh, const BatchFunction* batch) {
  QualityTrace trace;
  trace.surfaceArea = SurfaceArea(mesh);
  double total = 0.0;
  std::vector<double> values;
  // A mesh without vertices skips the batch; the loop below then adds nothing and the total stays
  // 0.
  if (batch != nullptr && mesh.vertexCount > 0) values = VertexValues(mesh, *batch);
  if (!values.empty()) {
    for (const double value : values) total += std::fabs(value);
  } else if (mesh.function != nullptr) {
    for (std::int32_t v = 0; v < mesh.vertexCount; ++v) {
      const Vec3 p = mesh.Position(v);
      total += std::fabs(mesh.function(p.x, p.y, p.z));
    }
  }
  trace.totalDeviation = total;
  // Not guarded: no vertices give 0/0, no area an infinite or undefined ratio.
  trace.averageDeviation = total / static_cast<double>(mesh.vertexCount);
  // With D = 2, V = 4 and S = 0.5, M is 0.5 and R is 1.
  trace.relativeDeviation = trace.averageDeviation / trace.surfaceArea;
  return trace;
}

// Gcvt keeps the point when it strips zeros, so an area of exactly 4 reads "4.".
std::vector<std::string> QualityTraceLines(const QualityTrace& trace) {
  return {
      "Total deviation:\t " + Gcvt(trace.totalDeviation, 7),
      "Average deviation:\t " + Gcvt(trace.averageDeviation, 7),
      "Relative deviation:\t " + Gcvt(trace.relativeDeviation, 7),
      "Surface area:\t " + Gcvt(trace.surfaceArea, 7),
  };
}

}  // namespace iw

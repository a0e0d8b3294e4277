/*
 * Measures how far the vertices of a mesh lie from the zero level of its function and formats the
 * results. TraceQuality needs the area before the relative deviation, which divides by it;
 * QualityTraceLines only turns a filled record into text.
 */
#include "analysis/quality_trace.h"

#include <cmath>

#include "analysis/gcvt.h"
#include "analysis/surface_area.h"

namespace iw {

QualityTrace TraceQuality(const MeshView& mesh) {
  QualityTrace trace;
  trace.surfaceArea = SurfaceArea(mesh);
  double total = 0.0;
  if (mesh.function != nullptr) {
    for (std::int32_t v = 0; v < mesh.vertexCount; ++v) {
      const Vec3 p = mesh.Position(v);
      // Absolute values keep opposite signs from cancelling: 0.01 and -0.03 add up to 0.04, an
      // average of 0.02.
      total += std::fabs(mesh.function(p.x, p.y, p.z));
    }
  }
  trace.totalDeviation = total;
  // Not guarded: no vertices give 0/0, no area an infinite or undefined ratio.
  trace.averageDeviation = total / static_cast<double>(mesh.vertexCount);
  trace.relativeDeviation = trace.averageDeviation / trace.surfaceArea;
  return trace;
}

std::vector<std::string> QualityTraceLines(const QualityTrace& trace) {
  return {
      "Total deviation:\t " + Gcvt(trace.totalDeviation, 7),
      "Average deviation:\t " + Gcvt(trace.averageDeviation, 7),
      "Relative deviation:\t " + Gcvt(trace.relativeDeviation, 7),
      "Surface area:\t " + Gcvt(trace.surfaceArea, 7),
  };
}

}  // namespace iw

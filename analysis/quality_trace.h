// How well a mesh fits the implicit surface it was built from, and its area.
#pragma once

#include <string>
#include <vector>

#include "surface/batch_function.h"
#include "surface/mesh_view.h"

namespace iw {

struct QualityTrace {
  double totalDeviation = 0.0;     // D: sum over the vertices of |f(position)|
  double averageDeviation = 0.0;   // M = D / V (0/0 is not a number when V = 0)
  double relativeDeviation = 0.0;  // R = M / S (not guarded: may be infinite or NaN)
  double surfaceArea = 0.0;        // S, see SurfaceArea
};

// Evaluates mesh.function once per vertex, in store order (nothing when the view
// has no function: D is then 0), and the surface area. With batch, the same f
// is evaluated at every vertex in one call of it instead (D the same sum, in
// the same order).
QualityTrace TraceQuality(const MeshView& mesh, const BatchFunction* batch = nullptr);

// The four report lines, each value with 7 significant digits (Gcvt):
//   "Total deviation:\t <D>", "Average deviation:\t <M>",
//   "Relative deviation:\t <R>", "Surface area:\t <S>".
std::vector<std::string> QualityTraceLines(const QualityTrace& trace);

}  // namespace iw

#include "marching/mt_projection.h"

#include <cmath>

#include "marching/mt_frames.h"
#include "surface/locate_surface_point.h"

namespace iw {
namespace {

// The forward differences of f at p with step delta (not divided by delta), in
// the order x, y, z. False when one of them is not a finite number.
bool Differences(ImplicitFunction f, const double* p, double fp, double delta, double* g) {
  g[0] = f(p[0] + delta, p[1], p[2]) - fp;
  g[1] = f(p[0], p[1] + delta, p[2]) - fp;
  g[2] = f(p[0], p[1], p[2] + delta) - fp;
  return std::isfinite(g[0]) && std::isfinite(g[1]) && std::isfinite(g[2]);
}

double Length(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

std::int32_t IsOutsideArea(const double* p, const ParamBlock* params) {
  // Each test is written so that a coordinate that is not a number fails it.
  if (!(p[0] >= 2 * params->xMin) || !(p[0] <= 2 * params->xMax)) return 1;
  if (!(p[1] >= 2 * params->yMin) || !(p[1] <= 2 * params->yMax)) return 1;
  if (!(p[2] >= 2 * params->zMin) || !(p[2] <= 2 * params->zMax)) return 1;
  return 0;
}

namespace {

// The walk of 2.1 |f| steps along the difference vector: at most 1002 steps, the
// last crossing bisected. False when it reached no surface point.
bool SurfaceWalk(ImplicitFunction f, const double* p0, double delta, double* s, double* fs) {
  double p[3] = {p0[0], p0[1], p0[2]};
  double fp = f(p[0], p[1], p[2]);
  for (int k = 0;; ++k) {
    if (!std::isfinite(fp)) return false;
    double g[3];
    if (!Differences(f, p, fp, delta, g)) return false;
    const double length = Length(g);
    if (!(length > 0.0)) return false;
    const double t = 2.1 * fp / length;
    const double q[3] = {p[0] - t * g[0], p[1] - t * g[1], p[2] - t * g[2]};
    const double fq = f(q[0], q[1], q[2]);
    if (std::fabs(fq) < 1e-5) {
      s[0] = q[0], s[1] = q[1], s[2] = q[2];
      *fs = fq;
      return true;
    }
    if (fq * fp < 0) {
      LocateSurfacePoint(p, q, fp, f, s);
      *fs = f(s[0], s[1], s[2]);
      return true;
    }
    if (!std::isfinite(fq) || k > 1000) return false;
    p[0] = q[0], p[1] = q[1], p[2] = q[2];
    fp = fq;
  }
}

// Newton steps |f| / |grad f| along the gradient, each at most h/2 long, from p0;
// a step that crosses the surface is bisected. At most 64 steps and never farther
// than h from p0. False when it reached no surface point within these bounds.
bool SafeguardedWalk(ImplicitFunction f, const double* p0, double delta, double h, double* s,
                     double* fs) {
  double p[3] = {p0[0], p0[1], p0[2]};
  double fp = f(p[0], p[1], p[2]);
  for (int k = 0; k < 64; ++k) {
    if (!std::isfinite(fp)) return false;
    if (std::fabs(fp) < 1e-5) {
      s[0] = p[0], s[1] = p[1], s[2] = p[2];
      *fs = fp;
      return true;
    }
    double g[3];
    if (!Differences(f, p, fp, delta, g)) return false;
    const double length = Length(g);
    if (!(length > 0.0)) return false;
    // |f| / |grad f| with grad f ~ g / delta, capped at h / 2.
    const double step = std::fmin(std::fabs(fp) * delta / length, 0.5 * h);
    const double t = (fp > 0 ? step : -step) / length;
    const double q[3] = {p[0] - t * g[0], p[1] - t * g[1], p[2] - t * g[2]};
    const double fq = f(q[0], q[1], q[2]);
    if (!std::isfinite(fq)) return false;
    if (fq * fp < 0) {
      LocateSurfacePoint(p, q, fp, f, s);
      *fs = f(s[0], s[1], s[2]);
      return Distance(s, p0) <= h;
    }
    p[0] = q[0], p[1] = q[1], p[2] = q[2];
    fp = fq;
    if (Distance(p, p0) > h) return false;
  }
  return false;
}

}  // namespace

std::int32_t ProjectToSurface(const double* p0, MtVertex* out, RunState* run) {
  const MtMesh* mesh = run->mesh;
  const ImplicitFunction f = mesh->function;
  const double delta = mesh->normalDelta;
  const double h = mesh->edgeLength;

  // The long steps of the walk overshoot where |grad f| is not near 1 and may run
  // far from p0 or diverge: only a point within one edge length of p0 is taken
  // from it (valid meshes have seen up to 0.6 h).
  double s[3];
  double fs = 0.0;
  if (!SurfaceWalk(f, p0, delta, s, &fs) || !std::isfinite(fs) || !(Distance(s, p0) <= h)) {
    if (!SafeguardedWalk(f, p0, delta, h, s, &fs)) return 1;
  }
  if (!std::isfinite(fs)) return 1;

  double n[3];
  if (!Differences(f, s, fs, delta, n)) return 1;
  const double length = Length(n);
  if (!(length > 0.0)) return 1;

  MtVertex& v = *out;
  v.position[0] = s[0], v.position[1] = s[1], v.position[2] = s[2];
  v.normal[0] = -n[0] / length;
  v.normal[1] = -n[1] / length;
  v.normal[2] = -n[2] / length;
  const double* u = v.normal;
  if (u[0] > 0.5 || u[1] > 0.5) {
    v.tangent[0] = u[1], v.tangent[1] = -u[0], v.tangent[2] = 0.0;
  } else {
    v.tangent[0] = -u[2], v.tangent[1] = 0.0, v.tangent[2] = u[0];
  }
  CrossProduct(v.normal, v.tangent, v.bitangent);
  v.outside = IsOutsideArea(v.position, run->params);
  v.angle = 0.0;
  v.angleDirty = 1;
  v.joined = 0;
  v.blocked = 0;
  return 0;
}

}  // namespace iw

#include "marching/mt_frames.h"

#include <cmath>

#include "marching/mt_picker.h"

namespace iw {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

LocalFrame g_frame = {1.0, 0.0, 1.0, 0.0, 1.0, 0.0};

// cos and sin of the rotation by the angle of (x, y); no rotation for (0, 0).
void RotationOf(double x, double y, double* c, double* s) {
  const double r = std::sqrt(x * x + y * y);
  if (r > 0.0) {
    *c = x / r;
    *s = y / r;
  } else {
    *c = 1.0;
    *s = 0.0;
  }
}

}  // namespace

const LocalFrame& CurrentLocalFrame() { return g_frame; }

void ToLocalFrame(const MtVertex& vertex, const double* p, double* out) {
  const double* n = vertex.normal;
  const double* t = vertex.tangent;
  double dx = p[0] - vertex.position[0];
  double dy = p[1] - vertex.position[1];
  double dz = p[2] - vertex.position[2];
  LocalFrame frame;

  // About the y axis: the normal into the y-z plane.
  RotationOf(n[2], n[0], &frame.c1, &frame.s1);
  double x1 = frame.c1 * dx - frame.s1 * dz;
  double z1 = frame.c1 * dz + frame.s1 * dx;
  const double tx1 = frame.c1 * t[0] - frame.s1 * t[2];
  const double tz1 = frame.c1 * t[2] + frame.s1 * t[0];
  const double nz1 = frame.c1 * n[2] + frame.s1 * n[0];

  // About the x axis: the normal onto the third axis.
  RotationOf(nz1, n[1], &frame.c2, &frame.s2);
  const double y2 = frame.c2 * dy - frame.s2 * z1;
  const double z2 = frame.c2 * z1 + frame.s2 * dy;
  const double ty2 = frame.c2 * t[1] - frame.s2 * tz1;

  // About the third axis, by the rotated tangent's angle.
  RotationOf(tx1, ty2, &frame.c3, &frame.s3);
  out[0] = frame.c3 * x1 - frame.s3 * y2;
  out[1] = frame.c3 * y2 + frame.s3 * x1;
  out[2] = z2;
  g_frame = frame;
}

void ToWorldFrame(const MtVertex& vertex, const double* local, double* out) {
  const LocalFrame& f = g_frame;
  const double u = local[0], v = local[1], w = local[2];
  const double x1 = f.c3 * u + f.s3 * v;
  const double y2 = f.c3 * v - f.s3 * u;
  const double y = f.c2 * y2 + f.s2 * w;
  const double z1 = f.c2 * w - f.s2 * y2;
  const double x = f.c1 * x1 + f.s1 * z1;
  const double z = f.c1 * z1 - f.s1 * x1;
  out[0] = vertex.position[0] + x;
  out[1] = vertex.position[1] + y;
  out[2] = vertex.position[2] + z;
}

double PolarAngle(double u, double v) {
  const double r = std::sqrt(u * u + v * v);
  if (u > 0.0) {
    if (v > 0.0) return std::asin(v / r);
    if (v < 0.0) return kTwoPi - std::asin(-v / r);
    return 0.0;
  }
  if (u < 0.0) {
    if (v > 0.0) return kPi - std::asin(v / r);
    if (v < 0.0) return kPi + std::asin(-v / r);
    return kPi;
  }
  if (v > 0.0) return kPi / 2;
  if (v < 0.0) return 3 * kPi / 2;
  return 0.0;
}

double OpenAngleAt(const FrontNode* node, const MtMesh* mesh) {
  const MtVertex& vertex = mesh->vertices[node->vertex];
  double local[3];
  ToLocalFrame(vertex, mesh->vertices[node->prev->vertex].position, local);
  const double before = PolarAngle(local[0], local[1]);
  ToLocalFrame(vertex, mesh->vertices[node->next->vertex].position, local);
  const double after = PolarAngle(local[0], local[1]);
  double angle = after - before;
  if (angle < 0.0) angle += kTwoPi;
  return angle;
}

std::int32_t UpdateFrontAngle(const FrontNode* node, MtMesh* mesh) {
  MtVertex& vertex = mesh->vertices[node->vertex];
  if (vertex.angleDirty == 0) return 1;
  vertex.angle = OpenAngleAt(node, mesh);
  vertex.angleDirty = 0;
  vertex.blocked = 0;
  PickerVertexChanged(node->vertex, mesh);
  return 0;
}

void UpdateAllFrontAngles(MtMesh* mesh) {
  MtFront* front = mesh->front;
  if (front == nullptr || front->count == 0) return;
  const FrontNode* node = front->head;
  do {
    UpdateFrontAngle(node, mesh);
    node = node->next;
  } while (node != front->head);
}

}  // namespace iw

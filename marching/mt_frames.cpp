/*
 * Converts points between world space and a rotated frame at a vertex, and measures the open angle
 * of a front node in that frame. A forward conversion builds three plane rotations from the
 * vertex's normal and tangent and leaves them in one shared record, which the back conversion
 * reads. Measuring an angle replaces that record too, so a conversion back has to come before any
 * angle update. Updated angles are stored in the mesh's vertices and reported to the picker.
 */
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

namespace {

// The rotation of vertex's frame: the normal into the y-z plane about the y axis,
// onto the third axis about the x axis, then about the third axis by the rotated
// tangent's angle.
LocalFrame FrameOf(const MtVertex& vertex) {
  const double* n = vertex.normal;
  const double* t = vertex.tangent;
  LocalFrame frame;
  // Passing z first and x second makes the rotated normal's x part, c1 * n[0] - s1 * n[2], zero:
  // (1, 0, 0) gives c1 = 0, s1 = 1 and nz1 = 1.
  RotationOf(n[2], n[0], &frame.c1, &frame.s1);
  const double tx1 = frame.c1 * t[0] - frame.s1 * t[2];
  const double tz1 = frame.c1 * t[2] + frame.s1 * t[0];
  const double nz1 = frame.c1 * n[2] + frame.s1 * n[0];
  RotationOf(nz1, n[1], &frame.c2, &frame.s2);
  const double ty2 = frame.c2 * t[1] - frame.s2 * tz1;
  RotationOf(tx1, ty2, &frame.c3, &frame.s3);
  return frame;
}

void Apply(const LocalFrame& frame, const MtVertex& vertex, const double* p, double* out) {
  const double dx = p[0] - vertex.position[0];
  const double dy = p[1] - vertex.position[1];
  const double dz = p[2] - vertex.position[2];
  const double x1 = frame.c1 * dx - frame.s1 * dz;
  const double z1 = frame.c1 * dz + frame.s1 * dx;
  const double y2 = frame.c2 * dy - frame.s2 * z1;
  const double z2 = frame.c2 * z1 + frame.s2 * dy;
  out[0] = frame.c3 * x1 - frame.s3 * y2;
  out[1] = frame.c3 * y2 + frame.s3 * x1;
  out[2] = z2;
}

}  // namespace

void ToLocalFrame(const MtVertex& vertex, const double* p, double* out) {
  const LocalFrame frame = FrameOf(vertex);
  Apply(frame, vertex, p, out);
  g_frame = frame;
}

void ToLocalFrame2(const MtVertex& vertex, const double* p, const double* q, double* outP,
                   double* outQ) {
  const LocalFrame frame = FrameOf(vertex);
  Apply(frame, vertex, p, outP);
  Apply(frame, vertex, q, outQ);
  g_frame = frame;
}

void ToWorldFrame(const MtVertex& vertex, const double* local, double* out) {
  const LocalFrame& f = g_frame;
  const double u = local[0], v = local[1], w = local[2];
  // Undoes the three rotations in reverse order, each with its sine negated. The record holds no
  // position, so vertex supplies the shift.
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
  // asin gets a magnitude and stays within 0 ... pi/2; the quadrant supplies the rest, so (-1, 1)
  // gives pi - pi/4 = 3 pi/4.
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
  double toPrev[3], toNext[3];
  ToLocalFrame2(vertex, mesh->vertices[node->prev->vertex].position,
                mesh->vertices[node->next->vertex].position, toPrev, toNext);
  const double before = PolarAngle(toPrev[0], toPrev[1]);
  const double after = PolarAngle(toNext[0], toNext[1]);
  // Both directions come from one frame, so the difference does not depend on where its u axis
  // points. From 3 pi/2 to pi/2 it is -pi, and the added turn makes it pi.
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
  // Comes after the angle and both flags are stored, so the picker meets the final values.
  PickerVertexChanged(node->vertex, mesh);
  return 0;
}

void UpdateAllFrontAngles(MtMesh* mesh) {
  MtFront* front = mesh->front;
  // An empty ring has no head to start from, and the loop body runs before its test.
  if (front == nullptr || front->count == 0) return;
  const FrontNode* node = front->head;
  do {
    UpdateFrontAngle(node, mesh);
    node = node->next;
  } while (node != front->head);
}

}  // namespace iw

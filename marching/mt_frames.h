// The local tangent frame of a vertex and the open angle of a
// front at a node.
#pragma once

#include <cstdint>

#include "marching/mt_mesh.h"
#include "surface/vector_math.h"

namespace iw {

// The three cosine and sine pairs of the rotation last made by ToLocalFrame. One
// process-wide record: only one marching-triangles worker runs at a time.
struct LocalFrame {
  double c1, s1;  // about the y axis: takes the normal into the y-z plane
  double c2, s2;  // about the x axis: takes it onto the third axis
  double c3, s3;  // about the third axis, by the rotated tangent's angle
};
const LocalFrame& CurrentLocalFrame();

// The local coordinates (u, v, w) of p in vertex's frame, w along its normal;
// overwrites the LocalFrame. A rotation that is undefined (a normal along the y
// axis, a zero normal or a zero tangent after rotation) is taken as no rotation,
// which still takes the normal onto the third axis. out: three doubles.
void ToLocalFrame(const MtVertex& vertex, const double* p, double* out);

// ToLocalFrame of the two points p and q in one frame (outP, outQ).
void ToLocalFrame2(const MtVertex& vertex, const double* p, const double* q, double* outP,
                   double* outQ);

// The inverse of the last ToLocalFrame (made for the same vertex): the world point
// of local (u, v, w). out: three doubles.
void ToWorldFrame(const MtVertex& vertex, const double* local, double* out);

// The counter-clockwise angle of (u, v) from the positive u axis, in [0, 2 pi);
// 0 for (0, 0).
double PolarAngle(double u, double v);

// The open angle at node from its neighbours' positions, computed afresh (the
// stored angle is not touched); overwrites the LocalFrame.
double OpenAngleAt(const FrontNode* node, const MtMesh* mesh);

// When the node's vertex is dirty: its open angle, from the direction of the
// previous node's vertex counter-clockwise to that of the next, in [0, 2 pi).
// Clears the dirty flag (and the blocked flag, since the neighbours changed).
// Returns 0 when the angle was computed, 1 when it was valid already.
std::int32_t UpdateFrontAngle(const FrontNode* node, MtMesh* mesh);

// UpdateFrontAngle for every node of MtMesh.front, from the head once around.
void UpdateAllFrontAngles(MtMesh* mesh);

}  // namespace iw

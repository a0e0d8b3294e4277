#include "marching/mt_growth.h"

#include <cmath>

#include "marching/mt_frames.h"
#include "marching/mt_fronts.h"
#include "marching/mt_grid.h"
#include "marching/mt_guard.h"
#include "marching/mt_join.h"
#include "marching/mt_overlap.h"
#include "marching/mt_projection.h"
#include "marching/mt_stores.h"

namespace iw {
namespace {

// Cell steps of the join search, added to the packed key as plain integers.
constexpr std::int32_t kJoinOffsets[27] = {
    0,     1,    -1,    64,   -64,   4096, -4096, 65,   -63,  63,    -65,   4097,  -4095, 4095,
    -4097, 4160, -4032, 4032, -4160, 4161, 4159,  4033, 4031, -4031, -4033, -4159, -4161};

// At most 1 + trunc(3 * 2pi / pi) = 7 triangles, so at most 6 new nodes.
constexpr int kMaxFan = 8;

// Normals of a fan's rim and centre more than 60 degrees apart: a crease or a
// thin wedge. Smooth parts of radius 5 h and more stay below about 55 degrees;
// thinner ones may start the test too, which costs time but changes nothing.
constexpr double kCreaseCosine = 0.5;

// Notes a crease or a thin wedge at the fan. From the first one on, every new
// triangle of the run is tested against the stored ones.
void NoteCrease(const double (*rimNormal)[3], int rimCount, const MtVertex& centre, MtMesh* mesh) {
  for (int k = 0; k < rimCount && mesh->creaseSeen == 0; ++k) {
    const double d = rimNormal[k][0] * centre.normal[0] + rimNormal[k][1] * centre.normal[1] +
                     rimNormal[k][2] * centre.normal[2];
    if (d < kCreaseCosine) mesh->creaseSeen = 1;
  }
}

// Every triangle (rim[k], rim[k + 1], the centre) of the fan crosses no stored
// triangle and gives no edge a third triangle; taken as true until a crease is
// seen.
bool FanFitsMesh(const double (*rim)[3], const std::int32_t* rimVertex, int rimCount,
                 const MtVertex& centre, std::int32_t vc, MtMesh* mesh) {
  if (mesh->creaseSeen == 0) return true;
  for (int k = 0; k + 1 < rimCount; ++k) {
    const double* corner[3] = {rim[k], rim[k + 1], centre.position};
    const std::int32_t index[3] = {rimVertex[k], rimVertex[k + 1], vc};
    if (!TriangleFitsMesh(corner, index, mesh)) return false;
  }
  return true;
}

}  // namespace

std::int32_t GrowAtNode(std::int32_t mode, FrontNode* node, RunState* run) {
  MtMesh* mesh = run->mesh;
  const double h = mesh->edgeLength;
  FrontNode* prev = node->prev;
  FrontNode* next = node->next;
  const std::int32_t vc = node->vertex, vp = prev->vertex, vx = next->vertex;
  const MtVertex centre = mesh->vertices[vc];
  const MtVertex before = mesh->vertices[vp];
  const MtVertex after = mesh->vertices[vx];
  const double alpha = centre.angle;

  if (centre.outside == 1) return 1;
  // An angle that is not a number (or lies beyond 2 pi, which the angle update
  // never gives) yields no usable triangle count: nothing is made.
  if (!(alpha >= 0.0 && alpha < 7.0)) {
    mesh->vertices[vp].angleDirty = 1;
    mesh->vertices[vx].angleDirty = 1;
    mesh->vertices[vc].blocked = 1;
    PickerVertexChanged(vc, mesh);
    return 0;
  }

  // The product is rounded to a double before the truncation, also where the
  // compiler would keep it in a wider register.
  volatile double product = alpha * -0.954929658551372;
  std::int32_t n = 1 - static_cast<std::int32_t>(product);
  double step = alpha / n;
  if (step < 0.8 && n > 1) {
    n = n - 1;
    step = alpha / n;
  } else if (step > 0.8 && n == 1 && 1.2 * h > Distance(before.position, after.position)) {
    n = 2;
    step = step * 0.5;
  } else if (step < 3.0 && (Distance(before.position, centre.position) <= 0.5 * h ||
                            Distance(after.position, centre.position) <= 0.5 * h)) {
    n = 1;
  }

  mesh->vertices[vp].angleDirty = 1;
  mesh->vertices[vx].angleDirty = 1;

  // Every new point of the fan is placed and projected before anything is stored,
  // so that a fan that cannot be made changes nothing.
  MtVertex fan[kMaxFan];
  double rim[kMaxFan + 1][3];
  double rimNormal[kMaxFan + 1][3];
  std::int32_t rimVertex[kMaxFan + 1];
  if (n > 1) {
    double local[3];
    ToLocalFrame(centre, before.position, local);
    const double scale = h / std::sqrt(local[0] * local[0] + local[1] * local[1]);
    const double du = local[0] * scale, dv = local[1] * scale;
    for (std::int32_t k = 1; k < n; ++k) {
      const double phi = k * step;
      const double c = std::cos(phi), s = std::sin(phi);
      const double direction[3] = {c * du - s * dv, c * dv + s * du, 0.0};
      double w[3];
      ToWorldFrame(centre, direction, w);
      if (ProjectToSurface(w, &fan[k - 1], run) != 0) {
        mesh->vertices[vc].blocked = 1;
        PickerVertexChanged(vc, mesh);
        return 1;
      }
    }
    // The buckets of the new vertices load while the guards run.
    for (std::int32_t k = 1; k < n; ++k) PrefetchGridBucket(fan[k - 1].position, mesh);
    for (int axis = 0; axis < 3; ++axis) {
      rim[0][axis] = before.position[axis];
      rim[n][axis] = after.position[axis];
      rimNormal[0][axis] = before.normal[axis];
      rimNormal[n][axis] = after.normal[axis];
      for (std::int32_t k = 1; k < n; ++k) {
        rim[k][axis] = fan[k - 1].position[axis];
        rimNormal[k][axis] = fan[k - 1].normal[axis];
      }
    }
    rimVertex[0] = vp;
    rimVertex[n] = vx;
    for (std::int32_t k = 1; k < n; ++k) rimVertex[k] = -1;
    NoteCrease(rimNormal, n + 1, centre, mesh);
    // A fan that would fold or overlap a front gives way to the single triangle.
    if (!FanFitsFronts(node, rim, rimNormal, rimVertex, n + 1, mesh) ||
        !FanFitsMesh(rim, rimVertex, n + 1, centre, vc, mesh))
      n = 1;
    if (mesh->memoryFailed) return 1;
  }

  if (n == 1) {
    for (int axis = 0; axis < 3; ++axis) {
      rim[0][axis] = before.position[axis];
      rim[1][axis] = after.position[axis];
      rimNormal[0][axis] = before.normal[axis];
      rimNormal[1][axis] = after.normal[axis];
    }
    rimVertex[0] = vp;
    rimVertex[1] = vx;
    NoteCrease(rimNormal, 2, centre, mesh);
    if (!FanFitsFronts(node, rim, rimNormal, rimVertex, 2, mesh) ||
        !FanFitsMesh(rim, rimVertex, 2, centre, vc, mesh)) {
      if (mesh->memoryFailed) return 1;
      mesh->vertices[vc].blocked = 1;
      PickerVertexChanged(vc, mesh);
      return 1;
    }
    if (AppendMtTriangle(vp, vx, vc, mesh) != 0) return 1;
    RemoveFrontNode(node, mesh->front, mesh);
    UpdateFrontAngle(prev, mesh);
    UpdateFrontAngle(next, mesh);
    return 1;
  }

  FrontNode* made[kMaxFan];
  int madeCount = 0;
  FrontNode* cur = node;
  std::int32_t last = vp;
  for (std::int32_t k = 1; k < n; ++k) {
    const std::int32_t index = mesh->vertexCount;
    if (AppendMtVertex(fan[k - 1], mesh) != 0) return 1;
    FrontNode* added = InsertFrontNode(index, cur, mesh->front, mesh);
    if (added == nullptr) return 1;
    if (AppendMtTriangle(last, index, vc, mesh) != 0) return 1;
    made[madeCount++] = added;
    cur = added;
    last = index;
  }
  if (AppendMtTriangle(last, vx, vc, mesh) != 0) return 1;
  RemoveFrontNode(node, mesh->front, mesh);
  UpdateFrontAngle(prev, mesh);
  UpdateFrontAngle(next, mesh);
  for (int i = madeCount - 1; i >= 0; --i) UpdateFrontAngle(made[i], mesh);

  if (mode != 0) {
    for (int i = 0; i < madeCount; ++i) {
      const double* p = mesh->vertices[made[i]->vertex].position;
      const std::int32_t key = CellKey(p[0], p[1], p[2], h);
      for (std::int32_t offset : kJoinOffsets) {
        if (TryJoinFronts(key + offset, made[i], run) == 1) return n;
        if (mesh->memoryFailed) return n;
      }
    }
  }
  return n;
}

}  // namespace iw

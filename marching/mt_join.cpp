#include "marching/mt_join.h"

#include <initializer_list>

#include "marching/mt_frames.h"
#include "marching/mt_fronts.h"
#include "marching/mt_growth.h"
#include "marching/mt_guard.h"

namespace iw {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Position of node on the ring of front, counted from the head; -1 when it is not
// among the front's count nodes.
std::int32_t PositionOn(const MtFront* front, const FrontNode* node) {
  const FrontNode* walk = front->head;
  for (std::int32_t i = 0; i < front->count; ++i) {
    if (walk == node) return i;
    walk = walk->next;
  }
  return -1;
}

}  // namespace

bool IsFrontNeighbour(const FrontNode* m, const FrontNode* n) {
  return m == n->prev->prev || m == n->prev || m == n || m == n->next || m == n->next->next;
}

namespace {

// The direction from n's vertex to m's lies within the open angle given for n.
bool WithinAngle(const FrontNode* n, const FrontNode* m, double angle, MtMesh* mesh) {
  const MtVertex& vn = mesh->vertices[n->vertex];
  double toPrev[3], toM[3];
  ToLocalFrame2(vn, mesh->vertices[n->prev->vertex].position, mesh->vertices[m->vertex].position,
                toPrev, toM);
  const double before = PolarAngle(toPrev[0], toPrev[1]);
  const double toward = PolarAngle(toM[0], toM[1]);
  double beta = toward - before;
  if (beta < 0.0) beta += kTwoPi;
  return !(angle < beta);
}

}  // namespace

bool LiesInFrontAngle(const FrontNode* n, const FrontNode* m, MtMesh* mesh) {
  return WithinAngle(n, m, mesh->vertices[n->vertex].angle, mesh);
}

namespace {

// A join through n and m is made only when each lies in the other's open angle and
// the bridge between them crosses no front edge: otherwise the new fronts would
// overlap the old ones.
bool JoinFits(const FrontNode* n, const FrontNode* m, MtMesh* mesh) {
  return LiesInFrontAngle(n, m, mesh) && WithinAngle(m, n, CurrentOpenAngle(m, mesh), mesh) &&
         BridgeFitsFronts(n, m, mesh);
}

}  // namespace

std::int32_t TryJoinFronts(std::int32_t key, FrontNode* n, RunState* run) {
  MtMesh* mesh = run->mesh;
  if (key < 0 || key >= kMtGridBuckets) return 0;
  if (((mesh->occupied[key >> 6] >> (key & 63)) & 1u) == 0) return 0;
  const GridBucket& bucket = mesh->grid[key];
  if (bucket.first == nullptr) return 0;
  const MtVertex& vn = mesh->vertices[n->vertex];
  if (vn.joined == 1) return 0;
  const GridEntry* e = bucket.first;
  for (std::int32_t i = 0; i < bucket.count; ++i, e = e->prev) {
    if (e->vertex == n->vertex) continue;
    const MtVertex& vd = mesh->vertices[e->vertex];
    if (vd.joined == 1) continue;
    if (!(SquaredDistance(vn.position, vd.position) < mesh->edgeLengthSq)) continue;
    if (e->front == mesh->front) {
      if (IsFrontNeighbour(e->node, n)) continue;
      if (!JoinFits(n, e->node, mesh)) continue;
      return SplitFront(n, e->node, run);
    }
    if (JoinFits(n, e->node, mesh)) return MergeFronts(n, e->node, e->front, run);
  }
  return 0;
}

std::int32_t SplitFront(FrontNode* n, FrontNode* m, RunState* run) {
  MtMesh* mesh = run->mesh;
  MtFront* f0 = mesh->front;
  const std::int32_t posN = PositionOn(f0, n);
  const std::int32_t posM = PositionOn(f0, m);
  if (posN < 0 || posM < 0) return 0;
  PickerInvalidate(mesh);
  FrontNode* a = posN < posM ? n : m;
  FrontNode* b = posN < posM ? m : n;
  const std::int32_t posA = posN < posM ? posN : posM;
  const std::int32_t posB = posN < posM ? posM : posN;

  MtFront* f1 = NewMtFront(f0->next, mesh);
  if (f1 == nullptr) return 0;
  f0->next = f1;
  FrontNode* a1 = InsertFrontNode(a->vertex, nullptr, f1, mesh);
  if (a1 == nullptr) return 0;
  FrontNode* b1 = InsertFrontNode(b->vertex, a1, f1, mesh);
  if (b1 == nullptr) return 0;

  // Hand the nodes strictly between a and b to the new ring a1 -> ... -> b1.
  a1->next = a->next;
  a->next->prev = a1;
  b1->prev = b->prev;
  b->prev->next = b1;
  a->next = b;
  b->prev = a;
  f1->count = posB - posA + 1;
  f0->count = f0->count - (posB - posA - 1);

  MtVertex& vn = mesh->vertices[n->vertex];
  vn.angleDirty = 1;
  vn.joined = 1;
  MtVertex& vd = mesh->vertices[m->vertex];
  vd.angleDirty = 1;
  vd.joined = 1;
  UpdateAllFrontAngles(mesh);
  RelinkFront(f0);
  RelinkFront(f1);
  return 1;
}

std::int32_t MergeFronts(FrontNode* n, FrontNode* m, MtFront* other, RunState* run) {
  MtMesh* mesh = run->mesh;
  MtFront* f0 = mesh->front;
  if (PositionOn(f0, n) < 0 || PositionOn(other, m) < 0) return 0;
  PickerInvalidate(mesh);
  const std::int32_t vertexN = n->vertex, vertexM = m->vertex;

  FrontNode* mp = m->prev;
  FrontNode* nn = n->next;
  nn->prev = mp;
  mp->next = nn;
  n->next = m;
  m->prev = n;
  f0->count += other->count;

  // The absorbed front leaves the stack at once, so that no node is held by two
  // front records should memory run out below.
  for (MtFront* above = f0; above != nullptr; above = above->next) {
    if (above->next == other) {
      above->next = other->next;
      break;
    }
  }
  other->count = 0;
  other->head = nullptr;
  DeleteFront(other, mesh);

  FrontNode* m2 = InsertFrontNode(vertexM, mp, f0, mesh);
  if (m2 == nullptr) return 0;
  if (InsertFrontNode(vertexN, m2, f0, mesh) == nullptr) return 0;

  mesh->vertices[vertexN].angleDirty = 1;
  mesh->vertices[vertexM].angleDirty = 1;
  UpdateFrontAngle(n, mesh);
  UpdateFrontAngle(m, mesh);
  if (mesh->vertices[vertexN].angle < mesh->vertices[vertexM].angle) {
    GrowAtNode(0, n, run);
    if (mesh->memoryFailed) return 0;
    GrowAtNode(0, m, run);
  } else {
    GrowAtNode(0, m, run);
    if (mesh->memoryFailed) return 0;
    GrowAtNode(0, n, run);
  }
  if (mesh->memoryFailed) return 0;
  for (std::int32_t index : {vertexN, vertexM}) {
    mesh->vertices[index].angleDirty = 1;
    mesh->vertices[index].joined = 1;
  }
  UpdateAllFrontAngles(mesh);
  RelinkFront(f0);
  return 1;
}

}  // namespace iw

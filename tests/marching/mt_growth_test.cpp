// Growth steps, front split and front merge on the plane z = 0.
#include "marching/mt_growth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "marching/mt_frames.h"
#include "marching/mt_fronts.h"
#include "marching/mt_grid.h"
#include "marching/mt_join.h"
#include "marching/mt_picker.h"
#include "marching/mt_projection.h"
#include "marching/mt_release.h"
#include "marching/mt_stores.h"
#include "tests/marching/mt_test_functions.h"

namespace iw {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegree = kPi / 180;

class PlaneFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCellOrigin(0, 0, 0);
    params_ = testing::MakeParams(testing::FlatPlane, 160);
    ASSERT_EQ(SetUpMtMesh(&run_), 0);
    mesh_ = run_.mesh;
    h_ = mesh_->edgeLength;
  }
  void TearDown() override {
    DeleteMtMesh(run_.mesh);
    run_.mesh = nullptr;
  }

  // A projected vertex at (x, y) in units of h.
  std::int32_t AddVertex(double x, double y) {
    const double p[3] = {x * h_, y * h_, 0};
    MtVertex v;
    EXPECT_EQ(ProjectToSurface(p, &v, &run_), 0);
    const std::int32_t index = mesh_->vertexCount;
    EXPECT_EQ(AppendMtVertex(v, mesh_), 0);
    return index;
  }

  // A ring through points given in units of h; returns its nodes in order.
  std::vector<FrontNode*> AddRing(MtFront* front,
                                  const std::vector<std::pair<double, double>>& at) {
    std::vector<FrontNode*> nodes;
    FrontNode* last = nullptr;
    for (const auto& [x, y] : at) {
      last = InsertFrontNode(AddVertex(x, y), last, front, mesh_);
      nodes.push_back(last);
    }
    return nodes;
  }

  // Ring walk and grid entries agree with the counts and name their front.
  void ExpectConsistent(const MtFront* front) {
    const FrontNode* node = front->head;
    for (std::int32_t i = 0; i < front->count; ++i, node = node->next) {
      ASSERT_EQ(node->next->prev, node);
      ASSERT_EQ(node->entry->node, node);
      ASSERT_EQ(node->entry->vertex, node->vertex);
      ASSERT_EQ(node->entry->front, front);
    }
    ASSERT_EQ(node, front->head);
  }

  double AngleOf(std::int32_t vertex) const {
    const double* p = mesh_->vertices[vertex].position;
    return std::atan2(p[1], p[0]);
  }

  ParamBlock params_;
  RunState run_{&params_, nullptr, nullptr};
  MtMesh* mesh_ = nullptr;
  double h_ = 0;
};

struct GrowthCase {
  const char* name;
  double alpha;            // open angle at the centre
  double rP, rX;           // distances of the previous and the next vertex, in h
  std::int32_t triangles;  // 0: refused, the node is blocked and nothing changes
  double step;             // angle between new vertices (for more than one triangle)
};

TEST_F(PlaneFrontTest, GrowAtNodeTriangleCountsAndPlacement) {
  const double theta0 = 0.3;  // direction of the previous vertex
  const GrowthCase cases[] = {
      {"pi/3, neighbours 1.3h apart", 1.0471975511965976, 1.3, 1.3, 1, 0},
      {"pi/3, neighbours h apart", 1.0471975511965976, 1, 1, 2, 1.0471975511965976 / 2},
      {"pi/2", kPi / 2, 1, 1, 1, 0},
      {"100 degrees", 100 * kDegree, 1, 1, 2, 50 * kDegree},
      {"pi", kPi, 1, 1, 3, kPi / 3},
      {"4pi/3", 4.1887902047863905, 1, 1, 4, kPi / 3},
      // One triangle (P, X, N) over an open angle above pi would turn the wrong
      // way and cover the mesh already made: refused.
      {"4pi/3, previous within h/2", 4.1887902047863905, 0.4, 1, 0, 0},
      {"4pi/3, next within h/2", 4.1887902047863905, 1, 0.5, 0, 0},
      {"50 degrees, 0.9h apart", 50 * kDegree, 0.9 / (2 * std::sin(25 * kDegree)),
       0.9 / (2 * std::sin(25 * kDegree)), 2, 25 * kDegree},
      {"50 degrees, 1.3h apart", 50 * kDegree, 1.3 / (2 * std::sin(25 * kDegree)),
       1.3 / (2 * std::sin(25 * kDegree)), 1, 0},
      {"200 degrees, previous within h/2", 200 * kDegree, 0.4, 1, 0, 0},
      {"170 degrees, previous within h/2", 170 * kDegree, 0.4, 1, 1, 0},
  };
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    MtFront* front = mesh_->front;
    const double thetaX = theta0 + c.alpha;
    // P, C, X, and a fourth node on the covered side.
    std::vector<FrontNode*> ring =
        AddRing(front, {{c.rP * std::cos(theta0), c.rP * std::sin(theta0)},
                        {0, 0},
                        {c.rX * std::cos(thetaX), c.rX * std::sin(thetaX)},
                        {2 * std::cos(theta0 - 0.5 * (2 * kPi - c.alpha)),
                         2 * std::sin(theta0 - 0.5 * (2 * kPi - c.alpha))}});
    const std::int32_t vp = ring[0]->vertex, vc = ring[1]->vertex, vx = ring[2]->vertex,
                       vy = ring[3]->vertex;
    mesh_->vertices[vc].angle = c.alpha;
    mesh_->vertices[vc].angleDirty = 0;

    const std::int32_t made = GrowAtNode(0, ring[1], &run_);
    if (c.triangles == 0) {
      EXPECT_EQ(made, 1);
      EXPECT_EQ(mesh_->triangleCount, 0);
      EXPECT_EQ(mesh_->vertexCount, 4);
      EXPECT_EQ(testing::RingVertices(front), (std::vector<std::int32_t>{vp, vc, vx, vy}));
      EXPECT_EQ(mesh_->vertices[vc].blocked, 1);
      continue;
    }
    EXPECT_EQ(made, c.triangles);
    ASSERT_EQ(mesh_->triangleCount, c.triangles);
    const std::int32_t firstNew = 4;
    ASSERT_EQ(mesh_->vertexCount, 4 + c.triangles - 1);
    // Triangles (earlier front vertex, later front vertex, centre), and the front
    // P -> new vertices -> X -> fourth.
    std::vector<std::int32_t> front_order = {vp};
    for (std::int32_t k = 0; k < c.triangles; ++k) {
      const MtTriangle& t = mesh_->triangles[k];
      const std::int32_t a = k == 0 ? vp : firstNew + k - 1;
      const std::int32_t b = k == c.triangles - 1 ? vx : firstNew + k;
      EXPECT_EQ(t.a, a);
      EXPECT_EQ(t.b, b);
      EXPECT_EQ(t.c, vc);
      if (k + 1 < c.triangles) {
        front_order.push_back(firstNew + k);
        EXPECT_NEAR(std::remainder(AngleOf(firstNew + k) - (theta0 + (k + 1) * c.step), 2 * kPi), 0,
                    1e-9);
        const double* q = mesh_->vertices[firstNew + k].position;
        EXPECT_NEAR(std::hypot(q[0], q[1]), h_, 1e-12);
        EXPECT_EQ(mesh_->vertices[firstNew + k].angleDirty, 0);
      }
    }
    front_order.push_back(vx);
    front_order.push_back(vy);
    EXPECT_EQ(testing::RingVertices(front), front_order);
    ExpectConsistent(front);
    EXPECT_EQ(mesh_->vertices[vp].angleDirty, 0);
    EXPECT_EQ(mesh_->vertices[vx].angleDirty, 0);
  }
}

// The picker keeps its order as the mesher tells it of every change; here the
// test changes the vertices itself and tells it the same way.
TEST_F(PlaneFrontTest, PickFrontNodeTakesTheFirstSmallestAndClearsAnAllOutsideFront) {
  MtFront* front = mesh_->front;
  std::vector<FrontNode*> ring = AddRing(front, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  const double angles[] = {2.0, 1.5, 3.0, 1.5, 0.5};
  for (int i = 0; i < 5; ++i) mesh_->vertices[ring[i]->vertex].angle = angles[i];
  mesh_->vertices[ring[4]->vertex].outside = 1;
  auto changed = [&](int i) { PickerVertexChanged(ring[i]->vertex, mesh_); };
  auto pick = [&] {
    FrontNode* walked = PickFrontNodeByWalk(mesh_);
    FrontNode* picked = PickFrontNode(mesh_);
    EXPECT_EQ(picked, walked);
    return picked;
  };
  EXPECT_EQ(pick(), ring[1]);  // the tie goes to the node met first
  mesh_->vertices[ring[1]->vertex].blocked = 1;
  changed(1);
  EXPECT_EQ(pick(), ring[3]);
  mesh_->vertices[ring[0]->vertex].outside = 1;  // an outside head
  changed(0);
  mesh_->vertices[ring[3]->vertex].angle = 2.5;
  changed(3);
  EXPECT_EQ(pick(), ring[3]);
  mesh_->vertices[ring[3]->vertex].angle = 3.0;  // a tie with ring[2], met first
  changed(3);
  EXPECT_EQ(pick(), ring[2]);
  EXPECT_EQ(GrowAtNode(1, ring[4], &run_), 1);  // outside: nothing changes
  EXPECT_EQ(front->count, 5);
  for (int i = 0; i < 5; ++i) {
    mesh_->vertices[ring[i]->vertex].outside = 1;
    changed(i);
  }
  EXPECT_EQ(pick(), nullptr);
  EXPECT_EQ(front->count, 0);
  EXPECT_EQ(mesh_->triangleCount, 0);
}

TEST_F(PlaneFrontTest, SplitBetweenPositionsOneAndFive) {
  MtFront* below = NewMtFront(nullptr, mesh_);
  mesh_->front->next = below;
  MtFront* f0 = mesh_->front;
  std::vector<FrontNode*> ring =
      AddRing(f0, {{0, 0}, {3, 0}, {6, 0}, {9, 0}, {9, 3}, {6, 3}, {3, 3}, {0, 3}});
  std::vector<std::int32_t> v;
  for (FrontNode* node : ring) v.push_back(node->vertex);
  ASSERT_EQ(SplitFront(ring[1], ring[5], &run_), 1);
  ASSERT_EQ(f0->next->next, below);  // the new front went directly below
  MtFront* f1 = f0->next;
  EXPECT_EQ(testing::RingVertices(f0), (std::vector<std::int32_t>{v[0], v[1], v[5], v[6], v[7]}));
  EXPECT_EQ(testing::RingVertices(f1), (std::vector<std::int32_t>{v[1], v[2], v[3], v[4], v[5]}));
  ExpectConsistent(f0);
  ExpectConsistent(f1);
  EXPECT_EQ(mesh_->vertices[v[1]].joined, 1);
  EXPECT_EQ(mesh_->vertices[v[5]].joined, 1);
  EXPECT_EQ(mesh_->vertices[v[2]].joined, 0);
  std::int32_t filed = 0;
  for (std::int32_t key = 0; key < kMtGridBuckets; ++key) filed += mesh_->grid[key].count;
  EXPECT_EQ(filed, 10);
  // Joined vertices take part in no further join.
  const double* p = mesh_->vertices[v[1]].position;
  for (std::int32_t dk : {0, 4096, -4096})
    EXPECT_EQ(TryJoinFronts(CellKey(p[0], p[1], p[2], h_) + dk, f0->head->next, &run_), 0);
}

TEST_F(PlaneFrontTest, JoinSearchSkipsNearNeighboursAndPartnersOneEdgeAway) {
  struct Case {
    const char* name;
    int partner;      // ring position placed near node 0
    double distance;  // in h
    std::int32_t joined;
  };
  const Case cases[] = {{"two steps along next", 2, 0.9, 0},
                        {"two steps along prev", 6, 0.9, 0},
                        {"three steps", 3, 0.9, 1},
                        {"exactly one edge length", 3, 1.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::vector<std::pair<double, double>> at;
    for (int i = 0; i < 8; ++i) at.push_back({3.0 * i + 10, 10});
    at[0] = {0.5, 0.5};
    at[c.partner] = {0.5 + c.distance, 0.5};
    std::vector<FrontNode*> ring = AddRing(mesh_->front, at);
    // Each lies in the other's open angle: only the neighbourhood and the
    // distance decide here.
    for (FrontNode* node : {ring[0], ring[c.partner]}) {
      mesh_->vertices[node->vertex].angle = 6.28;
      mesh_->vertices[node->vertex].angleDirty = 0;
    }
    if (c.distance == 1.0) {  // exactly h apart in the stored positions
      mesh_->vertices[ring[c.partner]->vertex].position[0] =
          mesh_->vertices[ring[0]->vertex].position[0] + h_;
    }
    const double* p = mesh_->vertices[ring[0]->vertex].position;
    const std::int32_t key = CellKey(p[0], p[1], p[2], h_);
    std::int32_t result = 0;
    for (std::int32_t offset : {0, 4096, -4096, 1, -1, 64, -64})
      if ((result = TryJoinFronts(key + offset, ring[0], &run_)) == 1) break;
    EXPECT_EQ(result, c.joined);
    EXPECT_EQ(mesh_->front->next != nullptr, c.joined == 1);
  }
  EXPECT_EQ(TryJoinFronts(-1, mesh_->front->head, &run_), 0);
  EXPECT_EQ(TryJoinFronts(kMtGridBuckets, mesh_->front->head, &run_), 0);
}

// A small hole P -> N -> X -> Y whose open angle at N (0.83 rad) gets two
// triangles because P and X are closer than 1.2h: the new vertex, at h from N,
// would land beyond the hole and the fan would cover Y. The single triangle
// (P, X, N) is made instead.
TEST_F(PlaneFrontTest, FanThatWouldCoverTheRestOfASmallHoleGivesWayToOneTriangle) {
  const double alpha = 0.83;
  std::vector<FrontNode*> ring =
      AddRing(mesh_->front,
              {{0.6, 0}, {0, 0}, {0.6 * std::cos(alpha), 0.6 * std::sin(alpha)}, {0.75, 0.3}});
  UpdateAllFrontAngles(mesh_);
  ASSERT_NEAR(mesh_->vertices[ring[1]->vertex].angle, alpha, 1e-9);
  const std::int32_t vp = ring[0]->vertex, vc = ring[1]->vertex, vx = ring[2]->vertex,
                     vy = ring[3]->vertex;
  EXPECT_EQ(GrowAtNode(1, ring[1], &run_), 1);
  ASSERT_EQ(mesh_->triangleCount, 1);
  EXPECT_EQ(mesh_->triangles[0].a, vp);
  EXPECT_EQ(mesh_->triangles[0].b, vx);
  EXPECT_EQ(mesh_->triangles[0].c, vc);
  EXPECT_EQ(mesh_->vertexCount, 4);
  EXPECT_EQ(testing::RingVertices(mesh_->front), (std::vector<std::int32_t>{vp, vx, vy}));
  ExpectConsistent(mesh_->front);
}

// A fan whose every triangle would overlap the front, and whose single triangle
// would too, changes nothing and blocks the node until its neighbours change.
TEST_F(PlaneFrontTest, GrowthThatFitsInNoWayChangesNothingAndBlocksTheNode) {
  // N at the origin between P and X, with a front vertex of another front right
  // in the middle of the open angle.
  std::vector<FrontNode*> ring = AddRing(mesh_->front, {{1, 0}, {0, 0}, {-0.5, 0.8}, {0, -3}});
  MtFront* other = NewMtFront(nullptr, mesh_);
  mesh_->front->next = other;
  AddRing(other, {{0.25, 0.3}, {0.2, 0.35}, {0.3, 0.35}});
  UpdateAllFrontAngles(mesh_);
  const std::int32_t before = mesh_->vertexCount;
  EXPECT_EQ(GrowAtNode(1, ring[1], &run_), 1);
  EXPECT_EQ(mesh_->triangleCount, 0);
  EXPECT_EQ(mesh_->vertexCount, before);
  EXPECT_EQ(mesh_->front->count, 4);
  EXPECT_EQ(mesh_->vertices[ring[1]->vertex].blocked, 1);
  EXPECT_EQ(PickFrontNode(mesh_) == ring[1], false);
  // A changed neighbour recomputes the angle and lifts the block.
  mesh_->vertices[ring[1]->vertex].angleDirty = 1;
  UpdateFrontAngle(ring[1], mesh_);
  EXPECT_EQ(mesh_->vertices[ring[1]->vertex].blocked, 0);
}

// A merge needs each bridge vertex in the other's open angle and a bridge that
// crosses no front edge; a refused partner is passed over.
TEST_F(PlaneFrontTest, MergeOnlyThroughABridgeThatFitsBothAnglesAndNoFront) {
  struct Case {
    const char* name;
    double angleOfM;  // stored open angle at M
    bool wall;        // a front edge of a third front across the bridge
    std::int32_t joined;
  };
  const Case cases[] = {{"both angles open", 6.28, false, 1},
                        {"N outside the open angle of M", 0.01, false, 0},
                        {"a front edge across the bridge", 6.28, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    MtFront* f0 = mesh_->front;
    std::vector<FrontNode*> square = AddRing(f0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    MtFront* g = NewMtFront(nullptr, mesh_);
    f0->next = g;
    std::vector<FrontNode*> other = AddRing(g, {{1.8, 0}, {2.8, 0}, {2.8, 1}, {1.8, 1}});
    if (c.wall) {
      MtFront* h = NewMtFront(nullptr, mesh_);
      g->next = h;
      // Farther than h from N, so not a partner itself.
      AddRing(h, {{1.45, -0.95}, {1.45, 0.95}, {1.5, 0.95}});
    }
    for (FrontNode* node : square) {
      mesh_->vertices[node->vertex].angle = 6.28;
      mesh_->vertices[node->vertex].angleDirty = 0;
    }
    for (FrontNode* node : other) {
      mesh_->vertices[node->vertex].angle = c.angleOfM;
      mesh_->vertices[node->vertex].angleDirty = 0;
    }
    const double* p = mesh_->vertices[square[1]->vertex].position;
    const std::int32_t key = CellKey(p[0], p[1], p[2], h_);
    std::int32_t result = 0;
    for (std::int32_t offset : {0, 1, -1, 64, -64, 4096, -4096})
      if ((result = TryJoinFronts(key + offset, square[1], &run_)) == 1) break;
    EXPECT_EQ(result, c.joined);
    EXPECT_EQ(f0->next == g, c.joined == 0);
    if (c.joined == 0) {
      EXPECT_EQ(f0->count, 4);
    }
  }
}

TEST_F(PlaneFrontTest, MergeAbsorbsAFrontFurtherDownAndLeavesTheOthers) {
  MtFront* f0 = mesh_->front;
  std::vector<FrontNode*> square = AddRing(f0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  MtFront* f3 = NewMtFront(nullptr, mesh_);
  MtFront* g = NewMtFront(f3, mesh_);
  MtFront* f1 = NewMtFront(g, mesh_);
  f0->next = f1;
  AddRing(f1, {{20, 20}, {21, 20}, {21, 21}, {20, 21}});
  std::vector<FrontNode*> other = AddRing(g, {{1.8, 0}, {2.8, 0}, {2.8, 1}, {1.8, 1}});
  AddRing(f3, {{-20, 20}, {-19, 20}, {-19, 21}, {-20, 21}});
  UpdateAllFrontAngles(mesh_);
  for (FrontNode* node : other) UpdateFrontAngle(node, mesh_);
  const std::int32_t vn = square[1]->vertex, vm = other[0]->vertex;
  const std::int32_t trianglesBefore = mesh_->triangleCount;

  const double* p = mesh_->vertices[vn].position;
  const std::int32_t key = CellKey(p[0], p[1], p[2], h_);
  std::int32_t result = 0;
  for (std::int32_t offset : {0, 1, -1, 64, -64, 4096, -4096})
    if ((result = TryJoinFronts(key + offset, square[1], &run_)) == 1) break;
  ASSERT_EQ(result, 1);
  // g is gone; f1 and f3 stay in their order.
  ASSERT_EQ(mesh_->front, f0);
  EXPECT_EQ(f0->next, f1);
  EXPECT_EQ(f1->next, f3);
  EXPECT_EQ(f3->next, nullptr);
  ExpectConsistent(f0);
  ExpectConsistent(f1);
  ExpectConsistent(f3);
  // Both ends of the bridge were grown; 4 + 4 + 2 nodes before the growth.
  EXPECT_GT(mesh_->triangleCount, trianglesBefore);
  EXPECT_EQ(mesh_->vertices[vn].joined, 1);
  EXPECT_EQ(mesh_->vertices[vm].joined, 1);
  std::int32_t filed = 0;
  for (std::int32_t k = 0; k < kMtGridBuckets; ++k) filed += mesh_->grid[k].count;
  EXPECT_EQ(filed, f0->count + f1->count + f3->count);
}

}  // namespace
}  // namespace iw

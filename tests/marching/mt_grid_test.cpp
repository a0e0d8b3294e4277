// Cell keys of the vertex grid and the order of its buckets and front rings.
#include "marching/mt_grid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "marching/mt_fronts.h"
#include "marching/mt_release.h"
#include "marching/mt_stores.h"
#include "tests/marching/mt_test_functions.h"

namespace iw {
namespace {

// Checks how points map to grid buckets, and how front rings, buckets and stores change together.
// The cell origin is state shared by all tests, so the key tests and the fixture set it before
// they compute keys, and the key tests put it back to zero. In the fixture a vertex is first
// appended to the store; inserting its index then links a node into the ring and files an entry in
// the bucket of its cell. Removing a node or clearing the front has to undo both.
struct CellCase {
  double x, y, z;
  std::int32_t ox, oy, oz;
  std::int32_t key;
};

TEST(CellKey, TruncatesTowardZeroSubtractsTheOriginAndKeepsSixBits) {
  const double h = 0.05 + 1e-10;
  // The key is ix * 4096 + iy * 64 + iz, each index being the truncated cell minus the origin, cut
  // to six bits. In the last row x gives 3 - 1 = 2, y gives 2 - 1 = 1 and z gives 1 - 1 = 0, so
  // 8256. Rounding down instead would turn -10.5 into -11 and change the row before it.
  const CellCase cases[] = {
      {-0.5 * h, 0, 0, 0, 0, 0, 0},  // cell 0 spans -h ... h
      {0.5 * h, 0, 0, 0, 0, 0, 0},
      {1.5 * h, 0, 0, 0, 0, 0, 1 * 4096},
      {-1.5 * h, 0, 0, 0, 0, 0, 63 * 4096},  // cell -1
      {0, 1.5 * h, -1.5 * h, 0, 0, 0, 1 * 64 + 63},
      {64.5 * h, 0, 0, 0, 0, 0, 0},  // 64 cells on: same bucket
      {0, 0, -64.5 * h, 0, 0, 0, 0},
      {-12.5 * h, -11.5 * h, -11.5 * h, -12, -11, -11, 0},  // at the origin cell
      {-10.5 * h, -11.5 * h, -11.5 * h, -12, -11, -11, 2 * 4096},
      {3.5 * h, 2.5 * h, 1.5 * h, 1, 1, 1, 2 * 4096 + 1 * 64 + 0},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x / h << ", " << c.y / h << ", " << c.z / h);
    SetCellOrigin(c.ox, c.oy, c.oz);
    EXPECT_EQ(CellKey(c.x, c.y, c.z, h), c.key);
  }
  SetCellOrigin(0, 0, 0);
}

TEST(CellKey, ValuesOutsideTheIntegerRangeStayInsideTheGrid) {
  // A nonzero origin matters here: the smallest int32 minus 5 leaves the integer range, and the
  // key must still be a valid bucket index.
  SetCellOrigin(5, -7, 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so TruncToInt32
  // must give a fixed result for them, the smallest int32.
  EXPECT_EQ(TruncToInt32(nan), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(TruncToInt32(3e10), std::numeric_limits<std::int32_t>::min());
  // This one is in range once the fraction is dropped. The limit is written as a difference
  // because 2147483648 does not fit an int.
  EXPECT_EQ(TruncToInt32(-2147483648.5), -2147483647 - 1);
  EXPECT_EQ(TruncToInt32(-7.9), -7);
  for (double x : {nan, 1e300, -1e300}) {
    const std::int32_t key = CellKey(x, x, x, 0.05);
    EXPECT_GE(key, 0);
    EXPECT_LT(key, kMtGridBuckets);
  }
  SetCellOrigin(0, 0, 0);
}

// Vertices at given cells of a mesh with edge length 1 and a fresh grid.
class FrontRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCellOrigin(0, 0, 0);
    params_ = testing::MakeParams(testing::FlatPlane, 8);  // h = 1 + 1e-10
    ASSERT_EQ(SetUpMtMesh(&run_), 0);
    mesh_ = run_.mesh;
  }
  void TearDown() override {
    DeleteMtMesh(run_.mesh);
    run_.mesh = nullptr;
  }

  std::int32_t AddVertex(double x, double y) {
    MtVertex v{};
    v.position[0] = x;
    v.position[1] = y;
    // The count before the append is the index the new vertex gets.
    const std::int32_t index = mesh_->vertexCount;
    EXPECT_EQ(AppendMtVertex(v, mesh_), 0);
    return index;
  }

  std::vector<std::int32_t> BucketVertices(std::int32_t key) const {
    std::vector<std::int32_t> out;
    const GridBucket& bucket = mesh_->grid[key];
    const GridEntry* e = bucket.first;
    // The entries form a ring with no null at its end, so the count ends the walk. In an empty
    // bucket first is null and is not followed.
    for (std::int32_t i = 0; i < bucket.count; ++i, e = e->next) out.push_back(e->vertex);
    return out;
  }

  ParamBlock params_;
  // Keeps the address of params_, which is declared before it; SetUp assigns to params_ in place,
  // so the pointer stays good.
  RunState run_{&params_, nullptr, nullptr};
  MtMesh* mesh_ = nullptr;
};

TEST_F(FrontRingTest, InsertPutsNodesBehindAfterAndEntriesBeforeFirst) {
  MtFront* front = mesh_->front;
  // Four vertices in cell 0 and one in cell (1, 0, 0).
  const std::int32_t v0 = AddVertex(0.1, 0), v1 = AddVertex(0.2, 0), v2 = AddVertex(0.3, 0),
                     v3 = AddVertex(0.4, 0), v4 = AddVertex(1.5, 0);
  // With no node to go behind, the first insertion makes the head.
  FrontNode* n0 = InsertFrontNode(v0, nullptr, front, mesh_);
  FrontNode* n1 = InsertFrontNode(v1, n0, front, mesh_);
  InsertFrontNode(v2, n0, front, mesh_);  // between n0 and n1
  FrontNode* n3 = InsertFrontNode(v3, n1, front, mesh_);
  InsertFrontNode(v4, n3, front, mesh_);
  EXPECT_EQ(front->count, 5);
  EXPECT_EQ(front->head, n0);
  EXPECT_EQ(testing::RingVertices(front), (std::vector<std::int32_t>{v0, v2, v1, v3, v4}));
  // prev runs the other way.
  std::vector<std::int32_t> backward;
  const FrontNode* node = front->head;
  for (int i = 0; i < 5; ++i, node = node->prev) backward.push_back(node->vertex);
  EXPECT_EQ(backward, (std::vector<std::int32_t>{v0, v4, v3, v1, v2}));

  // Each new entry went in just before first: along next from first the order
  // of insertion, so along prev the newest comes first.
  EXPECT_EQ(BucketVertices(0), (std::vector<std::int32_t>{v0, v1, v2, v3}));
  EXPECT_EQ(mesh_->grid[0].first->prev->vertex, v3);
  EXPECT_EQ(BucketVertices(4096), (std::vector<std::int32_t>{v4}));
  for (const FrontNode* n = front->head; n != front->head->prev; n = n->next) {
    // Node and entry point at each other, so a node can be unfiled from its bucket directly.
    EXPECT_EQ(n->entry->node, n);
    EXPECT_EQ(n->entry->vertex, n->vertex);
    EXPECT_EQ(n->entry->front, front);
  }

  // Removing first makes its predecessor first.
  RemoveFrontNode(n0, front, mesh_);
  // Ring and bucket move in opposite directions: the head passes to the next node, v2, while the
  // bucket's first passes back to v3. The walk from v3 then wraps round to v1 and v2.
  EXPECT_EQ(front->head->vertex, v2);
  EXPECT_EQ(mesh_->grid[0].count, 3);
  EXPECT_EQ(BucketVertices(0), (std::vector<std::int32_t>{v3, v1, v2}));
  // Removing the only entry of a bucket empties it.
  RemoveFrontNode(n3->next, front, mesh_);
  EXPECT_EQ(mesh_->grid[4096].count, 0);
  EXPECT_EQ(mesh_->grid[4096].first, nullptr);
  EXPECT_EQ(testing::RingVertices(front), (std::vector<std::int32_t>{v2, v1, v3}));

  ClearFront(front, mesh_);
  EXPECT_EQ(front->count, 0);
  EXPECT_EQ(mesh_->grid[0].count, 0);
  EXPECT_EQ(mesh_->grid[0].first, nullptr);
}

TEST_F(FrontRingTest, StoresGrowFromTenThousandByDoublingAndKeepIndices) {
  // The first 10000 vertices fill the store and the last one forces the doubling.
  for (int i = 0; i < 10001; ++i) AddVertex(i, -i);
  EXPECT_EQ(mesh_->vertexCount, 10001);
  EXPECT_EQ(mesh_->vertexCapacity, 20000);
  // The first vertex, the last before the growth and the first after it.
  for (int i : {0, 9999, 10000}) {
    EXPECT_EQ(mesh_->vertices[i].position[0], i);
    EXPECT_EQ(mesh_->vertices[i].position[1], -i);
  }
  // Exactly full does not grow yet; the next append does. Indices are stored as given: the last
  // triangle here ends in 10001, one past the highest vertex index.
  for (int i = 0; i < 10000; ++i) AppendMtTriangle(i, i + 1, i + 2, mesh_);
  EXPECT_EQ(mesh_->triangleCapacity, 10000);
  AppendMtTriangle(7, 8, 9, mesh_);
  EXPECT_EQ(mesh_->triangleCapacity, 20000);
  EXPECT_EQ(mesh_->triangles[10000].a, 7);
  EXPECT_EQ(mesh_->triangles[9999].c, 10001);
}

TEST(SetUpMtMesh, EdgeLengthFromTheXExtentAlone) {
  ParamBlock params = testing::MakeParams(testing::Sphere, 160);
  // These make the y and z extents differ from the x extent, so an edge length that used either
  // would fail below.
  params.yMin = -100;  // only x enters
  params.zMax = 0.5;
  RunState run{&params, nullptr, nullptr};
  ASSERT_EQ(SetUpMtMesh(&run), 0);
  // The comparisons are exact, so the expected values repeat the same double operations, including
  // the added 1e-10.
  EXPECT_EQ(run.mesh->edgeLength, 0.05 + 1e-10);
  EXPECT_EQ(run.mesh->edgeLengthSq, (0.05 + 1e-10) * (0.05 + 1e-10));
  EXPECT_EQ(run.mesh->normalDelta, (0.05 + 1e-10) * 0.3183098861837907);
  EXPECT_EQ(run.mesh->front->count, 0);
  EXPECT_NE(run.mesh->grid, nullptr);
  DeleteMtMesh(run.mesh);
}

}  // namespace
}  // namespace iw

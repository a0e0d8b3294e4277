// The run entry and the triangle net, read from their raw bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cubes/continuation.h"
#include "cubes/cube_process.h"
#include "isoweaver.h"
#include "module/params.h"
#include "module/triangle_net.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "run/run_results.h"
#include "run/work_method.h"
#include "surface/run_state.h"

namespace iw {
namespace {

// The value is 1 at the origin, 0 at distance 1 and negative beyond, so the surface is the unit
// sphere.
double ISOWEAVER_CALL Sphere(double x, double y, double z) { return 1.0 - (x * x + y * y + z * z); }
// Never changes sign, so there is no surface to start from; the failure cases use it to get "Start
// point not found."
double ISOWEAVER_CALL PositiveEverywhere(double, double, double) { return 1.0; }

// The bytes are copied out because fields such as the pointer at offset 138 are not aligned for
// their type, and reading through a cast pointer would need that alignment.
template <typename T>
T ReadAt(const void* base, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const char*>(base) + offset, sizeof value);
  return value;
}
// Offset of a field of the 32-bit layout, moved for the pointers before it.
constexpr std::size_t At(std::size_t offset32, std::size_t pointersBefore) {
  // With 8-byte pointers At(150, 3) is 150 + 3 * 4 = 162; with 4-byte pointers the second term is
  // zero and the offset stays 150.
  return offset32 + pointersBefore * (sizeof(void*) - 4);
}

// Every test starts from the default block with the numeric method and must give back whatever its
// runs return, because TearDown compares the bytes in use with those at the start.
class RunEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordMessageBoxesForTesting(true);
    // Taking the boxes also empties the record, so a test counts only its own.
    TakeShownMessageBoxes();
    FixTickCountForTesting(4711);
    SetDefaultParams(&params_);
    params_.runWithDialog = 0;
    params_.method = ISOWEAVER_METHOD_NUMERIC;
    // The setup data and the input list point at members of the fixture, so a test changes params_
    // or item_ in place and the next Run sees it.
    setup_.params = &params_;
    setup_.size = sizeof(ParamBlock);
    // The last value, 99, is a nonzero mark in reservedC; the net test expects to find 0 there
    // after a run.
    item_ =
        DataItem{ISOWEAVER_TYPE_IMPLICIT_FUNCTION, reinterpret_cast<void*>(&Sphere), 0, 0, 0, 99};
    input_ = DataList{1, &item_};
    // Taken last, so that nothing allocated during the set-up counts as a leak of the test.
    baseline_ = MemBytesInUse();
  }
  void TearDown() override {
    // Lifted here as well, so a limit cannot carry over into the next test.
    SetMemLimitForTesting(0);
    ReleaseTickCountForTesting();
    EXPECT_EQ(MemBytesInUse(), baseline_) << "memory left allocated";
    RecordMessageBoxesForTesting(false);
  }
  // The caller owns the returned list and hands it to the _FREE_DATA entry; a null result means
  // the run failed and there is nothing to release.
  DataList* Run(void* state = nullptr) {
    return ISOWEAVER_ENTRY(_MAIN_MODULE_FUNC)(&setup_, &input_, state);
  }
  ParamBlock params_{};
  SetupData setup_{};
  DataItem item_{};
  DataList input_{};
  std::size_t baseline_ = 0;
};

TEST_F(RunEntryTest, NetOfTheSphereReadByteByByte) {
  // The same run directly, for its stores.
  ParamBlock direct = params_;
  // The direct run bypasses the input list, so its function is set by hand; the entry takes it
  // from the item, as the check of params_.function below shows.
  direct.function = Sphere;
  RunState run;
  run.params = &direct;
  ASSERT_EQ(StartCubeContinuation(&run, nullptr, nullptr), 0);
  const CubeProcess& cp = *run.cube;

  DataList* out = Run();
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(TakeShownMessageBoxes().empty());
  EXPECT_EQ(params_.resultReady, 1);
  EXPECT_EQ(item_.reservedC, 0);
  EXPECT_EQ(params_.function, &Sphere);

  EXPECT_EQ(ReadAt<std::int32_t>(out, 0), 1);
  // The pointer follows the 4-byte count at once, at offset 4 for either pointer size; natural
  // alignment would put an 8-byte pointer at 8.
  const DataItem* items = ReadAt<const DataItem*>(out, 4);
  EXPECT_EQ(ReadAt<std::int32_t>(items, 0), ISOWEAVER_TYPE_TRIANGLE_NET);
  const void* net = ReadAt<const void*>(items, 4);
  // The four counts lie before the first pointer, so their offsets need no At.
  const std::int32_t vCap = ReadAt<std::int32_t>(net, 120);
  const std::int32_t tCap = ReadAt<std::int32_t>(net, 124);
  const std::int32_t v = ReadAt<std::int32_t>(net, 128);
  const std::int32_t t = ReadAt<std::int32_t>(net, 132);
  EXPECT_EQ(vCap, 10000);
  EXPECT_EQ(tCap, 20000);
  EXPECT_EQ(v, cp.vertexCount);
  EXPECT_EQ(t, cp.triangleCount);
  // Two indexed terms of 10000 and 20000 give 4 * 40000 = 160000; the value follows the
  // capacities, not the counts in use.
  EXPECT_EQ(ReadAt<std::int32_t>(items, At(8, 1)), 4 * (2 * 10000 + 20000));
  for (std::size_t off : {At(12, 1), At(16, 1), At(20, 1)})
    EXPECT_EQ(ReadAt<std::int32_t>(items, off), 0);

  // Nine doubles fill bytes 48 to 119, between the six bounds and the counts: two triples of zeros
  // and one of ones.
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(ReadAt<double>(net, 48 + 8 * n), 0.0);
    EXPECT_EQ(ReadAt<double>(net, 72 + 8 * n), 0.0);
    EXPECT_EQ(ReadAt<double>(net, 96 + 8 * n), 1.0);
  }
  EXPECT_EQ(ReadAt<std::uint16_t>(net, 136), 1);
  // Three 4-byte pointers from 138 end at 150, where four zero bytes separate them from the next
  // three pointers at 154; the same gap follows at 166.
  EXPECT_EQ(ReadAt<std::uint32_t>(net, At(150, 3)), 0u);
  EXPECT_EQ(ReadAt<std::uint32_t>(net, At(166, 6)), 0u);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(ReadAt<const void*>(net, At(182, 9) + n * sizeof(void*)), nullptr);
    EXPECT_EQ(ReadAt<const void*>(net, At(194, 12) + n * sizeof(void*)), nullptr);
  }
  EXPECT_EQ(ReadAt<std::uint32_t>(net, At(206, 15)), 0u);
  EXPECT_EQ(ReadAt<std::uint8_t>(net, At(210, 15)), 1);
  // The last field is the single byte at 210, so the size is 211 with 4-byte pointers and 211 + 15
  // * 4 = 271 with 8-byte ones. Any padding would break this.
  EXPECT_EQ(sizeof(TriangleNet), At(211, 15));

  // The arrays, compared with the direct run's stores bit for bit.
  double box[3][2] = {{cp.vertices[0].x, cp.vertices[0].x},
                      {cp.vertices[0].y, cp.vertices[0].y},
                      {cp.vertices[0].z, cp.vertices[0].z}};
  std::vector<double> coords[3], normals[3];
  std::vector<std::int32_t> corners[3];
  for (int a = 0; a < 3; ++a) {
    const double* c = ReadAt<const double*>(net, 138 + a * sizeof(void*));
    const double* n = ReadAt<const double*>(net, At(154, 3) + a * sizeof(void*));
    const std::int32_t* k = ReadAt<const std::int32_t*>(net, At(170, 6) + a * sizeof(void*));
    // Only the entries in use are copied, v for coordinates and normals and t for corners,
    // although the capacities are larger.
    coords[a].assign(c, c + v);
    normals[a].assign(n, n + v);
    corners[a].assign(k, k + t);
  }
  // Gathered into one flag, so a mismatch gives one message instead of one for each vertex.
  bool same = true;
  for (std::int32_t i = 0; i < v; ++i) {
    const SurfaceVertex& s = cp.vertices[i];
    const double p[3] = {s.x, s.y, s.z};
    const double nn[3] = {s.nx, s.ny, s.nz};
    for (int a = 0; a < 3; ++a) {
      same = same && coords[a][i] == p[a] && normals[a][i] == nn[a];
      // The box began as the first vertex alone, so it widens to the exact extent of the stored
      // positions, whatever the area of the run was.
      box[a][0] = std::min(box[a][0], p[a]);
      box[a][1] = std::max(box[a][1], p[a]);
    }
  }
  for (std::int32_t i = 0; i < t; ++i) {
    same = same && corners[0][i] == cp.triangles[i].a && corners[1][i] == cp.triangles[i].b &&
           corners[2][i] == cp.triangles[i].c;
  }
  EXPECT_TRUE(same) << "net arrays differ from the stores";
  for (int a = 0; a < 3; ++a) {
    // Each axis holds its minimum and then its maximum: x at 0 and 8, y at 16 and 24, z at 32 and
    // 40.
    EXPECT_EQ(ReadAt<double>(net, 16 * a), box[a][0]);
    EXPECT_EQ(ReadAt<double>(net, 16 * a + 8), box[a][1]);
  }
  EXPECT_NEAR(box[0][1], 1.0, 1e-4);

  // The direct run's stores were needed for the comparison until here; they and the returned list
  // must both go before TearDown checks the memory.
  ResetResults(&run);
  DeleteCubeProcess(&run);
  EXPECT_EQ(ISOWEAVER_ENTRY(_FREE_DATA)(out), 0);
}

TEST_F(RunEntryTest, ThirdArgumentIsIgnored) {
  DataList* a = Run(nullptr);
  // Not the address of any object, so a run that read through it would most likely crash.
  DataList* b = Run(reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xDEADBEEF)));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const auto* na = static_cast<const TriangleNet*>(a->items[0].data);
  const auto* nb = static_cast<const TriangleNet*>(b->items[0].data);
  EXPECT_EQ(na->triangleCount, nb->triangleCount);
  // Compares the x coordinates as bytes, so even 0.0 against -0.0 would count as a difference.
  EXPECT_EQ(0, std::memcmp(na->coords[0], nb->coords[0], sizeof(double) * na->vertexCount));
  ISOWEAVER_ENTRY(_FREE_DATA)(a);
  ISOWEAVER_ENTRY(_FREE_DATA)(b);
}

struct FailureCase {
  const char* name;
  ImplicitFunction function;  // null: no input list at all
  std::int32_t method;
  const char* message;
};

class RunEntryFailures : public RunEntryTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RunEntryFailures, ShowOneExclamationBoxAndReturnNull) {
  const FailureCase& c = GetParam();
  params_.method = c.method;
  DataList* out = nullptr;
  // A null function stands for a call with no input list, not for an item whose data is null.
  if (c.function != nullptr) {
    item_.data = reinterpret_cast<void*>(c.function);
    out = Run();
  } else {
    out = ISOWEAVER_ENTRY(_MAIN_MODULE_FUNC)(&setup_, nullptr, nullptr);
  }
  EXPECT_EQ(out, nullptr);
  const auto boxes = TakeShownMessageBoxes();
  // Stops the test here if the count is wrong, since the next lines index the first box.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, c.message);
  EXPECT_EQ(boxes[0].style, 48u);
  EXPECT_EQ(params_.resultReady, 0) << "unchanged after a failed run";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunEntryFailures,
    ::testing::Values(
        FailureCase{"random search, no start", PositiveEverywhere, 0, "Start point not found."},
        FailureCase{"numeric method, no start", PositiveEverywhere, 1, "Start point not found."},
        FailureCase{"no input", nullptr, 1, "No data generated."},
        FailureCase{"method outside 0 ... 3", Sphere, 7, "No data generated."},
        FailureCase{"negative method", Sphere, -1, "No data generated."}),
    [](const ::testing::TestParamInfo<FailureCase>& param) {
      // GoogleTest takes only letters, digits and underscores in such names, and they must differ:
      // "method outside 0 ... 3" becomes "methodoutside03". The cast below keeps isalnum defined
      // for negative char values.
      std::string name;
      for (const char* p = param.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// ---- Blocks no run can serve --------------------------------------------------

std::atomic<long> g_evaluations{0};
double ISOWEAVER_CALL CountedSphere(double x, double y, double z) {
  // The counter is atomic because a run with several threads may call this from more than one at
  // once; relaxed order is enough, as the total is read only after the run has returned.
  g_evaluations.fetch_add(1, std::memory_order_relaxed);
  return Sphere(x, y, z);
}

// One way of spoiling a block.
struct RefusedBlock {
  std::string name;
  std::function<void(ParamBlock&)> spoil;
};

// Gives 6 bounds times 3 values plus 2 counts, 20 blocks in all. Each changes one field of a
// default block, so a refusal can only come from that field.
std::vector<RefusedBlock> RefusedBlocks() {
  std::vector<RefusedBlock> blocks;
  const std::pair<const char*, double ParamBlock::*> bounds[] = {
      {"xMin", &ParamBlock::xMin}, {"xMax", &ParamBlock::xMax}, {"yMin", &ParamBlock::yMin},
      {"yMax", &ParamBlock::yMax}, {"zMin", &ParamBlock::zMin}, {"zMax", &ParamBlock::zMax}};
  const std::pair<const char*, double> values[] = {
      {"+inf", std::numeric_limits<double>::infinity()},
      {"-inf", -std::numeric_limits<double>::infinity()},
      {"NaN", std::numeric_limits<double>::quiet_NaN()}};
  for (const auto& [field, member] : bounds) {
    for (const auto& [text, value] : values) {
      // The names from a structured binding are copied into new captures, since C++17 does not let
      // a lambda capture them directly; the copies also outlive the local tables.
      blocks.push_back({std::string(field) + " " + text,
                        [member = member, value = value](ParamBlock& p) { p.*member = value; }});
    }
  }
  // 10001 is the first count past the limit; 4294967295 is the largest 32-bit value and would pass
  // as -1 in a signed comparison.
  for (std::uint32_t count : {10001u, 4294967295u}) {
    blocks.push_back(
        {"cubeCount " + std::to_string(count), [count](ParamBlock& p) { p.cubeCount = count; }});
  }
  return blocks;
}

class RefusedRuns : public RunEntryTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(RefusedRuns, NoDataAtOnceWithoutAnEvaluationOrALeak) {
  item_.data = reinterpret_cast<void*>(&CountedSphere);
  for (const RefusedBlock& block : RefusedBlocks()) {
    SCOPED_TRACE(block.name);
    // Restores the defaults, or the field spoiled in the previous round would still be there and
    // hide whether this one is refused.
    SetDefaultParams(&params_);
    params_.runWithDialog = 0;
    params_.method = GetParam();
    params_.threads = 4;
    block.spoil(params_);
    g_evaluations = 0;
    EXPECT_EQ(Run(), nullptr);
    EXPECT_EQ(g_evaluations.load(), 0);
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No data generated.");
    EXPECT_EQ(boxes[0].style, 48u);
    EXPECT_EQ(params_.resultReady, 0);
    // The function is stored in the block even though the run is refused.
    EXPECT_EQ(params_.function, &CountedSphere);
    // Checked in each round, so the trace names the block that leaked.
    EXPECT_EQ(MemBytesInUse(), baseline_);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, RefusedRuns, ::testing::Values(0, 1, 2, 3));

TEST(CanServeRun, TheRangeEndsAtTenThousandCubesAndFiniteBounds) {
  ParamBlock p;
  SetDefaultParams(&p);
  EXPECT_TRUE(CanServeRun(p));
  p.cubeCount = 10000;
  EXPECT_TRUE(CanServeRun(p));
  p.cubeCount = 10001;
  EXPECT_FALSE(CanServeRun(p));
  SetDefaultParams(&p);
  // Only finiteness is asked of a bound, not its size or its order against the other one.
  p.xMin = std::numeric_limits<double>::max();  // large, inverted, but finite
  p.zMax = -std::numeric_limits<double>::max();
  EXPECT_TRUE(CanServeRun(p));
  for (const RefusedBlock& block : RefusedBlocks()) {
    SCOPED_TRACE(block.name);
    SetDefaultParams(&p);
    block.spoil(p);
    EXPECT_FALSE(CanServeRun(p));
  }
}

// An inverted area is not refused: the continuation needs only the x extent's
// size and a start point, so methods 0 and 1 still mesh the sphere.
TEST_F(RunEntryTest, InvertedAreaStillGivesTheContinuationsMesh) {
  for (std::int32_t method : {0, 1}) {
    SCOPED_TRACE(method);
    SetDefaultParams(&params_);
    params_.runWithDialog = 0;
    params_.method = method;
    // A coarse mesh is enough here, as the test asks only for more than 100 triangles and not for
    // an exact count.
    params_.cubeCount = 40;
    std::swap(params_.xMin, params_.xMax);
    std::swap(params_.yMin, params_.yMax);
    std::swap(params_.zMin, params_.zMax);
    DataList* out = Run();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(TakeShownMessageBoxes().empty());
    const auto* net = static_cast<const TriangleNet*>(out->items[0].data);
    EXPECT_GT(net->triangleCount, 100);
    EXPECT_EQ(params_.resultReady, 1);
    ISOWEAVER_ENTRY(_FREE_DATA)(out);
  }
}

TEST_F(RunEntryTest, NullSetupAndNullInputGiveNoData) {
  EXPECT_EQ(ISOWEAVER_ENTRY(_MAIN_MODULE_FUNC)(nullptr, nullptr, nullptr), nullptr);
  const auto boxes = TakeShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No data generated.");
  // The setup data exists this time but carries no parameter block, which must end in the same
  // box.
  SetupData empty{nullptr, 0};
  EXPECT_EQ(ISOWEAVER_ENTRY(_MAIN_MODULE_FUNC)(&empty, nullptr, nullptr), nullptr);
  EXPECT_EQ(TakeShownMessageBoxes().size(), 1u);
}

TEST_F(RunEntryTest, RunThatRunsOutOfMemoryReturnsNoData) {
  // The whole run at 640 cubes needs about 20 MB; these limits stop it at
  // several points (a limit of 0 would mean none).
  params_.cubeCount = 640;
  // The amounts are 1 byte and 5, 10 and 14 MB (5 << 20 is 5242880), each below what the run
  // needs, so allocation fails at different depths.
  for (std::size_t extra :
       {std::size_t{1}, std::size_t{5} << 20, std::size_t{10} << 20, std::size_t{14} << 20}) {
    SCOPED_TRACE(extra);
    SetMemLimitForTesting(baseline_ + extra);
    EXPECT_EQ(Run(), nullptr);
    // Lifted before the checks, so that they can allocate and an early stop leaves no limit
    // behind.
    SetMemLimitForTesting(0);
    const auto boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No data generated.");
    EXPECT_EQ(MemBytesInUse(), baseline_);
    EXPECT_EQ(params_.resultReady, 0);
  }
}

TEST_F(RunEntryTest, ReleaseEntryAcceptsPartialLists) {
  EXPECT_EQ(ISOWEAVER_ENTRY(_FREE_DATA)(nullptr), 0);
  // The lists come from the module's own allocator because the release entry frees them; memory
  // from elsewhere must not be passed to it.
  auto* list = static_cast<DataList*>(MemAlloc(sizeof(DataList)));
  list->count = 1;
  list->items = static_cast<DataItem*>(MemAllocZeroed(sizeof(DataItem)));
  EXPECT_EQ(ISOWEAVER_ENTRY(_FREE_DATA)(list), 0);  // an item without a net
  list = static_cast<DataList*>(MemAlloc(sizeof(DataList)));
  list->count = 0;
  list->items = nullptr;
  EXPECT_EQ(ISOWEAVER_ENTRY(_FREE_DATA)(list), 0);  // no item array
}

TEST(TriangleNetTest, OneTriangleNet) {
  CubeProcess cp;
  RunState run;
  run.cube = &cp;
  SurfaceVertex v[3] = {{0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1}, {0, 2, 0, 0, 0, 1}};
  // The corners are out of order on purpose for the check below: a swap of the second and third
  // arrays would show.
  SurfaceTriangle t[1] = {{0, 2, 1}};
  cp.vertices = v;
  cp.vertexCount = 3;
  // Far more than the three vertices present, so a copy sized by capacity instead of count would
  // read past the array.
  cp.vertexCapacity = 10000;
  cp.triangles = t;
  cp.triangleCount = 1;
  cp.triangleCapacity = 10000;
  TriangleNet net;
  // Filled with a nonzero pattern, so a field that BuildTriangleNet fails to write cannot pass the
  // zero checks by luck.
  std::memset(&net, 0xAB, sizeof net);
  ASSERT_EQ(BuildTriangleNet(&run, &net, 0), 0);
  EXPECT_EQ(net.xMin, 0.0);
  EXPECT_EQ(net.xMax, 1.0);
  EXPECT_EQ(net.yMin, 0.0);
  EXPECT_EQ(net.yMax, 2.0);
  EXPECT_EQ(net.zMin, 0.0);
  EXPECT_EQ(net.zMax, 0.0);
  EXPECT_EQ(net.vertexCount, 3);
  EXPECT_EQ(net.triangleCount, 1);
  // Each array holds one corner of all the triangles, so triangle 0 is read across the three
  // arrays at index 0.
  EXPECT_EQ((std::vector<int>{net.corners[0][0], net.corners[1][0], net.corners[2][0]}),
            (std::vector<int>{0, 2, 1}));
  EXPECT_EQ((std::vector<double>(net.coords[1], net.coords[1] + 3)),
            (std::vector<double>{0, 0, 2}));
  EXPECT_EQ((std::vector<double>(net.normals[2], net.normals[2] + 3)),
            (std::vector<double>{1, 1, 1}));
  for (std::uint8_t b : {net.spareA[0], net.spareB[3], net.spareC[1]}) EXPECT_EQ(b, 0);
  // Releases the arrays only; the net itself is a local variable.
  ReleaseTriangleNetArrays(&net);

  // Room for some of the nine arrays (156 bytes in all) only: nothing is left.
  const std::size_t before = MemBytesInUse();
  // Six arrays of 3 doubles take 6 * 24 = 144 bytes and three of one index 3 * 4 = 12. Even 150
  // falls 6 short, so some allocation fails after others have succeeded, and those must be undone.
  for (std::size_t room : {std::size_t{1}, std::size_t{30}, std::size_t{100}, std::size_t{150}}) {
    SCOPED_TRACE(room);
    SetMemLimitForTesting(before + room);
    EXPECT_EQ(BuildTriangleNet(&run, &net, 0), 1);
    SetMemLimitForTesting(0);
    EXPECT_EQ(MemBytesInUse(), before);
    for (int a = 0; a < 3; ++a) {  // packed fields: read as values
      const void* arrays[3] = {net.coords[a], net.normals[a], net.corners[a]};
      for (const void* array : arrays) EXPECT_EQ(array, nullptr);
    }
  }
  // The stores are local arrays and cp a local object, so they are unhooked before run and cp are
  // destroyed and nothing can try to free them.
  cp.vertices = nullptr;
  cp.triangles = nullptr;
  run.cube = nullptr;
}

}  // namespace
}  // namespace iw

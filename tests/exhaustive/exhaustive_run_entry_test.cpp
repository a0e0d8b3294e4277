// Method 2 through the run entry's direct run: the output net holds the mesh of
// the search, and runs that produce nothing report "No data generated.".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cubes/exhaustive_search.h"
#include "exhaustive_test_support.h"
#include "isoweaver.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "tests/support/direct_run.h"

namespace iw {
namespace {

using namespace testing_exhaustive;

// A direct run preset to the exhaustive method. The cube and thread counts go into params once the
// base is built and before Run(), and the tests read params again afterwards to see what the run
// wrote back.
struct EntryRun : testing_support::DirectRun {
  EntryRun(ImplicitFunction f, std::uint32_t cubeCount, std::int32_t threads)
      : DirectRun(f, ISOWEAVER_METHOD_EXHAUSTIVE) {
    params.cubeCount = cubeCount;
    params.threads = threads;
  }
};

TEST(ExhaustiveRunEntry, DirectRunReturnsTheMeshOfTheSearch) {
  RecordMessageBoxesForTesting(true);
  TestRun reference(&Sphere, 40, 1);
  StartExhaustiveSearch(&reference.run, nullptr, nullptr);
  ASSERT_GT(reference.triangleCount(), 0);
  // Measured while the reference search already holds its stores. They stay allocated until the
  // test ends, so the comparison at the end sees only what the entry runs and their outputs leave
  // behind.
  const std::size_t before = MemBytesInUse();

  for (std::int32_t threads : {1, 5}) {
    SCOPED_TRACE(threads);
    EntryRun entry(&Sphere, 40, threads);
    DataList* output = entry.Run();
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(output->count, 1);
    EXPECT_EQ(output->items[0].typeCode, ISOWEAVER_TYPE_TRIANGLE_NET);
    const auto* net = static_cast<const TriangleNet*>(output->items[0].data);
    EXPECT_EQ(net->vertexCount, reference.vertexCount());
    EXPECT_EQ(net->triangleCount, reference.triangleCount());
    // The net's vertices are the search's vertex set.
    std::vector<std::array<double, 3>> got, want;
    // The net keeps one array per axis and the search one record per vertex, so both are brought
    // to x, y, z triples first.
    for (std::int32_t v = 0; v < net->vertexCount; ++v)
      got.push_back({net->coords[0][v], net->coords[1][v], net->coords[2][v]});
    for (std::int32_t v = 0; v < reference.vertexCount(); ++v) {
      const SurfaceVertex& s = reference.run.cube->vertices[v];
      want.push_back({s.x, s.y, s.z});
    }
    // Sorting removes the numbering, which may differ with five threads. The comparison has no
    // tolerance, and a position stored twice on one side only would fail it.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(entry.params.resultReady, 1);
    EXPECT_EQ(entry.params.threads, threads);
    // The output outlives the run and must be freed in each pass, or the final memory check fails.
    ISOWEAVER_ENTRY(_FREE_DATA)(output);
  }
  EXPECT_TRUE(TakeShownMessageBoxes().empty());
  RecordMessageBoxesForTesting(false);
  EXPECT_EQ(FinishedWorkerCount(), 0u);
  EXPECT_EQ(MemBytesInUse(), before);
}

TEST(ExhaustiveRunEntry, RunsWithoutAResultReportNoData) {
  struct NoDataCase {
    const char* name;
    ImplicitFunction function;
    std::uint32_t cubeCount;
    std::int32_t threads;
    // The count expected in params after the run. It equals the given one in every case, even for
    // two cubes, where lowering it to cubeCount - 2 would give 0.
    std::int32_t threadsAfter;
  } cases[] = {
      {"no crossing", &Positive, 40, 3, 3},
      {"no thread", &Sphere, 40, 0, 0},
      {"negative thread count", &Sphere, 40, -2, -2},
      {"two cubes", &Sphere, 2, 1, 1},
      {"no cube", &Sphere, 0, 4, 4},
      {"corner table beyond the address space", &Sphere, 10000, 4, 4},
  };
  RecordMessageBoxesForTesting(true);
  const std::size_t before = MemBytesInUse();
  for (const NoDataCase& c : cases) {
    SCOPED_TRACE(c.name);
    EntryRun entry(c.function, c.cubeCount, c.threads);
    EXPECT_EQ(entry.Run(), nullptr);
    // Taken in every pass, so that the expected single box belongs to this case alone.
    const std::vector<ShownMessageBox> boxes = TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No data generated.");
    EXPECT_EQ(boxes[0].style, kMessageBoxExclamation);
    EXPECT_EQ(entry.params.resultReady, 0);
    EXPECT_EQ(entry.params.threads, c.threadsAfter);
    EXPECT_EQ(FinishedWorkerCount(), 0u);
    // Checked while entry is still in scope: a failed run must have released its memory by itself,
    // without help from the destructor.
    EXPECT_EQ(MemBytesInUse(), before);
  }
  RecordMessageBoxesForTesting(false);
}

TEST(ExhaustiveRunEntry, LowersTheThreadCountOfTheSetupData) {
  RecordMessageBoxesForTesting(true);
  EntryRun entry(&Sphere, 10, 20);
  DataList* output = entry.Run();
  ASSERT_NE(output, nullptr);
  // Ten cubes leave the x indices 1 to 8 to scan, so 20 requested threads become 10 - 2 = 8,
  // written into the caller's own block.
  EXPECT_EQ(entry.params.threads, 8);
  ISOWEAVER_ENTRY(_FREE_DATA)(output);
  RecordMessageBoxesForTesting(false);
}

}  // namespace
}  // namespace iw

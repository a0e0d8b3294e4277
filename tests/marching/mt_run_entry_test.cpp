// Method 3 through the run entry's direct run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isoweaver.h"
#include "marching/mt_release.h"
#include "marching/mt_worker.h"
#include "module/params.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "tests/marching/mt_test_functions.h"
#include "tests/support/direct_run.h"

namespace iw {
namespace {

// Drives method 3 through the direct run and judges the outcome against a synchronous
// StartMarchingTriangles run on the same parameters. The first test compares the two results
// element by element; the second follows a run that fails and must leave one message box and no
// output. Both compare the bytes in use before and after, so what is allocated in between has to
// be released before the last check.
struct EntryRun : testing_support::DirectRun {
  explicit EntryRun(ImplicitFunction f) : DirectRun(f, ISOWEAVER_METHOD_MARCHING_TRIANGLES) {}
};

TEST(MtRunEntry, DirectRunReturnsTheMeshOfTheMethod) {
  RecordMessageBoxesForTesting(true);
  const std::size_t before = MemBytesInUse();
  EntryRun entry(testing::Sphere);
  // Copied before entry.Run, which leaves its mark in entry.params (resultReady), so the reference
  // works from the values as they were set up.
  ParamBlock params = entry.params;
  params.function = testing::Sphere;
  RunState reference{&params, nullptr, nullptr};
  ASSERT_EQ(StartMarchingTriangles(&reference, nullptr, nullptr), 0);
  const MtMesh& mesh = *reference.mesh;

  DataList* output = entry.Run();
  ASSERT_NE(output, nullptr);
  ASSERT_EQ(output->count, 1);
  EXPECT_EQ(output->items[0].typeCode, ISOWEAVER_TYPE_TRIANGLE_NET);
  const auto* net = static_cast<const TriangleNet*>(output->items[0].data);
  ASSERT_EQ(net->vertexCount, mesh.vertexCount);
  ASSERT_EQ(net->triangleCount, mesh.triangleCount);
  EXPECT_EQ(net->vertexCapacity, mesh.vertexCapacity);
  EXPECT_EQ(net->triangleCapacity, mesh.triangleCapacity);
  for (std::int32_t v = 0; v < mesh.vertexCount; ++v) {
    for (int k = 0; k < 3; ++k) {
      // Exact equality is right here, since both runs take the same steps on the same numbers;
      // only the layout differs, one array per axis against one record per vertex.
      ASSERT_EQ(net->coords[k][v], mesh.vertices[v].position[k]);
      ASSERT_EQ(net->normals[k][v], mesh.vertices[v].normal[k]);
    }
  }
  for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
    ASSERT_EQ(net->corners[0][t], mesh.triangles[t].a);
    ASSERT_EQ(net->corners[1][t], mesh.triangles[t].b);
    ASSERT_EQ(net->corners[2][t], mesh.triangles[t].c);
  }
  EXPECT_EQ(entry.params.resultReady, 1);
  ISOWEAVER_ENTRY(_FREE_DATA)(output);
  DeleteMtMesh(reference.mesh);
  EXPECT_TRUE(TakeShownMessageBoxes().empty());
  RecordMessageBoxesForTesting(false);
  EXPECT_EQ(MemBytesInUse(), before);
}

TEST(MtRunEntry, ConstantFunctionFindsNoStartPoint) {
  RecordMessageBoxesForTesting(true);
  // Discards boxes left from earlier, so the single one counted below belongs to this run.
  TakeShownMessageBoxes();
  const std::size_t before = MemBytesInUse();
  EntryRun entry(testing::Constant);
  EXPECT_EQ(entry.Run(), nullptr);
  const std::vector<ShownMessageBox> shown = TakeShownMessageBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Start point not found.");
  EXPECT_EQ(shown[0].style, kMessageBoxExclamation);
  EXPECT_EQ(entry.params.resultReady, 0);
  RecordMessageBoxesForTesting(false);
  EXPECT_EQ(MemBytesInUse(), before);
}

}  // namespace
}  // namespace iw

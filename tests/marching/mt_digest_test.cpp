// Method 3's meshes that are valid closed manifolds stay byte for byte the same:
// digests of the vertex and triangle stores, recorded per build (the two run-time
// libraries round sin, cos and asin differently, so the meshes differ in the last
// bits and, through the growth decisions, in their counts).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "marching/mt_picker.h"
#include "tests/marching/mt_mesh_support.h"
#include "tests/support/test_surfaces.h"

namespace iw {
namespace {

using testing_support::kClosedSurfaces;

struct PinnedMesh {
  int surface;  // index into kClosedSurfaces
  std::uint32_t cubes;
  std::int32_t vertices, triangles;
  std::uint64_t digest;
};

#if defined(IW_TEST_MINGW_RUNTIME)
constexpr PinnedMesh kPinned[] = {
    {0, 80, 1684, 3364, 0xd35525bd1f21854bull},    {0, 320, 26088, 52172, 0x1d7cc0c05b33fcecull},
    {1, 160, 30873, 61746, 0x17b657cd4fb4bd64ull}, {2, 80, 2940, 5884, 0x9c09dda8edffcdc6ull},
    {2, 160, 11773, 23550, 0xca9620af3a9b0287ull}, {3, 80, 3984, 7964, 0xddc8ff24a25cebe7ull},
    {3, 160, 15709, 31414, 0x3296f0af39bcad90ull}, {3, 320, 62796, 125588, 0x2b88b8f58a1343d7ull},
    {4, 80, 2402, 4800, 0x4fb8c9e818f4ceedull},    {4, 160, 9457, 18910, 0xc5d9edb3df144d33ull},
    {4, 320, 37627, 75250, 0x858be2b2153bef1cull},
};
#else
constexpr PinnedMesh kPinned[] = {
    {0, 80, 1684, 3364, 0x681ecd7ba0d6ed8bull},     {0, 320, 26097, 52190, 0xfdddbfd480326d20ull},
    {1, 160, 30873, 61746, 0xcfaedb2b280e2757ull},  {1, 320, 123223, 246446, 0x338e0f9917040cd1ull},
    {2, 80, 2940, 5884, 0x3abd0264579e3495ull},     {2, 160, 11773, 23550, 0xfc63da292a72299cull},
    {3, 80, 3984, 7964, 0xb87c22afcd5a3ce5ull},     {3, 160, 15709, 31414, 0x64f515db1525a1cfull},
    {3, 320, 62835, 125666, 0x85ce100a450399d1ull}, {4, 80, 2402, 4800, 0xe67174740a5a6c12ull},
    {4, 160, 9457, 18910, 0x0eec152047ffe5bcull},   {4, 320, 37587, 75170, 0x992743550d23a3d0ull},
};
#endif

class MtDigest : public ::testing::TestWithParam<PinnedMesh> {};

TEST_P(MtDigest, ValidMeshKeepsItsStoresByteForByte) {
  const PinnedMesh& pinned = GetParam();
  const auto& surface = kClosedSurfaces[pinned.surface];
  testing::Method3Run run(surface.function, pinned.cubes);
  ASSERT_NE(run.mesh(), nullptr);
  const MtMesh& mesh = *run.mesh();
  const auto check = testing::CheckMtMesh(mesh);
  EXPECT_TRUE(check.ValidClosed(surface.eulerOfOnePart)) << check;
  EXPECT_EQ(mesh.vertexCount, pinned.vertices);
  EXPECT_EQ(mesh.triangleCount, pinned.triangles);
  EXPECT_EQ(testing::DigestOf(mesh), pinned.digest) << std::hex << "0x" << testing::DigestOf(mesh);
}

std::string PinnedName(const ::testing::TestParamInfo<PinnedMesh>& info) {
  return std::string(kClosedSurfaces[info.param.surface].name) + "_" +
         std::to_string(info.param.cubes);
}

INSTANTIATE_TEST_SUITE_P(Method3, MtDigest, ::testing::ValuesIn(kPinned), PinnedName);

// The ordered picker chooses on every step of whole runs the node that a walk
// over the whole front chooses.
class MtPickerCheck : public ::testing::TestWithParam<std::tuple<int, std::uint32_t>> {};

TEST_P(MtPickerCheck, OrderedChoiceEqualsTheWalkOnEveryStep) {
  const auto& surface = testing_support::kClosedSurfaces[std::get<0>(GetParam())];
  SetPickerCheckForTesting(true);
  testing::Method3Run run(surface.function, std::get<1>(GetParam()));
  const long checks = PickerChecksForTesting(), mismatches = PickerMismatchesForTesting();
  SetPickerCheckForTesting(false);
  ASSERT_NE(run.mesh(), nullptr);
  EXPECT_GT(checks, run.mesh()->triangleCount / 3);
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(SphereTorusTube, MtPickerCheck,
                         ::testing::Combine(::testing::Values(0, 1, 2),
                                            ::testing::Values(80u, 160u, 320u)));

}  // namespace
}  // namespace iw

// The runtime's random generator and the tick count.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/platform.h"

namespace iw {
namespace {

// The Windows runtime's rand() after srand(1), and at the start of each thread.
const std::vector<int> kSeedOne = {41,    18467, 6334,  26500, 19169,
                                   15724, 11478, 29358, 26962, 24464};

std::vector<int> Draw(std::size_t n) {
  std::vector<int> values;
  for (std::size_t i = 0; i < n; ++i) values.push_back(Rand());
  return values;
}

TEST(Rand, SeedOneGivesTheRuntimesSequence) {
  Srand(1);
  EXPECT_EQ(Draw(kSeedOne.size()), kSeedOne);
}

TEST(Rand, ANewThreadStartsAtSeedOne) {
  Srand(777);
  Rand();
  std::vector<int> on_thread;
  std::thread t([&] { on_thread = Draw(kSeedOne.size()); });
  t.join();
  EXPECT_EQ(on_thread, kSeedOne);
}

TEST(Rand, ReseedingRepeatsAndValuesHaveFifteenBits) {
  Srand(0x12345678u);
  const std::vector<int> first = Draw(1000);
  Srand(0x12345678u);
  EXPECT_EQ(Draw(1000), first);
  for (int v : first) {
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
  }
  // Seed 42 as the runtime gives it.
  Srand(42);
  EXPECT_EQ(Draw(3), (std::vector<int>{175, 400, 17869}));
}

TEST(TickCount, FixedValueHoldsUntilReleased) {
  FixTickCountForTesting(4000000000u);
  EXPECT_EQ(TickCount(), 4000000000u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(TickCount(), 4000000000u);
  ReleaseTickCountForTesting();
  const std::uint32_t a = TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::uint32_t b = TickCount();
  EXPECT_GE(b - a, 20u);  // milliseconds, measured across a wrap too
  EXPECT_LT(b - a, 5000u);
}

}  // namespace
}  // namespace iw

// The counting allocator of the stores and its test limit.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace iw {
namespace {

TEST(Memory, CountsBytesInUseAndHonoursTheLimit) {
  const std::size_t base = MemBytesInUse();
  void* a = MemAlloc(1000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(MemBytesInUse(), base + 1000);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % alignof(double), 0u);
  std::memset(a, 0xab, 1000);

  SetMemLimitForTesting(base + 1500);
  EXPECT_EQ(MemAlloc(600), nullptr);
  EXPECT_EQ(MemBytesInUse(), base + 1000) << "a refused block counts nothing";
  void* b = MemAllocZeroed(500);
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(static_cast<unsigned char*>(b)[i], 0);
  SetMemLimitForTesting(0);

  MemFree(a);
  MemFree(b);
  MemFree(nullptr);
  EXPECT_EQ(MemBytesInUse(), base);
}

TEST(Memory, AHugeRequestIsNullNotACrash) {
  EXPECT_EQ(MemAlloc(static_cast<std::size_t>(-1)), nullptr);
  EXPECT_EQ(MemAllocZeroed(static_cast<std::size_t>(-1) - 4), nullptr);
}

}  // namespace
}  // namespace iw

#include "cubes/open_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/memory.h"

namespace iw {
namespace {

struct KeyValue {
  std::uint64_t key;
  std::int32_t value;
  bool SameKey(const KeyValue& o) const { return key == o.key; }
  std::uint64_t Hash() const { return MixBits(key); }
};

// A table whose first chunk is lent fills it before it allocates, keeps every
// entry across the chunk boundary and the growth of its slots, and frees only
// what it allocated (the lent chunk is not a block of the allocator: freeing
// it would fail under the sanitizers and throw the count off).
TEST(OpenTable, LentFirstChunkIsFilledFirstAndNeverFreed) {
  const std::size_t baseline = MemBytesInUse();
  std::vector<KeyValue> lent(kOpenTableChunk);
  OpenTable<KeyValue> table;
  ASSERT_TRUE(InitOpenTable(&table, 16, lent.data()));
  const std::uint32_t count = kOpenTableChunk + 100;
  for (std::uint32_t n = 0; n < count; ++n) {
    bool added = false;
    KeyValue* entry = FindOrAddOpenTable(&table, KeyValue{n * 7919ull, 0}, &added);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(added);
    entry->value = static_cast<std::int32_t>(n);
  }
  EXPECT_EQ(&OpenTableEntry(&table, 0), lent.data());
  EXPECT_EQ(&OpenTableEntry(&table, kOpenTableChunk - 1), &lent.back());
  EXPECT_EQ(table.chunkCount, 2u);
  for (std::uint32_t n = 0; n < count; ++n) {
    const KeyValue* found = FindOpenTable(&table, KeyValue{n * 7919ull, 0});
    ASSERT_NE(found, nullptr) << n;
    EXPECT_EQ(found->value, static_cast<std::int32_t>(n));
  }
  EXPECT_EQ(FindOpenTable(&table, KeyValue{3, 0}), nullptr);
  ReleaseOpenTable(&table);
  EXPECT_EQ(MemBytesInUse(), baseline);
}

}  // namespace
}  // namespace iw

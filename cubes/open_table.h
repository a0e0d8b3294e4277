// An open-addressing hash table of fixed-size entries on their full keys, with
// linear probing, growing by doubling before it is 70 % full. Lookups cost the
// same at every grid size. Entries are plain records that are all zero when a
// slot is empty; an entry type provides
//   bool Used() const;                          // the slot holds an entry
//   bool SameKey(const Entry& other) const;
//   std::uint64_t Hash() const;                 // of the key alone; the low bits
//                                               // pick the first slot
// Every block comes from MemAlloc, so a table that cannot grow reports it
// instead of aborting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/memory.h"

namespace iw {

// Spreads a 64-bit mix of a key over all bits (the finalizer of SplitMix64).
inline std::uint64_t MixBits(std::uint64_t h) {
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 31;
  return h;
}

// The hash of a grid point (i, j, k), shifted left by extraBits: every bit of
// every index enters. The four points (i, j), (i + 1, j), (i, j + 1),
// (i + 1, j + 1) of one 2 x 2 column cell at the same k keep neighbouring slots
// (the two low bits above extraBits), so the lookups of a cube and its
// neighbours touch fewer cache lines; the cell itself is hashed.
inline std::uint64_t HashGridPoint(std::int32_t i, std::int32_t j, std::int32_t k,
                                   int extraBits = 0) {
  const std::uint64_t a = static_cast<std::uint32_t>(i >> 1);
  const std::uint64_t b = static_cast<std::uint32_t>(j >> 1);
  const std::uint64_t c = static_cast<std::uint32_t>(k);
  const std::uint64_t block = MixBits((a << 32 | b) ^ (c * 0x9e3779b97f4a7c15ull));
  const std::uint64_t inBlock = static_cast<std::uint64_t>(((i & 1) << 1) | (j & 1));
  return (block << (2 + extraBits)) | (inBlock << extraBits);
}

template <class Entry>
struct OpenTable {
  Entry* slots = nullptr;
  std::uint32_t capacity = 0;  // a power of two
  std::uint32_t count = 0;
};

// Allocates capacity (a power of two) empty slots. False when memory runs out.
template <class Entry>
bool InitOpenTable(OpenTable<Entry>* table, std::uint32_t capacity) {
  table->slots = static_cast<Entry*>(MemAllocZeroed(sizeof(Entry) * capacity));
  table->capacity = table->slots != nullptr ? capacity : 0;
  table->count = 0;
  return table->slots != nullptr;
}

template <class Entry>
void ReleaseOpenTable(OpenTable<Entry>* table) {
  MemFree(table->slots);
  table->slots = nullptr;
  table->capacity = 0;
  table->count = 0;
}

// Empties every slot and keeps the room.
template <class Entry>
void ClearOpenTable(OpenTable<Entry>* table) {
  if (table->count == 0) return;
  std::memset(static_cast<void*>(table->slots), 0, sizeof(Entry) * table->capacity);
  table->count = 0;
}

// The slot that holds key's entry, or the empty slot where it would go.
template <class Entry>
Entry* ProbeOpenTable(const OpenTable<Entry>* table, const Entry& key) {
  const std::uint32_t mask = table->capacity - 1;
  std::uint32_t at = static_cast<std::uint32_t>(key.Hash()) & mask;
  for (;;) {
    Entry* slot = &table->slots[at];
    if (!slot->Used() || slot->SameKey(key)) return slot;
    at = (at + 1) & mask;
  }
}

// Doubles the room, keeping every entry. False when memory runs out (the table
// is then unchanged).
template <class Entry>
bool GrowOpenTable(OpenTable<Entry>* table) {
  if (table->capacity > 0x40000000u) return false;
  OpenTable<Entry> bigger;
  if (!InitOpenTable(&bigger, table->capacity * 2)) return false;
  for (std::uint32_t n = 0; n < table->capacity; ++n) {
    const Entry& e = table->slots[n];
    if (e.Used()) *ProbeOpenTable(&bigger, e) = e;
  }
  bigger.count = table->count;
  ReleaseOpenTable(table);
  *table = bigger;
  return true;
}

// The slot for key: its entry when present (*added false); otherwise a new
// entry, a copy of key, is inserted (*added true). Null when the table had to
// grow and could not.
template <class Entry>
Entry* FindOrAddOpenTable(OpenTable<Entry>* table, const Entry& key, bool* added) {
  Entry* slot = ProbeOpenTable(table, key);
  *added = false;
  if (slot->Used()) return slot;
  if ((static_cast<std::uint64_t>(table->count) + 1) * 10 > static_cast<std::uint64_t>(table->capacity) * 7) {
    if (!GrowOpenTable(table)) return nullptr;
    slot = ProbeOpenTable(table, key);
  }
  *slot = key;
  ++table->count;
  *added = true;
  return slot;
}

}  // namespace iw

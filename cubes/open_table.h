// A hash table of fixed-size entries on their full keys: the entries lie densely
// in chunks in the order they were added, and an open-addressing array of
// 32-bit slots (linear probing, at most half full, doubling) leads to them.
// Lookups cost the same at every grid size; the room beyond the entries is 8
// bytes per entry at most, and growing moves only the slots. An entry type
// provides
//   bool SameKey(const Entry& other) const;
//   std::uint64_t Hash() const;   // of the key alone; the low bits pick the slot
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

// A hash of three grid indices (of a brick or a region), spread over all bits.
inline std::uint32_t HashGridIndices(std::int32_t i, std::int32_t j, std::int32_t k) {
  const std::uint64_t a = static_cast<std::uint32_t>(i);
  const std::uint64_t b = static_cast<std::uint32_t>(j);
  const std::uint64_t c = static_cast<std::uint32_t>(k);
  return static_cast<std::uint32_t>(MixBits((a << 32 | b) ^ (c * 0x9e3779b97f4a7c15ull)));
}

// Entries per chunk.
inline constexpr std::uint32_t kOpenTableChunk = 1u << 13;

template <class Entry>
struct OpenTable {
  std::uint32_t* slots = nullptr;  // 0 empty, else the entry's index + 1
  std::uint32_t capacity = 0;      // slots, a power of two
  std::uint32_t count = 0;         // entries
  Entry** chunks = nullptr;
  std::uint32_t chunkCount = 0;     // chunks allocated
  std::uint32_t chunkCapacity = 0;  // room in chunks
  // The first chunk when its owner lends one (kOpenTableChunk entries of a
  // block of its own); never freed by the table.
  Entry* lent = nullptr;
};

template <class Entry>
Entry& OpenTableEntry(const OpenTable<Entry>* table, std::uint32_t index) {
  return table->chunks[index / kOpenTableChunk][index % kOpenTableChunk];
}

// Allocates capacity (a power of two) empty slots; the first chunk is lent
// when given. False when memory runs out.
template <class Entry>
bool InitOpenTable(OpenTable<Entry>* table, std::uint32_t capacity, Entry* lent = nullptr) {
  *table = OpenTable<Entry>();
  table->lent = lent;
  table->slots = static_cast<std::uint32_t*>(MemAllocZeroed(sizeof(std::uint32_t) * capacity));
  table->capacity = table->slots != nullptr ? capacity : 0;
  return table->slots != nullptr;
}

template <class Entry>
void ReleaseOpenTable(OpenTable<Entry>* table) {
  for (std::uint32_t c = 0; c < table->chunkCount; ++c)
    if (table->chunks[c] != table->lent) MemFree(table->chunks[c]);
  MemFree(table->chunks);
  MemFree(table->slots);
  *table = OpenTable<Entry>();
}

// Empties the table and keeps its room.
template <class Entry>
void ClearOpenTable(OpenTable<Entry>* table) {
  if (table->count == 0) return;
  std::memset(table->slots, 0, sizeof(std::uint32_t) * table->capacity);
  table->count = 0;
}

// The slot that leads to key's entry, or the empty slot where it would go.
template <class Entry>
std::uint32_t* ProbeOpenTable(const OpenTable<Entry>* table, const Entry& key) {
  const std::uint32_t mask = table->capacity - 1;
  std::uint32_t at = static_cast<std::uint32_t>(key.Hash()) & mask;
  for (;;) {
    std::uint32_t* slot = &table->slots[at];
    if (*slot == 0 || OpenTableEntry(table, *slot - 1).SameKey(key)) return slot;
    at = (at + 1) & mask;
  }
}

// key's entry; null when there is none.
template <class Entry>
Entry* FindOpenTable(const OpenTable<Entry>* table, const Entry& key) {
  const std::uint32_t* slot = ProbeOpenTable(table, key);
  return *slot == 0 ? nullptr : &OpenTableEntry(table, *slot - 1);
}

// Replaces the slots by twice as many empty ones. False when memory runs out
// (the slots are then unchanged).
inline bool DoubleSlots(std::uint32_t** slots, std::uint32_t* capacity) {
  if (*capacity > 0x40000000u) return false;
  auto* bigger = static_cast<std::uint32_t*>(MemAllocZeroed(sizeof(std::uint32_t) * *capacity * 2));
  if (bigger == nullptr) return false;
  MemFree(*slots);
  *slots = bigger;
  *capacity *= 2;
  return true;
}

// Adds a chunk of chunkEntries records to a list of chunks (count, capacity and
// an array of pointers that doubles from 16): given, or allocated, zero-filled
// when zeroed. False when memory runs out.
template <class Record>
bool AddChunk(Record*** chunks, std::uint32_t* count, std::uint32_t* capacity,
              std::uint32_t chunkEntries, bool zeroed = false, Record* given = nullptr) {
  if (*count == *capacity) {
    const std::uint32_t more = *capacity == 0 ? 16 : *capacity * 2;
    auto* grown = static_cast<Record**>(MemAlloc(sizeof(Record*) * more));
    if (grown == nullptr) return false;
    for (std::uint32_t c = 0; c < *count; ++c) grown[c] = (*chunks)[c];
    MemFree(*chunks);
    *chunks = grown;
    *capacity = more;
  }
  const std::size_t bytes = sizeof(Record) * chunkEntries;
  Record* chunk = given;
  if (chunk == nullptr)
    chunk = static_cast<Record*>(zeroed ? MemAllocZeroed(bytes) : MemAlloc(bytes));
  if (chunk == nullptr) return false;
  (*chunks)[(*count)++] = chunk;
  return true;
}

// Doubles the slots, keeping every entry. False when memory runs out (the table
// is then unchanged).
template <class Entry>
bool GrowOpenTable(OpenTable<Entry>* table) {
  if (!DoubleSlots(&table->slots, &table->capacity)) return false;
  for (std::uint32_t n = 0; n < table->count; ++n)
    *ProbeOpenTable(table, OpenTableEntry(table, n)) = n + 1;
  return true;
}

// Room for one more entry in the chunks. False when memory runs out.
template <class Entry>
bool ReserveOpenTableEntry(OpenTable<Entry>* table) {
  if (table->count < table->chunkCount * kOpenTableChunk) return true;
  return AddChunk(&table->chunks, &table->chunkCount, &table->chunkCapacity, kOpenTableChunk, false,
                  table->chunkCount == 0 ? table->lent : nullptr);
}

// key's entry when present (*added false); otherwise a new entry, a copy of key,
// is added (*added true). Null when the table had to grow and could not.
template <class Entry>
Entry* FindOrAddOpenTable(OpenTable<Entry>* table, const Entry& key, bool* added) {
  std::uint32_t* slot = ProbeOpenTable(table, key);
  *added = false;
  if (*slot != 0) return &OpenTableEntry(table, *slot - 1);
  if (table->count >= 0xFFFFFFFEu || !ReserveOpenTableEntry(table)) return nullptr;
  if ((static_cast<std::uint64_t>(table->count) + 1) * 2 > table->capacity) {
    if (!GrowOpenTable(table)) return nullptr;
    slot = ProbeOpenTable(table, key);
  }
  const std::uint32_t index = table->count++;
  Entry& entry = OpenTableEntry(table, index);
  entry = key;
  *slot = index + 1;
  *added = true;
  return &entry;
}

}  // namespace iw

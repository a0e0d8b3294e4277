/*
 * Serves requests by moving a cursor through 256 KiB blocks that are chained newest first. Single
 * pieces are not given back; DeleteRunArena walks the chain and frees whole blocks. A new arena
 * owns no block, and its count of 0 free bytes makes the first nonzero request fetch one.
 */
#include "cubes/run_arena.h"

#include <new>

#include "platform/memory.h"

namespace iw {

struct ArenaBlock {
  ArenaBlock* next;
  std::size_t pad;  // keeps the payload 16-byte aligned
};

namespace {
constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
constexpr std::size_t kAlign = 8;
}  // namespace

RunArena* NewRunArena() {
  void* raw = MemAlloc(sizeof(RunArena));
  if (raw == nullptr) return nullptr;
  return new (raw) RunArena();
}

void DeleteRunArena(RunArena* arena) {
  if (arena == nullptr) return;
  ArenaBlock* block = arena->blocks;
  while (block != nullptr) {
    // The link lies inside the block, so it must be read before the block is freed.
    ArenaBlock* next = block->next;
    MemFree(block);
    block = next;
  }
  MemFree(arena);
}

void* ArenaAllocate(RunArena* arena, std::size_t bytes) {
  // Rounds up to a multiple of 8 so the cursor stays aligned: 13 bytes take 16.
  bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
  if (bytes > arena->left) {
    // A request must fit in one block after its header; a larger one gets null. When a new block
    // is fetched, the rest of the previous one stays unused.
    if (bytes > kBlockBytes - sizeof(ArenaBlock)) return nullptr;
    auto* block = static_cast<ArenaBlock*>(MemAlloc(kBlockBytes));
    if (block == nullptr) return nullptr;
    block->next = arena->blocks;
    arena->blocks = block;
    arena->cursor = reinterpret_cast<char*>(block) + sizeof(ArenaBlock);
    arena->left = kBlockBytes - sizeof(ArenaBlock);
  }
  void* result = arena->cursor;
  arena->cursor += bytes;
  arena->left -= bytes;
  return result;
}

CornerRecord* ArenaNewCorner(RunArena* arena) {
  return static_cast<CornerRecord*>(ArenaAllocate(arena, sizeof(CornerRecord)));
}

}  // namespace iw

// Run-owned memory of the cube process: a bump allocator over large blocks from
// MemAlloc for the corner records of MakeCornerRecord and the grid bricks' edge
// lists, released all at once with the search tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cubes/cube_process.h"

namespace iw {

struct ArenaBlock;

struct RunArena {
  ArenaBlock* blocks = nullptr;  // newest first
  char* cursor = nullptr;        // next free byte of the newest block
  std::size_t left = 0;          // free bytes at cursor
};

// A new, empty arena; null when memory runs out.
RunArena* NewRunArena();

// Releases every block of the arena and the arena itself (null accepted).
void DeleteRunArena(RunArena* arena);

// bytes of memory aligned for doubles and pointers; null when memory runs out.
void* ArenaAllocate(RunArena* arena, std::size_t bytes);

// A corner record; null when memory runs out.
CornerRecord* ArenaNewCorner(RunArena* arena);

}  // namespace iw

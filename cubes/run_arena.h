// Run-owned memory of the cube continuation: a bump allocator over large blocks
// from MemAlloc, released all at once at the end of the run, with free lists
// that recycle cube records taken off the stack and corner records no cube uses.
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
  CubeRecord* freeCubes = nullptr;
  void* freeCorners = nullptr;  // corner records given back, linked through their first bytes
};

// A new, empty arena; null when memory runs out.
RunArena* NewRunArena();

// Releases every block of the arena and the arena itself (null accepted).
void DeleteRunArena(RunArena* arena);

// bytes of memory aligned for doubles and pointers; null when memory runs out.
void* ArenaAllocate(RunArena* arena, std::size_t bytes);

// A cube record (reused from the free list when possible); null when memory runs out.
CubeRecord* ArenaNewCube(RunArena* arena);

// Gives a cube record back for reuse.
inline void ArenaFreeCube(RunArena* arena, CubeRecord* cube) {
  cube->next = arena->freeCubes;
  arena->freeCubes = cube;
}

// A corner record (reused when possible); null when memory runs out.
CornerRecord* ArenaNewCorner(RunArena* arena);

// Gives a corner record back for reuse.
inline void ArenaFreeCorner(RunArena* arena, CornerRecord* corner) {
  *reinterpret_cast<void**>(corner) = arena->freeCorners;
  arena->freeCorners = corner;
}

}  // namespace iw

// What the mesh export writers share: the checked, buffered output file and the
// little-endian packing of the binary formats.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "analysis/save_status.h"
#include "surface/mesh_view.h"

namespace iw {

// One export file, written in binary mode through a 64 KiB buffer. Open checks
// the mesh first: a triangle that names no vertex of the view writes nothing.
// After a failed write every later Write does nothing; Finish reports done only
// when every write, the flush and the close succeeded (errno then tells why not).
class ExportFile {
 public:
  ExportFile() = default;
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;
  ~ExportFile();

  // False (errno set) when the mesh has an invalid triangle or path cannot be opened.
  bool Open(const char* path, const MeshView& mesh);
  bool Write(const void* data, std::size_t size);
  bool Print(const char* format, ...);
  bool ok() const { return ok_; }
  // Flushes and closes; kSaveDone or kSaveFailed.
  std::int32_t Finish();

 private:
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  bool ok_ = false;
};

// The triangle's indices in the order they are written: as stored, or (a, c, b)
// when reverseWinding is set.
inline void WrittenOrder(const MeshTriangle& tri, bool reverseWinding, std::int32_t order[3]) {
  order[0] = tri.a;
  order[1] = reverseWinding ? tri.c : tri.b;
  order[2] = reverseWinding ? tri.b : tri.c;
}

// Little-endian packing; each returns the byte after what it wrote.
unsigned char* PutUint32(unsigned char* at, std::uint32_t value);
unsigned char* PutFloat(unsigned char* at, double value);  // as a 32-bit float

}  // namespace iw

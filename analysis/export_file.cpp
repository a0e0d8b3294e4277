/*
 * Provides the checked output stream and byte packing that the mesh writers build on. Open
 * validates every triangle before creating the file, the writes share one sticky success flag, and
 * Finish turns that flag and the results of flushing and closing into a status. Writers can
 * therefore skip checking single writes, but must call Finish to learn the outcome.
 */
#include "analysis/export_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>

namespace iw {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

ExportFile::~ExportFile() {
  // Closes a file left open without Finish. This runs before the members are destroyed, so the
  // stream's buffer still exists during the last flush.
  if (file_ != nullptr) std::fclose(file_);
}

bool ExportFile::Open(const char* path, const MeshView& mesh) {
  for (std::int32_t t = 0; t < mesh.triangleCount; ++t) {
    if (!mesh.TriangleIndicesValid(t)) {
      errno = EINVAL;
      return false;
    }
  }
  file_ = std::fopen(path, "wb");
  if (file_ == nullptr) return false;
  buffer_.reset(new (std::nothrow) char[kBufferSize]);
  // Without the memory the stream simply keeps its default buffering.
  if (buffer_) std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
  ok_ = true;
  return true;
}

bool ExportFile::Write(const void* data, std::size_t size) {
  if (ok_) ok_ = std::fwrite(data, 1, size, file_) == size;
  return ok_;
}

bool ExportFile::Print(const char* format, ...) {
  if (!ok_) return false;
  va_list args;
  va_start(args, format);
  // Output of zero characters also counts as failure, so a format must produce some text.
  ok_ = std::vfprintf(file_, format, args) > 0;
  va_end(args);
  return ok_;
}

std::int32_t ExportFile::Finish() {
  if (file_ == nullptr) return kSaveFailed;
  if (ok_ && std::fflush(file_) != 0) ok_ = false;
  // Saved because fclose may change errno and hide the cause of the earlier failure.
  const int error = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!ok_) errno = error;
  return ok_ && closed ? kSaveDone : kSaveFailed;
}

unsigned char* PutUint32(unsigned char* at, std::uint32_t value) {
  // Shifting makes the byte order independent of the machine: 0x0A0B0C0D is stored as 0D 0C 0B 0A.
  for (int byte = 0; byte < 4; ++byte) *at++ = static_cast<unsigned char>(value >> (8 * byte));
  return at;
}

unsigned char* PutFloat(unsigned char* at, double value) {
  const float f = static_cast<float>(value);
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return PutUint32(at, bits);
}

}  // namespace iw

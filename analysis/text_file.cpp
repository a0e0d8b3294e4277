/*
 * Collects text in a fixed buffer and passes it to the C stream in blocks. Write copies text in,
 * while Reserve and Commit let a caller format in place; both advance used_, and Flush resets it.
 * A short write sets failed_, after which further text is dropped and Close returns false.
 */
#include "analysis/text_file.h"

#include <cassert>
#include <cstring>

namespace iw {

TextFileWriter::~TextFileWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool TextFileWriter::Open(const char* path) {
  assert(file_ == nullptr && "file already open");
  failed_ = false;
  used_ = 0;
  if (path == nullptr || *path == '\0') return false;
  file_ = std::fopen(path, "w");  // text mode: "\n" is the platform's line end
  if (file_ == nullptr) return false;
  return true;
}

void TextFileWriter::Flush() {
  if (used_ == 0) return;
  if (!failed_ && std::fwrite(buffer_, 1, used_, file_) != used_) failed_ = true;
  // Emptied even after a failure, so Reserve and Write still find room.
  used_ = 0;
}

char* TextFileWriter::Reserve(std::size_t bytes) {
  assert(bytes <= kReserveMax && "reserve at most kReserveMax bytes");
  // kReserveMax is below the buffer size, so one flush makes enough room.
  if (kBufferSize - used_ < bytes) Flush();
  return buffer_ + used_;
}

void TextFileWriter::Write(const char* text, std::size_t length) {
  while (length > 0) {
    if (used_ == kBufferSize) Flush();
    std::size_t n = kBufferSize - used_;
    if (n > length) n = length;
    std::memcpy(buffer_ + used_, text, n);
    used_ += n;
    text += n;
    length -= n;
  }
}

void TextFileWriter::Write(const char* text) { Write(text, std::strlen(text)); }

bool TextFileWriter::Close() {
  if (file_ == nullptr) return false;
  Flush();
  if (std::ferror(file_)) failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  // Keeps the destructor from closing the stream a second time.
  file_ = nullptr;
  return !failed_;
}

}  // namespace iw

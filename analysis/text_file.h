// A text file written through a large buffer, that remembers whether anything
// failed. Opened in text mode, so each "\n" becomes the platform's line end.
#pragma once

#include <cstddef>
#include <cstdio>

namespace iw {

class TextFileWriter {
 public:
  TextFileWriter() = default;
  ~TextFileWriter();  // closes an open file (its result is then lost: call Close)
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;

  // Creates or empties path; false when it cannot be opened.
  bool Open(const char* path);

  // Room for at least bytes more bytes at the returned position (bytes <=
  // kReserveMax); write there, then Commit the end.
  static constexpr std::size_t kReserveMax = 4096;
  char* Reserve(std::size_t bytes);
  void Commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_); }

  void Write(const char* text, std::size_t length);
  void Write(const char* text);

  // Flushes and closes; true only when every write and the close succeeded.
  bool Close();

 private:
  void Flush();

  static constexpr std::size_t kBufferSize = 1 << 16;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  std::size_t used_ = 0;
  char buffer_[kBufferSize];
};

}  // namespace iw

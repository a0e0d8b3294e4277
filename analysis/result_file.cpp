/*
 * Writes the report lines through a TextFileWriter, which remembers a failed write, so the loop
 * needs no tests and Close decides the result.
 */
#include "analysis/result_file.h"

#include "analysis/text_file.h"

namespace iw {

std::int32_t WriteResultFile(const char* path, const std::vector<std::string>& lines) {
  TextFileWriter file;
  if (!file.Open(path)) return kSaveFailed;
  for (const std::string& line : lines) {
    file.Write(line.data(), line.size());
    file.Write("\n", 1);
  }
  return file.Close() ? kSaveDone : kSaveFailed;
}

}  // namespace iw

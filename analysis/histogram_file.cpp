/*
 * Turns the counters of an angle histogram into text, one line per bin. Each line is formatted
 * directly in the writer's buffer between Reserve and Commit, so the size passed to Reserve has to
 * cover the longest line. Write errors are not tested per line; they show up in the result of
 * Close.
 */
#include "analysis/histogram_file.h"

#include <cassert>

#include "analysis/decimal_format.h"
#include "analysis/text_file.h"

namespace iw {
namespace {

// "%3.1f": one decimal, right-aligned in at least three characters.
char* WriteEdge(double edge, char* out) {
  char text[FixedTextBound(1)];
  const char* end = FormatFixed(edge, 1, text);
  // Text of three or more characters gets no spaces: "22.5" makes pad start at 3 - 4 = -1.
  for (std::ptrdiff_t pad = 3 - (end - text); pad > 0; --pad) *out++ = ' ';
  for (const char* c = text; c != end; ++c) *out++ = *c;
  return out;
}

}  // namespace

std::int32_t WriteHistogramFile(const char* path, const AngleHistogram& histogram) {
  assert((histogram.binCount <= 0 || histogram.counts != nullptr) && "counters of the bins");
  TextFileWriter file;
  if (!file.Open(path)) return kSaveFailed;
  file.Write("#Histogram cetnosti jednotlivych uhlu v triangulaci\n\n");
  // With 18 bins the width is 10 and the last line covers 170.0-180.0. With 0 bins the quotient is
  // infinite but unused, as the loop does not run.
  volatile float width = 180.0f / static_cast<float>(histogram.binCount);  // single precision
  for (std::int32_t b = 0; b < histogram.binCount; ++b) {
    // Stored, so the products are rounded to single precision on every FPU.
    volatile float lower = static_cast<float>(b) * width;
    volatile float upper = static_cast<float>(b + 1) * width;
    // Two edges, the dash and the tab, one integer and the line feed.
    char* out = file.Reserve(2 * FixedTextBound(1) + 2 + kIntTextMax + 1);
    out = WriteEdge(lower, out);
    *out++ = '-';
    out = WriteEdge(upper, out);
    *out++ = '\t';
    out = FormatInt(histogram.counts[b], out);
    *out++ = '\n';
    file.Commit(out);
  }
  return file.Close() ? kSaveDone : kSaveFailed;
}

}  // namespace iw

/*
 * Formats a double with a limited number of significant digits, in fixed or exponent form. The
 * exact decimal digits come from the decimal formatter, the unrounded exponent picks the form, and
 * rounding follows inside the chosen branch. That order matters: a value that rounds up to the
 * next power of ten keeps the form it had before.
 */
#include "analysis/gcvt.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "analysis/decimal_format.h"

namespace iw {

char* GcvtInto(double value, int digits, char* buffer) {
  assert(digits >= 1 && digits <= kGcvtMaxDigits && "significant digits: 1 ... 17");
  char* out = buffer;
  if (std::isnan(value)) {
    std::strcpy(buffer, "nan");
    return buffer;
  }
  if (std::isinf(value)) {
    std::strcpy(buffer, value < 0 ? "-inf" : "inf");
    return buffer;
  }
  if (std::signbit(value)) *out++ = '-';

  char d[kExactDigitsMax];
  int point = 0;
  int count;
  int e;  // decimal exponent before rounding
  if (value == 0.0) {
    // Zero has no digits here, and e = -1 sends it to the fixed form, which prints "0.".
    count = 0;
    point = 0;
    e = -1;
  } else {
    count = ExactDecimalDigits(value, d, &point);
    e = point - 1;
  }

  if (e < -1 || e >= digits) {
    count = RoundDecimalDigits(d, count, &point, digits, RoundTies::kAwayFromZero);
    const int exponent = point - 1;  // after a round-up to the next power
    *out++ = d[0];
    *out++ = '.';
    for (int i = 1; i < count; ++i) *out++ = d[i];
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // Together with the next test this pads the exponent to three digits: 5 becomes "005" and 42
    // becomes "042".
    if (magnitude < 100) *out++ = '0';
    if (magnitude < 10) *out++ = '0';
    out = FormatUnsigned(static_cast<unsigned>(magnitude), out);
  } else {
    // Example: 0.996 with 2 digits has e = -1 and 2 decimals; rounding leaves "1" with point 1, so
    // the text is "1.".
    const int decimals = digits - 1 - e;
    if (count > 0) count = RoundDecimalDigits(d, count, &point, digits, RoundTies::kAwayFromZero);
    if (count == 0) point = 0;
    if (point <= 0) {
      *out++ = '0';
    } else {
      for (int i = 0; i < point; ++i) *out++ = i < count ? d[i] : '0';
    }
    if (decimals > 0) {
      *out++ = '.';
      // Decimals up to the last nonzero digit; trailing zeros are dropped.
      const int last = count - point;  // decimals holding digits of d
      for (int i = 0; i < decimals && i < last; ++i) {
        const int index = point + i;
        *out++ = index >= 0 ? d[index] : '0';
      }
    }
  }
  *out = '\0';
  return buffer;
}

std::string Gcvt(double value, int digits) {
  char buffer[kGcvtBufferSize];
  return std::string(GcvtInto(value, digits, buffer));
}

}  // namespace iw

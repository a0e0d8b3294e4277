// Conversion of a double to text with a given count of significant digits, in
// the form of the Windows run-time function _gcvt, the same on every platform
// and independent of the locale.
//
// With e the decimal exponent of the value before rounding (value = m x 10^e,
// 1 <= |m| < 10; e = -1 for zero):
//  - e < -1 or e >= digits: exponent form, the mantissa rounded to digits - 1
//    decimals, then "e", the exponent's sign and at least three exponent digits
//    ("1.2e+003", "5.e-002"). A mantissa that rounds up to 10 becomes 1 with the
//    next exponent.
//  - otherwise fixed form with digits - 1 - e decimals ("0.25", "4.", "12";
//    9.96 gives "10." and 99.7 gives "100" with 2 digits).
// Rounding is to nearest on the exact value, halves away from zero. Trailing
// zeros of the decimals are removed; the point stays when there were decimals.
// A minus sign precedes negative values, and negative zero ("-0.").
// Not-a-number gives "nan" (whatever its sign bit), infinities "inf" and "-inf".
#pragma once

#include <cstddef>
#include <string>

namespace iw {

// Buffer size that holds any result of GcvtInto for digits <= kGcvtMaxDigits.
inline constexpr int kGcvtMaxDigits = 17;
inline constexpr std::size_t kGcvtBufferSize = 32;

// Writes the text of value with digits significant digits (1 ... 17, asserted)
// and a terminating zero into buffer (kGcvtBufferSize bytes); returns buffer.
char* GcvtInto(double value, int digits, char* buffer);

// The same text as a string.
std::string Gcvt(double value, int digits);

}  // namespace iw

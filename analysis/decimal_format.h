// Locale-independent number text, byte for byte as the C printf forms "%d" and
// "%.<n>f" give it with correct rounding (exact binary value, ties to even),
// with "." as the decimal point whatever the locale. Not-a-number and infinite
// values give "nan", "-nan", "inf" and "-inf".
//
// Each function writes into out and returns the end of what it wrote; nothing
// is terminated. Buffer sizes: kIntTextMax for an integer; for a fixed form,
// FixedTextBound(decimals) (enough for every double).
#pragma once

#include <cstddef>
#include <cstdint>

namespace iw {

inline constexpr std::size_t kIntTextMax = 20;  // "-9223372036854775808"

constexpr std::size_t FixedTextBound(int decimals) {
  return 1 + 309 + 1 + static_cast<std::size_t>(decimals);  // sign, integer digits, point
}

// "%lld" of value.
char* FormatInt(std::int64_t value, char* out);
// "%llu" of value.
char* FormatUnsigned(std::uint64_t value, char* out);
// "%.<decimals>f" of value; decimals 0 ... 40 (asserted). "-0.000000" for a
// negative value that rounds to zero, as printf gives it.
char* FormatFixed(double value, int decimals, char* out);

// The exact decimal expansion of a finite |value|: digits (no leading zeros,
// no trailing zeros; "0" for zero) and the position of the decimal point, so
// that |value| = 0.d1 d2 d3 ... x 10^point. Returns the digit count. digits needs
// kExactDigitsMax bytes.
inline constexpr std::size_t kExactDigitsMax = 800;
int ExactDecimalDigits(double value, char* digits, int* point);

// How RoundDecimalDigits settles a value exactly halfway.
enum class RoundTies { kToEven, kAwayFromZero };

// Rounds the digit string of ExactDecimalDigits to its first keep digits (keep
// may be 0 or negative: the result is then 0 or one unit of the first dropped
// position), carrying into a new leading digit and point + 1 where needed.
// Trailing zeros are removed; a result of zero has count 0. Returns the count.
int RoundDecimalDigits(char* digits, int count, int* point, int keep, RoundTies ties);

}  // namespace iw

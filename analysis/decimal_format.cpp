/*
 * Turns integers and doubles into decimal text using integer arithmetic alone, so no rounding
 * error enters before the one intended rounding. A double is first split into mantissa and binary
 * exponent. Fixed form then takes one of two routes: up to 9 decimals and a magnitude below 10^9
 * go through a 128-bit product held in two words, and the rest go through a big integer that
 * yields every decimal digit, which is then rounded as a string and laid out around the point. The
 * digit and rounding functions also work on their own, in that order, sharing the digit buffer and
 * the point position.
 */
#include "analysis/decimal_format.h"

#include <cassert>
#include <cstring>

namespace iw {
namespace {

// The largest entry, 10^9, is below 2^30, and the table's end sets the limit of 9 decimals for the
// fast path.
constexpr std::uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};

struct DoubleParts {
  bool negative;
  bool finite;
  bool nan;
  std::uint64_t mantissa;  // |value| = mantissa * 2^exponent
  int exponent;
};

DoubleParts Decompose(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  DoubleParts p;
  p.negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  p.finite = biased != 0x7ff;
  p.nan = !p.finite && fraction != 0;
  // Subnormals and zero have no implicit leading bit and share the fixed exponent -1074.
  if (biased == 0) {
    p.mantissa = fraction;
    p.exponent = -1074;
  } else {
    p.mantissa = fraction | (std::uint64_t{1} << 52);
    // 1075 is the exponent bias 1023 plus the 52 fraction bits, since the mantissa is read as an
    // integer. Example: 1.0 has the biased exponent 1023, giving 2^52 * 2^-52.
    p.exponent = biased - 1075;
  }
  return p;
}

char* WriteText(const char* text, char* out) {
  const std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

char* NonFinite(const DoubleParts& p, char* out) {
  if (p.nan) return WriteText(p.negative ? "-nan" : "nan", out);
  return WriteText(p.negative ? "-inf" : "inf", out);
}

// "00" ... "99": two digits per division.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline void WritePair(unsigned pair, char* out) {
  out[0] = kDigitPairs[2 * pair];
  out[1] = kDigitPairs[2 * pair + 1];
}

// Exactly width digits of value, with leading zeros.
inline char* WriteDigitsFixedWidth(std::uint64_t value, int width, char* out) {
  int i = width;
  // Fills from the right with 64-bit divisions only until the rest fits in 32 bits, where division
  // is cheaper. The value must have no more than width digits; higher ones would be lost.
  while (value > 0xffffffffu && i >= 2) {
    i -= 2;
    WritePair(static_cast<unsigned>(value % 100), out + i);
    value /= 100;
  }
  std::uint32_t small = static_cast<std::uint32_t>(value);
  while (i >= 2) {
    i -= 2;
    WritePair(small % 100, out + i);
    small /= 100;
  }
  // An odd width leaves one leading digit: 123 in width 3 writes "23" at offset 1 and then "1"
  // here.
  if (i == 1) out[0] = static_cast<char>('0' + small % 10);
  return out + width;
}

// The six decimals of the files' form, value < 10^6.
inline char* WriteSixDigits(std::uint32_t value, char* out) {
  WritePair(value / 10000, out);
  WritePair(value / 100 % 100, out + 2);
  WritePair(value % 100, out + 4);
  return out + 6;
}

inline int DigitCount(std::uint64_t value) {
  // Starting at 1 makes zero count as one digit.
  int n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

// A little-endian big integer of 32-bit limbs, large enough for 2^1024 and for
// 2^53 * 5^1074 (about 2550 bits).
struct BigInt {
  static constexpr int kLimbs = 84;
  // Only the limbs below size hold values; the others are uninitialized, so an operation must set
  // a limb before it reads it or raises size past it.
  std::uint32_t limb[kLimbs];
  // The top limb in use is nonzero, and zero is represented by size 0. BigIntDigits relies on this
  // to know when the number is used up.
  int size = 0;

  explicit BigInt(std::uint64_t v) {
    while (v != 0) {
      limb[size++] = static_cast<std::uint32_t>(v);
      v >>= 32;
    }
  }
  void MulSmall(std::uint32_t k) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size; ++i) {
      const std::uint64_t t = std::uint64_t{limb[i]} * k + carry;
      limb[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) {
      assert(size < kLimbs && "big integer overflow");
      limb[size++] = static_cast<std::uint32_t>(carry);
    }
  }
  void ShiftLeft(int bits) {
    const int words = bits / 32;
    const int rest = bits % 32;
    if (size == 0) return;
    assert(size + words + 1 <= kLimbs && "big integer overflow");
    // The loop below ORs into the limb above the one it assigns, so the topmost limb has to start
    // at zero.
    limb[size + words] = 0;
    // Runs from the top down because the results land at the same or a higher index; going upward
    // would overwrite limbs not yet read.
    for (int i = size - 1; i >= 0; --i) {
      const std::uint64_t t = std::uint64_t{limb[i]} << rest;
      limb[i + words + 1] |= static_cast<std::uint32_t>(t >> 32);
      limb[i + words] = static_cast<std::uint32_t>(t);
    }
    for (int i = 0; i < words; ++i) limb[i] = 0;
    size += words + 1;
    while (size > 0 && limb[size - 1] == 0) --size;
  }
  // Divides by 10^9 in place; returns the remainder.
  std::uint32_t DivBillion() {
    std::uint64_t rem = 0;
    for (int i = size - 1; i >= 0; --i) {
      // The remainder is below 10^9, so cur is below 10^9 * 2^32 and the quotient fits in one
      // limb.
      const std::uint64_t cur = (rem << 32) | limb[i];
      limb[i] = static_cast<std::uint32_t>(cur / 1000000000u);
      rem = cur % 1000000000u;
    }
    while (size > 0 && limb[size - 1] == 0) --size;
    return static_cast<std::uint32_t>(rem);
  }
};

// Decimal digits of a big integer (no leading zeros); returns the count.
int BigIntDigits(BigInt& n, char* digits) {
  char reversed[kExactDigitsMax];
  int count = 0;
  // Uses up n, taking nine digits per division from the low end.
  while (n.size > 0) {
    std::uint32_t chunk = n.DivBillion();
    const bool last = n.size == 0;
    // An inner chunk must give all nine digits, zeros included, while the last one stops at its
    // leading digit. Example: 1000000005 splits into the chunks 5 and 1, giving "500000000" and
    // "1" in reverse order.
    for (int i = 0; i < 9 && (!last || chunk != 0); ++i) {
      reversed[count++] = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  }
  for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

// The kept digits of a fixed form with decimals places: integer part, point,
// decimals, from a rounded digit string.
char* WriteFixedDigits(const char* digits, int count, int point, int decimals, char* out) {
  if (point <= 0) {
    *out++ = '0';
  } else {
    for (int i = 0; i < point; ++i) *out++ = i < count ? digits[i] : '0';
  }
  if (decimals > 0) {
    *out++ = '.';
    for (int i = 0; i < decimals; ++i) {
      // Positions before the first digit or past the last are zeros. Example: the digit "5" with
      // point -1 and 3 decimals gives indexes -1, 0 and 1, hence "0.050".
      const int index = point + i;
      *out++ = (index >= 0 && index < count) ? digits[index] : '0';
    }
  }
  return out;
}

}  // namespace

char* FormatUnsigned(std::uint64_t value, char* out) {
  if (value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  return WriteDigitsFixedWidth(value, DigitCount(value), out);
}

char* FormatInt(std::int64_t value, char* out) {
  if (value < 0) {
    *out++ = '-';
    // Negating in unsigned arithmetic also covers the smallest int64, whose magnitude does not fit
    // in the signed type.
    return FormatUnsigned(0 - static_cast<std::uint64_t>(value), out);
  }
  return FormatUnsigned(static_cast<std::uint64_t>(value), out);
}

int ExactDecimalDigits(double value, char* digits, int* point) {
  DoubleParts p = Decompose(value);
  assert(p.finite && "exact digits of a finite value only");
  if (p.mantissa == 0) {
    digits[0] = '0';
    *point = 1;
    return 1;
  }
  // Dropping factors of two shared with the denominator keeps the power of five, and so the big
  // integer, small.
  while ((p.mantissa & 1) == 0 && p.exponent < 0) {
    p.mantissa >>= 1;
    ++p.exponent;
  }
  BigInt n(p.mantissa);
  int scale = 0;  // |value| = n / 10^scale
  if (p.exponent >= 0) {
    n.ShiftLeft(p.exponent);
  } else {
    // m / 2^s = m * 5^s / 10^s.
    int s = -p.exponent;
    // Example: 0.375 = 3 / 2^3 becomes 3 * 5^3 = 375 with scale 3, so the digits are "375" and
    // point is 0.
    scale = s;
    // 5^13 is the largest power of five that fits in 32 bits, so it takes the fewest
    // multiplications; at most 5^12 remains for rest.
    while (s >= 13) {
      n.MulSmall(1220703125u);  // 5^13
      s -= 13;
    }
    std::uint32_t rest = 1;
    while (s-- > 0) rest *= 5;
    n.MulSmall(rest);
  }
  // The point is set from the full count, before trailing zeros go: 100 has three digits and point
  // 3, and then keeps only "1".
  int count = BigIntDigits(n, digits);
  *point = count - scale;
  while (count > 1 && digits[count - 1] == '0') --count;
  return count;
}

int RoundDecimalDigits(char* digits, int count, int* point, int keep, RoundTies ties) {
  // Nothing is dropped, so only trailing zeros are removed.
  if (keep >= count) {
    while (count > 0 && digits[count - 1] == '0') --count;
    return count;
  }
  bool up = false;
  if (keep >= 0) {
    const char first = digits[keep];
    if (first > '5') {
      up = true;
    } else if (first == '5') {
      bool more = false;
      // A leading 5 is a tie only if nothing but zeros follows it.
      for (int i = keep + 1; i < count; ++i) more = more || digits[i] != '0';
      if (more || ties == RoundTies::kAwayFromZero) {
        up = true;
      } else {
        // With nothing kept, the digit before counts as an even 0, so a tie goes down. For "25"
        // and keep 1, ties to even give "2" and ties away from zero give "3".
        up = keep > 0 && ((digits[keep - 1] - '0') & 1) != 0;
      }
    }
  }
  // keep < 0: the value is below a tenth of the last kept unit and rounds to 0.
  count = keep < 0 ? 0 : keep;
  if (up) {
    int i = count - 1;
    // The carry runs left through nines. Example: "996" with point 1 and keep 2 finds only nines,
    // so it becomes "1" with point 2, which is 10.
    while (i >= 0 && digits[i] == '9') {
      digits[i] = '0';
      --i;
    }
    if (i >= 0) {
      ++digits[i];
    } else {
      // All nines, or nothing kept: one unit of the position before the first.
      digits[0] = '1';
      count = 1;
      ++*point;
    }
  }
  while (count > 0 && digits[count - 1] == '0') --count;
  return count;
}

char* FormatFixed(double value, int decimals, char* out) {
  assert(decimals >= 0 && decimals <= 40 && "decimals of a fixed form: 0 ... 40");
  const DoubleParts p = Decompose(value);
  if (!p.finite) return NonFinite(p, out);
  // Written from the sign bit before any rounding, so negative zero and small negative values keep
  // their minus.
  if (p.negative) *out++ = '-';

  if (decimals <= 9 && (value < 1e9 && value > -1e9)) {
    // Fast path: the rounded value * 10^decimals fits in 64 bits; the product of
    // the mantissa and 10^decimals needs at most 83 bits.
    const std::uint32_t scale = kPow10[decimals];
    std::uint64_t q;
    if (p.exponent >= 0) {
      q = (p.mantissa << p.exponent) * scale;
    } else {
      const int s = -p.exponent;
      // The 53-bit mantissa is multiplied in two 32-bit halves so that neither partial product
      // overflows; hi and lo together hold the full product P.
      const std::uint64_t ml = p.mantissa & 0xffffffffu;
      const std::uint64_t mh = p.mantissa >> 32;
      const std::uint64_t a = ml * scale;
      const std::uint64_t b = mh * scale;
      const std::uint64_t lo = a + (b << 32);
      // An unsigned sum smaller than one of its terms has wrapped, and that carry belongs to hi.
      const std::uint64_t hi = (b >> 32) + (lo < a ? 1 : 0);
      // q = P >> s; compare the remainder with half = 2^(s - 1).
      int cmp;  // remainder <=> half
      if (s > 83) {
        q = 0;
        cmp = -1;  // P < 2^83 <= half
      } else if (s < 64) {
        q = (lo >> s) | (hi << (64 - s));
        const std::uint64_t rem = lo & ((std::uint64_t{1} << s) - 1);
        const std::uint64_t half = std::uint64_t{1} << (s - 1);
        cmp = rem < half ? -1 : (rem > half ? 1 : 0);
      } else if (s == 64) {
        q = hi;
        const std::uint64_t half = std::uint64_t{1} << 63;
        cmp = lo < half ? -1 : (lo > half ? 1 : 0);
      } else {
        q = hi >> (s - 64);
        const std::uint64_t remHi = hi & ((std::uint64_t{1} << (s - 64)) - 1);
        const std::uint64_t halfHi = std::uint64_t{1} << (s - 65);
        // The high part decides unless it equals half exactly; then any bit in lo puts the
        // remainder above half.
        if (remHi != halfHi) {
          cmp = remHi < halfHi ? -1 : 1;
        } else {
          cmp = lo == 0 ? 0 : 1;
        }
      }
      // Example: 0.125 with 2 decimals scales to 12.5, a tie, and the even 12 stays, giving
      // "0.12"; 0.375 scales to 37.5 and becomes 38. A carry into the integer part needs no extra
      // step, as q is one whole number.
      if (cmp > 0 || (cmp == 0 && (q & 1) != 0)) ++q;
    }
    if (decimals == 0) return FormatUnsigned(q, out);
    if (decimals == 6) {
      // The files' form: a constant divisor is far cheaper than a variable one.
      out = FormatUnsigned(q / 1000000u, out);
      *out++ = '.';
      return WriteSixDigits(static_cast<std::uint32_t>(q % 1000000u), out);
    }
    out = FormatUnsigned(q / scale, out);
    *out++ = '.';
    return WriteDigitsFixedWidth(q % scale, decimals, out);
  }

  char digits[kExactDigitsMax];
  int point = 0;
  int count = ExactDecimalDigits(value, digits, &point);
  // point + decimals is the number of digits from the first one to the last printed decimal; it is
  // negative for values far below that place.
  count = RoundDecimalDigits(digits, count, &point, point + decimals, RoundTies::kToEven);
  if (count == 0) point = 0;
  return WriteFixedDigits(digits, count, point, decimals, out);
}

}  // namespace iw

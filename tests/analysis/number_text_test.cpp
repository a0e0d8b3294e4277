// Number text: the _gcvt forms of the report and the quality trace, and the
// printf forms of the files.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "analysis/decimal_format.h"
#include "analysis/gcvt.h"

namespace iw {
namespace {

// The digits are the significant digits asked for, not the decimals.
struct GcvtCase {
  double value;
  int digits;
  const char* text;
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Gcvt, ShortAndSevenDigitForms) {
  // Trailing zeros go but the point stays, so 4 gives "4."; when the digits before the point use
  // up the count there is no point, as in "12". Exponents have at least three digits. Values from
  // 0.1 up to ten to the power of digits take the fixed form, decided before rounding: 99.7 with
  // two digits becomes "100", while 100 itself becomes "1.e+002".
  const GcvtCase cases[] = {
      // The short form of the area values.
      {-4, 2, "-4."},
      {4, 2, "4."},
      {0.5, 2, "0.5"},
      {0.25, 2, "0.25"},
      {12, 2, "12"},
      {1.5, 2, "1.5"},
      {100, 2, "1.e+002"},
      {0.05, 2, "5.e-002"},
      {1234, 2, "1.2e+003"},
      {0, 2, "0."},
      {-0.25, 2, "-0.25"},
      {9.96, 2, "10."},
      {99.7, 2, "100"},
      {-99.7, 2, "-100"},
      {99.4, 2, "99"},
      {10, 2, "10"},
      {0.1, 2, "0.1"},
      {0.099, 2, "9.9e-002"},
      {0.0996, 2, "1.e-001"},  // exponent form is chosen before rounding
      {996000, 2, "1.e+006"},
      {0.125, 2, "0.13"},  // halves away from zero
      {-0.125, 2, "-0.13"},
      {2.5, 2, "2.5"},
      {1e300, 2, "1.e+300"},
      {1e-300, 2, "1.e-300"},
      {5e-324, 2, "4.9e-324"},
      {1.7976931348623157e308, 2, "1.8e+308"},
      {-0.0, 2, "-0."},
      // Seven digits, as the quality trace shows them.
      {4, 7, "4."},
      {1234, 7, "1234."},
      {1234567, 7, "1234567"},
      {12345678, 7, "1.234568e+007"},
      {0.1234567, 7, "0.1234567"},
      {0.05, 7, "5.e-002"},
      {0.01234567891, 7, "1.234568e-002"},
      {12.566370614359172, 7, "12.56637"},
      {3.14159265358979, 7, "3.141593"},
      {1.0 / 3.0, 7, "0.3333333"},
      {2.0 / 3.0, 7, "0.6666667"},
      {123456.75, 7, "123456.8"},
      {1234567.5, 7, "1234568"},
      {9999999.5, 7, "10000000"},
      {99999995, 7, "1.e+008"},
      {0.999999951, 7, "1."},
      {1e-5, 7, "1.e-005"},
      {0, 7, "0."},
      {-2.5e-10, 7, "-2.5e-010"},
      {6.928203230275509, 7, "6.928203"},
      // Values that are not numbers.
      {kNaN, 7, "nan"},
      {-kNaN, 7, "nan"},
      {kInf, 7, "inf"},
      {-kInf, 7, "-inf"},
      {kNaN, 2, "nan"},
      {kInf, 2, "inf"},
  };
  for (const GcvtCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " with " << c.digits << " digits");
    EXPECT_EQ(Gcvt(c.value, c.digits), c.text);
  }
}

// The fixed forms against the C library's printf in the "C" locale: integers,
// halfway cases (ties to even), tiny and huge values, negative zero, random
// bit patterns over a wide range of exponents.
std::vector<double> FixedFormValues() {
  // Among these, 0.5, 1.5 and 2.5 are exact ties at zero decimals and must give 0, 2 and 2.
  // 999999.9999995 at two decimals carries through all its nines into a new leading digit. The
  // negative values that round to zero must keep their sign as printf does.
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.5,
                                1.5,
                                2.5,
                                0.0078125,
                                -0.0078125,
                                0.0000005,
                                -0.0000005,
                                1e-7,
                                -1e-7,
                                123456.5,
                                0.05,
                                0.25,
                                0.35,
                                11.25,
                                33.75,
                                999999.9999995,
                                999999999.9999999,
                                1e9,
                                -1e9,
                                4294967296.0,
                                1e15,
                                1e17,
                                1e20,
                                1.7976931348623157e308,
                                5e-324,
                                2.2250738585072014e-308,
                                0.1,
                                0.2,
                                0.3,
                                2.675,
                                1.005};
  // For odd j, j / 128 has exactly seven decimals and ends in 5, so at six decimals each is a true
  // tie: 1 / 128 = 0.0078125 must round to the even 0.007812. Dividing by a power of two keeps all
  // these values exact.
  for (int j = 1; j < 256; j += 2) {
    values.push_back(j / 128.0);
    values.push_back(-j / 2048.0);
    values.push_back(j / 16.0 + 1000.0);
    values.push_back(j * std::ldexp(1.0, -21));
  }
  // A fixed seed gives the same 20000 values on every run, so a failure can be repeated. It must
  // not be zero, because the shifts and xors below would then yield zero forever.
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Exponents from about 2^-60 to 2^70, random mantissa and sign.
    const std::uint64_t biased = 1023 - 60 + (state >> 20) % 130;
    // Keeps the random sign and 52 mantissa bits and replaces the exponent. The biased exponent
    // runs from 963 to 1092, so no infinity, nan or subnormal can arise.
    const std::uint64_t bits = (state & 0x800fffffffffffffu) | (biased << 52);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);
  }
  return values;
}

TEST(FormatFixed, MatchesPrintf) {
  // snprintf takes its decimal point from the locale, and a comma there would make every
  // comparison with decimals fail.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  // The longest text is the largest double with 12 decimals: a sign, 309 digits, a point and 12
  // more fit easily.
  char expected[512];
  // Sized for the largest decimals value in the loop below plus the terminator. FormatFixed
  // returns the end of the text and the test writes the '\0' there itself, so raising the 12 in
  // the loop means raising it here.
  char actual[FixedTextBound(12) + 1];
  for (double v : FixedFormValues()) {
    for (int decimals : {0, 1, 2, 6, 9, 12}) {
      std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
      *FormatFixed(v, decimals, actual) = '\0';
      ASSERT_STREQ(actual, expected) << "decimals " << decimals << " of " << v;
    }
  }
  // Not numbers: the glibc texts on every platform.
  const struct {
    double value;
    const char* text;
  } special[] = {
      {kInf, "inf"}, {-kInf, "-inf"}, {std::fabs(kNaN), "nan"}, {-std::fabs(kNaN), "-nan"}};
  // fabs clears the sign bit, so the sign of each nan is certain before it is negated. The fixed
  // form shows that sign, while Gcvt gives "nan" for both.
  for (const auto& s : special) {
    *FormatFixed(s.value, 6, actual) = '\0';
    EXPECT_STREQ(actual, s.text);
  }
}

TEST(FormatInt, Extremes) {
  // The extra byte is for the terminator, which the test writes at the returned end. The lowest
  // 64-bit value is the case to watch: its magnitude does not fit in int64_t, so simply negating
  // it would overflow.
  char out[kIntTextMax + 1];
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {-1, "-1"},
               {2147483647, "2147483647"},
               {-2147483647 - 1, "-2147483648"},
               {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"}};
  for (const auto& c : cases) {
    *FormatInt(c.value, out) = '\0';
    EXPECT_STREQ(out, c.text);
  }
}

// The exact expansion that both forms round from.
TEST(ExactDecimalDigits, ExactExpansions) {
  const struct {
    double value;
    const char* digits;
    int point;
  } cases[] = {{0.1, "1000000000000000055511151231257827021181583404541015625", 0},
               {1024.0, "1024", 4},
               {1e22, "1", 23},
               {0.0078125, "78125", -2},
               {5e-324, nullptr, -323}};
  for (const auto& c : cases) {
    // The digits come without a terminator, so the string below is built from the returned count.
    // They read as 0.DIGITS times ten to the power of point: 1024 has point 4, and 0.0078125 is
    // 0.78125e-2 with point -2. Trailing zeros are dropped, so 1e22 is a single "1" with point 23.
    char digits[kExactDigitsMax];
    int point = 0;
    const int count = ExactDecimalDigits(c.value, digits, &point);
    EXPECT_EQ(point, c.point) << c.value;
    // A null text marks the expansion that is too long to write out; for it only the number of
    // digits is checked.
    if (c.digits != nullptr)
      EXPECT_EQ(std::string(digits, count), c.digits);
    else
      EXPECT_EQ(count, 751);  // 2^-1074 has 751 significant digits
  }
}

}  // namespace
}  // namespace iw

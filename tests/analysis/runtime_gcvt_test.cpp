// Our conversion against the Windows run-time library's own _gcvt, on a large
// table of values. Built only for the Windows target.
//
// The comparison is of the rounded value: sign, significant digits and decimal
// exponent must agree for every value. The layout is compared by the table of
// number_text_test.cpp: Wine's _gcvt lays its result out as "%.*g" does (no
// trailing point, fixed form down to 1e-4, exponent form for a value that rounds
// up to 10^digits), where the Windows runtime writes "4.", "5.e-002" and "100".
// The layout differences met are printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "analysis/gcvt.h"

// _gcvt comes from the runtime's <cstdlib>.

namespace iw {
namespace {

// Sign, significant digits and decimal exponent of a number text: the rounded
// value, whatever layout carries it. "1.e+002", "1e+002" and "100" are equal.
struct RoundedValue {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; empty for zero
  int exponent = 0;    // value = 0.digits x 10^exponent
  bool operator==(const RoundedValue& o) const {
    return negative == o.negative && digits == o.digits && exponent == o.exponent;
  }
};

RoundedValue ParseNumberText(const std::string& text) {
  RoundedValue r;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    r.negative = true;
    ++i;
  }
  int point = -1;
  std::string digits;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      point = static_cast<int>(digits.size());
    } else {
      digits += text[i];
    }
  }
  if (point < 0) point = static_cast<int>(digits.size());
  int exponent = i < text.size() ? std::atoi(text.c_str() + i + 1) : 0;
  std::size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
  point -= static_cast<int>(lead);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  r.digits = digits;
  r.exponent = digits.empty() ? 0 : point + exponent;
  if (digits.empty()) r.negative = false;
  return r;
}

std::vector<double> TableValues() {
  std::vector<double> v = {-4,
                           4,
                           0.5,
                           0.25,
                           12,
                           1.5,
                           100,
                           0.05,
                           1234,
                           0,
                           9.96,
                           99.7,
                           0.0996,
                           0.995,
                           99.5,
                           999.95,
                           9.95,
                           9.949999,
                           9999995,
                           99999995,
                           0.9999996,
                           9999999.5,
                           5e-324,
                           1e-310,
                           2.2250738585072014e-308,
                           1.7976931348623157e308,
                           1e300,
                           1e-300,
                           123456.75,
                           1234567.5,
                           12.566370614359172};
  for (int e = -30; e <= 30; ++e) {
    v.push_back(std::pow(10.0, e));
    v.push_back(9.5 * std::pow(10.0, e));
    v.push_back(9.96 * std::pow(10.0, e));
    v.push_back(9.9999996 * std::pow(10.0, e));
    v.push_back(1.25 * std::pow(10.0, e));
  }
  for (int j = 1; j < 200; j += 2) {
    v.push_back(j / 8.0);
    v.push_back(j / 64.0);
    v.push_back(j / 1024.0);
  }
  std::uint64_t state = 0x2545f4914f6cdd1du;
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const std::uint64_t biased = 1023 - 45 + (state >> 20) % 90;  // about 1e-13 ... 1e14
    const std::uint64_t bits = (state & 0x000fffffffffffffu) | (biased << 52);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    v.push_back(d);
  }
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) v.push_back(-v[i]);
  return v;
}

TEST(RuntimeGcvt, SameRoundedValueAsTheRuntime) {
  std::map<std::string, std::vector<std::string>> layoutDifferences;
  int compared = 0;
  for (int digits = 1; digits <= kGcvtMaxDigits; ++digits) {
    for (double value : TableValues()) {
      char theirs[64];
      _gcvt(value, digits, theirs);
      const std::string ours = Gcvt(value, digits);
      ASSERT_EQ(ParseNumberText(ours), ParseNumberText(theirs))
          << value << " with " << digits << " digits: ours " << ours << ", runtime " << theirs;
      ++compared;
      if (ours != theirs) {
        const bool pointOnly =
            ours == std::string(theirs) + "." ||
            (ours.find(".e") != std::string::npos &&
             ours.substr(0, ours.find(".e")) + ours.substr(ours.find(".e") + 1) == theirs);
        const char* kind = pointOnly ? "trailing point" : "layout";
        auto& list = layoutDifferences[kind];
        if (list.size() < 8) {
          list.push_back(std::to_string(digits) + " digits: ours " + ours + ", runtime " + theirs);
        }
      }
    }
  }
  // The layout differences, for the record: the rounding above agrees everywhere.
  for (const auto& entry : layoutDifferences) {
    std::cout << "layout difference (" << entry.first << "):\n";
    for (const std::string& line : entry.second) std::cout << "  " << line << "\n";
  }
  std::cout << compared << " conversions compared\n";
}

}  // namespace
}  // namespace iw

#include "analysis/node_key.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace plixo {

namespace {

/// The 128-bit product of the mantissa and 10^14, split at `shift` bits: the whole part
/// and the comparison of the rest with one half.
struct SplitProduct {
  std::uint64_t whole;
  int restVsHalf;  // -1, 0 or 1
};

#ifdef __SIZEOF_INT128__
SplitProduct MultiplySplit(std::uint64_t a, std::uint64_t b, int shift) {
  __extension__ typedef unsigned __int128 Wide;
  const Wide product = static_cast<Wide>(a) * b;
  const Wide rest = product & ((static_cast<Wide>(1) << shift) - 1);
  const Wide half = static_cast<Wide>(1) << (shift - 1);
  return {static_cast<std::uint64_t>(product >> shift), rest < half ? -1 : rest == half ? 0 : 1};
}
#else
// Targets without a 128-bit integer (32-bit ones): the product from four 32-bit parts.
SplitProduct MultiplySplit(std::uint64_t a, std::uint64_t b, int shift) {
  const std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const std::uint64_t ll = aLow * bLow, lh = aLow * bHigh, hl = aHigh * bLow, hh = aHigh * bHigh;
  const std::uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  const std::uint64_t low = (middle << 32) | (ll & 0xFFFFFFFFu);
  const std::uint64_t high = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
  // shift is below 64 here (49 to 52).
  const std::uint64_t whole = (high << (64 - shift)) | (low >> shift);
  const std::uint64_t rest = low & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  return {whole, rest < half ? -1 : rest == half ? 0 : 1};
}
#endif

constexpr std::uint64_t kE14 = 100000000000000ull;  // 10^14

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/// The general-number text of a value in [1, 10) written straight from its binary form:
/// the value times 10^14, rounded to the nearest whole number, gives the 15 significant
/// digits. False (nothing written) for other values and where the product lies exactly
/// half-way or rounds up to 16 digits; to_chars decides those.
bool AppendShortCounterText(std::string& out, double value) {
  if (!(value >= 1.0 && value < 10.0)) return false;
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1075;  // value = m * 2^exponent
  const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = -exponent;  // 49 to 52 for [1, 10)
  const SplitProduct product = MultiplySplit(mantissa, kE14, shift);
  std::uint64_t digits = product.whole;
  if (product.restVsHalf == 0) return false;
  if (product.restVsHalf > 0) ++digits;
  if (digits >= 10 * kE14) return false;
  // The 15 digits at text[1..15]: the first, then two runs of seven, two digits a step.
  char text[16];
  const auto seven = [](char* at, std::uint32_t v) {
    at[0] = static_cast<char>('0' + v / 1000000);
    v %= 1000000;
    std::memcpy(at + 1, kPairs + 2 * (v / 10000), 2);
    v %= 10000;
    std::memcpy(at + 3, kPairs + 2 * (v / 100), 2);
    std::memcpy(at + 5, kPairs + 2 * (v % 100), 2);
  };
  text[1] = static_cast<char>('0' + digits / kE14);
  digits %= kE14;
  seven(text + 2, static_cast<std::uint32_t>(digits / 10000000));
  seven(text + 9, static_cast<std::uint32_t>(digits % 10000000));
  int end = 16;
  while (end > 2 && text[end - 1] == '0') --end;
  text[0] = text[1];
  if (end == 2) {
    out.append(text, 1);  // a whole number
  } else {
    text[1] = '.';
    out.append(text, static_cast<size_t>(end));
  }
  return true;
}

void AppendCounterText(std::string& out, double value) {
  if (AppendShortCounterText(out, value)) return;
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::general, 15);
  out.append(buffer, result.ptr);
}

}  // namespace

std::string CounterText(double value) {
  std::string text;
  AppendCounterText(text, value);
  return text;
}

std::string CounterTextByLibrary(double value) {
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::general, 15);
  return std::string(buffer, result.ptr);
}

int KeyLevel(std::string_view key) {
  if (key.size() < 2 || key.front() != 'X') return 0;
  double number = 0;
  const auto result = std::from_chars(key.data() + 1, key.data() + key.size(), number,
                                      std::chars_format::fixed);
  if (result.ec != std::errc()) return 0;
  return static_cast<int>(std::lround(number));
}

void KeyCounter::Reset() {
  value_ = static_cast<double>(level_);
  steps_ = 0;
  key_ = "X" + CounterText(value_);
}

const std::string& KeyCounter::Advance(const ReferenceTree& tree) {
  Step();
  if (!derived_ && tree.HasKey(key_)) Derive();
  return key_;
}

const std::string& KeyCounter::Step() {
  value_ += 0.000001;
  ++steps_;
  key_.assign(1, 'X');
  AppendCounterText(key_, value_);
  // The text reads as the counter's value rounded; only near a half does the rounding of
  // the text itself need a look.
  const double fraction = value_ - std::floor(value_);
  const int level = std::fabs(fraction - 0.5) > 1e-6 ? static_cast<int>(std::lround(value_))
                                                      : KeyLevel(key_);
  derived_ = false;
  if (level != level_) Derive();
  return key_;
}

const std::string& KeyCounter::Skip(std::int64_t steps) {
  // The same additions as one Step each, so that the value is the same to the last bit
  // (each sum stored as a double, as Step's is, also where the processor adds in more
  // precision).
  for (std::int64_t i = 1; i < steps; ++i) {
    volatile double sum = value_ + 0.000001;
    value_ = sum;
  }
  if (steps > 1) steps_ += steps - 1;
  return Step();
}

const std::string& KeyCounter::Derive() {
  key_.assign(1, 'X');
  key_ += std::to_string(level_);
  key_ += ".0#";
  key_ += std::to_string(steps_);
  derived_ = true;
  return key_;
}

}  // namespace plixo

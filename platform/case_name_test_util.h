#pragma once
// For tests: readable names for the cases of a parameterised test. Give the parameter's
// type a PrintTo (found by argument-dependent lookup) and pass PrintedCaseName() to
// INSTANTIATE_TEST_SUITE_P: the test list then shows
// "Lines/SingleLineTest.FindsTheRealCodeUsesOfFoo/03_x_Foo_note  # GetParam() = x = Foo ' note"
// rather than the bytes of the parameter.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::testing {

/// The case's number (two digits at least, so that the names sort in the table's order
/// and stay unique), then the words of `description`: its ASCII letters and digits, each
/// byte from 0x80 up as "x" and two hex digits, and each run of other characters as one '_'.
inline std::string CaseName(std::size_t index, std::string_view description) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name = index < 10 ? "0" + std::to_string(index) : std::to_string(index);
  bool gap = true;
  for (const char c : description) {
    const auto byte = static_cast<unsigned char>(c);
    const bool high = byte >= 0x80;
    const bool word = high || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (word && gap) name += '_';
    if (high) {
      name += 'x';
      name += kHex[byte >> 4];
      name += kHex[byte & 0xF];
    } else if (word) {
      name += c;
    }
    gap = !word;
  }
  return name;
}

/// The name generator: each case named from its number and its parameter as printed.
struct PrintedCaseName {
  template <typename T>
  std::string operator()(const ::testing::TestParamInfo<T>& info) const {
    return CaseName(info.index, ::testing::PrintToString(info.param));
  }
};

}  // namespace platform::testing

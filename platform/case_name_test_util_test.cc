/*
 * Checks CaseName against a table of descriptions and the exact names expected.
 */
#include "platform/case_name_test_util.h"

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

TEST(CaseNameTest, NumberThenTheWordsOfTheDescription) {
  // An empty description adds no underscore, a trailing run of separators leaves none behind, and
  // the index 100 is not cut to two digits.
  const struct {
    std::size_t index;
    const char* description;
    const char* name;
  } cases[] = {
      {3, "x = Foo ' note", "03_x_Foo_note"},
      {12, "", "12"},
      {0, "  leading and trailing  ", "00_leading_and_trailing"},
      {7, "caf\xC3\xA9 (L1)", "07_cafxC3xA9_L1"},
      {100, "m_Count", "100_m_Count"},
  };
  for (const auto& c : cases) EXPECT_EQ(CaseName(c.index, c.description), c.name) << c.description;
}

}  // namespace
}  // namespace platform::testing

#include "lsp/reference_index.h"

#include <gtest/gtest.h>

namespace lsp {
namespace {

struct ReasonCase {
  const char* name;
  const char* line;
  int column;
  const char* procedure;
  bool inOwner;
  const char* expected;
};

// Member Foo of mA; the tree marked each of these uses.
const ReasonCase kReasons[] = {
    {"LocalDeclaration", "    Dim Foo As Long", 9, "P", true, "a local declaration of Foo in P hides the member mA.Foo"},
    {"PrivateElsewhere", "Private Foo As Long", 9, "", false, "declares Foo again outside mA, which declares the member"},
    {"DimElsewhereInAProcedure", "    Dim Foo As Long", 9, "P", false,
     "declares Foo again outside mA, which declares the member; a local declaration of Foo in P hides the member mA.Foo"},
    {"HiddenUse", "    x = Foo + 1", 9, "P", true, "a use of the local Foo of P, which hides the member mA.Foo"},
    {"AsTypeIsNoDeclaration", "    Dim x As Foo", 14, "P", true, "a use of the local Foo of P, which hides the member mA.Foo"},
    {"NewIsADeclaration", "    Dim Foo2, Foo As New Foo", 27, "P", true,
     "a local declaration of Foo in P hides the member mA.Foo"},
    {"KeywordAtTheStartOfTheLine", "Dim Foo", 5, "P", true, "a local declaration of Foo in P hides the member mA.Foo"},
    {"LetterCaseOfTheKeywordCounts", "    dim Foo", 9, "P", true, "a use of the local Foo of P, which hides the member mA.Foo"},
};

class DuplicateReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(DuplicateReasonTest, NamesTheRule) {
  const ReasonCase& c = GetParam();
  EXPECT_EQ(DuplicateReason(c.line, c.column, "Foo", c.procedure, "mA", c.inOwner), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, DuplicateReasonTest, ::testing::ValuesIn(kReasons),
                         [](const ::testing::TestParamInfo<ReasonCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace lsp

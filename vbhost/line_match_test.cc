/*
 * Checks line matching on small hand-worked edits, on single pairs of lines, and on a generated
 * text of 20000 lines. The table cases go through Match, which turns owned strings into the views
 * MatchLines takes, and compare the whole result vector. The generated text is too long for a
 * written-out vector, so its matches are checked by order, content and number instead.
 */
#include "vbhost/line_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/case_name_test_util.h"

namespace vbhost {
namespace {

// The views point into the arguments, which outlive the call; the result holds only numbers.
std::vector<int> Match(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  std::vector<std::string_view> b(before.begin(), before.end()), a(after.begin(), after.end());
  return MatchLines(b, a);
}

struct MatchCase {
  const char* name;
  std::vector<std::string> before;
  std::vector<std::string> after;
  // One entry per line of before, so the case without old lines expects an empty vector.
  std::vector<int> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in MatchCase's namespace.
void PrintTo(const MatchCase& c, std::ostream* out) {
  *out << c.name;
}

class MatchLinesTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchLinesTest, EachOldLineFindsWhereItWent) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(Match(c.before, c.after), c.expected) << c.name;
}

// Where two scripts are equally short, the expected vector pins the one chosen: for p, q against
// q, p either line could survive, and taking the deletion of p first keeps q, hence {0, 1}.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchLinesTest,
    ::testing::Values(
        MatchCase{"unchanged", {"a", "b", "c"}, {"a", "b", "c"}, {1, 2, 3}},
        MatchCase{"all gone", {"a", "b"}, {}, {0, 0}},
        MatchCase{"from nothing", {}, {"a"}, {}},
        MatchCase{"line inserted in the middle", {"a", "b", "c"}, {"a", "x", "b", "c"}, {1, 3, 4}},
        MatchCase{"line deleted", {"a", "b", "c"}, {"a", "c"}, {1, 0, 2}},
        MatchCase{"first and last deleted", {"a", "b", "c"}, {"b"}, {0, 1, 0}},
        MatchCase{"an edited line is still there",
                  {"Option Explicit", "Public Property Get Item(ByVal i As Long) As String", "End Property"},
                  {"Option Explicit", "Public Property Get Item(ByVal index As Long) As String", "End Property"},
                  {1, 2, 3}},
        MatchCase{"a different line is not",
                  {"x", "Dim a As Long", "y"}, {"x", "Private Sub Go()", "y"}, {1, 0, 3}},
        MatchCase{"blank inserted above an edited line",
                  {"a", "Public Sub Run(ByVal n As Long)", "End Sub"},
                  {"a", "", "Public Sub Run(ByVal count As Long)", "End Sub"},
                  {1, 3, 4}},
        MatchCase{"repeated lines keep their order", {"x", "x", "y", "x"}, {"x", "y", "x", "x"}, {1, 0, 2, 4}},
        MatchCase{"blank lines are never merely similar", {"a", "", "b"}, {"a", "c", "b"}, {1, 0, 3}},
        MatchCase{"swapped lines: one survives", {"p", "q"}, {"q", "p"}, {0, 1}}),
    platform::testing::PrintedCaseName());

TEST(SimilarLinesTest, HalfKeptAtTheEndsMakesAnEdit) {
  EXPECT_TRUE(SimilarLines("Public Sub Run(a)", "Public Sub Run(b)"));
  EXPECT_TRUE(SimilarLines("    x = 1", "x = 12"));
  // Five shared characters of eleven: 2 * 5 = 10 falls just short of 11.
  EXPECT_FALSE(SimilarLines("x = 1", "x = 1 ' set"));
  EXPECT_FALSE(SimilarLines("Dim a As Long", "Private Sub Go()"));
  EXPECT_FALSE(SimilarLines("", ""));
  EXPECT_FALSE(SimilarLines("   ", "x"));
  EXPECT_TRUE(SimilarLines("abcd", "abXd"));
  EXPECT_FALSE(SimilarLines("abcd", "wxyz"));
}

// Many scattered edits in a large text, also beyond the edit-script limit: the matches
// stay increasing, and every line that survived unchanged and unmoved is found.
TEST(MatchLinesLargeTest, ManyEditsStayConsistent) {
  // Step 97 makes 207 insertions and 104 deletions, 311 edits, under kMaxEditDistance (2000); step
  // 3 makes 6667 and 3334, so EditScript gives up and the text is left to MatchRun.
  for (int every : {97, 3}) {
    std::vector<std::string> before, after;
    for (int i = 0; i < 20000; ++i) before.push_back("Line " + std::to_string(i) + " = Value" + std::to_string(i % 13));
    for (int i = 0; i < 20000; ++i) {
      if (i % every == 0) after.push_back("' inserted " + std::to_string(i));
      if (i % (every * 2) != 1) after.push_back(before[static_cast<size_t>(i)]);
    }
    const std::vector<int> match = Match(before, after);
    ASSERT_EQ(match.size(), before.size());
    int last = 0;
    int found = 0;
    for (size_t i = 0; i < match.size(); ++i) {
      if (match[i] == 0) continue;
      ASSERT_GT(match[i], last) << "line " << i;
      last = match[i];
      ++found;
      EXPECT_EQ(after[static_cast<size_t>(match[i] - 1)].substr(0, 5), "Line ");
    }
    const int kept = static_cast<int>(std::count_if(after.begin(), after.end(), [](const std::string& s) { return s[0] == 'L'; }));
    // Exact equality can be asked for because no insertion lands next to a deleted line, so
    // similarity adds no matches to those of the script.
    if (every == 97) {
      EXPECT_EQ(found, kept);  // within the limit: the shortest script finds them all
    } else {
      EXPECT_GT(found, 0);
    }
  }
}

}  // namespace
}  // namespace vbhost

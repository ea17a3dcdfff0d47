/*
 * Checks how source lines are read into tokens and statements. The text-level tests go through
 * Statements, which builds a CodeText, parses the constants, reads the module and flattens each
 * statement into one string, so that the expected results read like code. Tests of token fields,
 * such as columns and type characters, and of the module's flags call ReadLogicalLines directly.
 * The conditional-compilation cases form a table that one parameterised test runs.
 */
#include "binder/logical_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace binder {
namespace {

// Callers keep the result in a local of their own, because the tokens read from it only view its
// text.
host::CodeText Text(const std::vector<std::string>& lines) {
  host::CodeText t;
  for (const std::string& l : lines) t.AddLine(l);
  return t;
}

/// The statements as their tokens' texts joined by blanks, "[L]" before a label, "(off)"
/// after an inactive one.
std::vector<std::string> Statements(const std::vector<std::string>& lines, const std::string& condComp = "") {
  const host::CodeText text = Text(lines);
  LogicalModule lm;
  ReadLogicalLines(text, ParseCondComp(condComp), lm);
  std::vector<std::string> out;
  for (const Statement& st : lm.statements) {
    std::string s = st.label ? "[L]" : "";
    for (std::uint32_t i = st.first; i < st.end; ++i) {
      if (i > st.first) s += ' ';
      s += std::string(lm.tokens[i].text);
      // The reader takes the type character off the name, so it is put back here without a blank:
      // `Left$` prints as it was written.
      if (lm.tokens[i].typeChar != 0) s += lm.tokens[i].typeChar;
    }
    if (st.inactive) s += " (off)";
    out.push_back(s);
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST(LogicalLinesTest, ContinuationsJoinLinesAndColonsSplitStatements) {
  // The colon stands on the second physical line, yet the `2` before it still completes the first
  // statement.
  EXPECT_EQ(Statements({"x = 1 + _", "    2: y = 3"}), (Lines{"x = 1 + 2", "y = 3"}));
  // A named argument's := splits nothing.
  EXPECT_EQ(Statements({"Foo a:=1, b:=2"}), (Lines{"Foo a := 1 , b := 2"}));
}

TEST(LogicalLinesTest, CommentsAndRemEndTheLineAndAContinuedCommentGoesOn) {
  EXPECT_EQ(Statements({"x = 1 ' note", "y = 2: Rem more", "Rem all"}), (Lines{"x = 1", "y = 2"}));
  EXPECT_EQ(Statements({"' a comment _", "still the comment", "z = 1"}), (Lines{"z = 1"}));
}

TEST(LogicalLinesTest, StringsKeepDoubledQuotesAndHideWhatLooksLikeCode) {
  // Outside a literal the apostrophe would start a comment and the colon would split the
  // statement.
  EXPECT_EQ(Statements({"s = \"It's \"\"x\"\": y\" & t"}), (Lines{"s = \"It's \"\"x\"\": y\" & t"}));
}

TEST(LogicalLinesTest, LabelsAndLineNumbersAreStatementsOfTheirOwn) {
  // Three lines give five statements, because each label or line number counts on its own.
  EXPECT_EQ(Statements({"Retry: x = 1", "100 y = 2", "  Done:"}), (Lines{"[L]Retry", "x = 1", "[L]100", "y = 2", "[L]Done"}));
}

TEST(LogicalLinesTest, TypeCharactersAndBracketsComeOffNames) {
  const host::CodeText text = Text({"s$ = [Not Here] & Left$(a, 1) & rs!Field & n&"});
  LogicalModule lm;
  ReadLogicalLines(text, {}, lm);
  ASSERT_GE(lm.tokens.size(), 10u);
  EXPECT_EQ(lm.tokens[0].text, "s");
  EXPECT_EQ(lm.tokens[0].typeChar, '$');
  EXPECT_EQ(lm.tokens[2].text, "Not Here");
  EXPECT_TRUE(lm.tokens[2].bracketed);
  EXPECT_EQ(lm.tokens[2].column, 7);  // inside the bracket
  EXPECT_EQ(lm.tokens[2].keyword, Kw::kNone);
  EXPECT_EQ(lm.tokens[4].text, "Left");
  EXPECT_EQ(lm.tokens[4].typeChar, '$');
  // rs!Field: the bang is an operator, not a type character.
  EXPECT_EQ(lm.tokens[11].text, "rs");
  EXPECT_EQ(lm.tokens[11].typeChar, 0);
  EXPECT_TRUE(lm.tokens[12].Is('!'));
  // A `&` directly after a name with nothing behind it is a type character; the earlier ones
  // between blanks are operators.
  EXPECT_EQ(lm.tokens.back().text, "n");
  EXPECT_EQ(lm.tokens.back().typeChar, '&');
}

TEST(LogicalLinesTest, DateLiteralsAreOneTokenButFileNumbersAreNot) {
  EXPECT_EQ(Statements({"d = #1/2/2003#", "Print #1, x"}), (Lines{"d = #1/2/2003#", "Print # 1 , x"}));
}

TEST(LogicalLinesTest, ColumnsCountCharactersNotBytes) {
  const host::CodeText text = Text({"\xC3\xA4\xC3\xB6 = \xC3\xBC"});  // "äö = ü"
  LogicalModule lm;
  ReadLogicalLines(text, {}, lm);
  ASSERT_EQ(lm.tokens.size(), 3u);
  EXPECT_EQ(lm.tokens[0].length, 2);
  // Each of the two letters takes two bytes, so `=` is byte 6 of the line but character 4.
  EXPECT_EQ(lm.tokens[1].column, 4);
  EXPECT_EQ(lm.tokens[2].column, 6);
}

// One row of the table; `what` is only shown when the row fails.
struct CondCase {
  const char* what;
  Lines code;
  std::string condComp;
  Lines expected;
};

class ConditionalTest : public ::testing::TestWithParam<CondCase> {};

TEST_P(ConditionalTest, SelectsTheBranchesAndMarksTheOthersInactive) {
  const CondCase& c = GetParam();
  EXPECT_EQ(Statements(c.code, c.condComp), c.expected) << c.what;
}

// In the last row `Not 0` is -1 and `-1 And -1` is -1, which is not zero, so the branch is
// selected. In the nested row the inner condition is true, but the outer branch is off and keeps
// it off.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConditionalTest,
    ::testing::Values(
        CondCase{"project constant on", {"#If DEBUG Then", "a = 1", "#Else", "b = 1", "#End If"}, "DEBUG = 1",
                 {"a = 1", "b = 1 (off)"}},
        CondCase{"project constant missing", {"#If DEBUG Then", "a = 1", "#Else", "b = 1", "#End If"}, "",
                 {"a = 1 (off)", "b = 1"}},
        CondCase{"#Const and ElseIf", {"#Const MODE = 2", "#If MODE = 1 Then", "a", "#ElseIf MODE = 2 Then", "b", "#Else", "c", "#End If"},
                 "", {"a (off)", "b", "c (off)"}},
        CondCase{"nested in an off branch", {"#If False Then", "#If True Then", "a", "#End If", "#Else", "b", "#End If"}, "",
                 {"a (off)", "b"}},
        CondCase{"Win32 is true", {"#If Win32 Then", "a", "#ElseIf Win16 Then", "b", "#End If"}, "", {"a", "b (off)"}},
        CondCase{"Not and And", {"#If Not A And B Then", "a", "#End If"}, "A = 0 : B = -1", {"a"}}));

TEST(LogicalLinesTest, OptionExplicitIsSeen) {
  const host::CodeText with = Text({"Option Explicit", "Dim x"});
  const host::CodeText without = Text({"Option Base 1", "Dim x"});
  LogicalModule a, b;
  ReadLogicalLines(with, {}, a);
  ReadLogicalLines(without, {}, b);
  EXPECT_TRUE(a.optionExplicit);
  EXPECT_FALSE(b.optionExplicit);
}

TEST(LogicalLinesTest, CondCompValuesAreParsed) {
  // Keys are stored folded, hence the lower-case lookups, and `bad` is dropped because it has no
  // value.
  const CondConstants c = ParseCondComp("DEBUG = 1 : Trace=-1 : bad");
  EXPECT_EQ(c.at("debug"), 1);
  EXPECT_EQ(c.at("trace"), -1);
  EXPECT_EQ(c.count("bad"), 0u);
}

}  // namespace
}  // namespace binder

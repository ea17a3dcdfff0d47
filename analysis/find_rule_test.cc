#include "analysis/find_rule.h"

#include <gtest/gtest.h>

#include <utility>

namespace plixo {
namespace {

TEST(FindRule, NamePartIsTheUpperCasedTextBeforeTheFirstBlank) {
  const std::pair<const char*, const char*> cases[] = {
      {"Form1 (Form)", "FORM1"},
      {"Command1_Click (Private)", "COMMAND1_CLICK"},
      {"Form1.Command1_Click (L0012 C0005)", "FORM1.COMMAND1_CLICK"},
      {"(L0003 C0012)", "(L0003"},
      {"NoBlank", "NOBLANK"},
      {"", ""},
      {"größe (Public)", "GRÖßE"},  // one letter for one: ß has no single capital
      {"überSicht.ändern (L0001 C0001)", "ÜBERSICHT.ÄNDERN"},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(NamePart(text), name) << text;
  EXPECT_EQ(UpperCase("form1 form"), "FORM1 FORM");
}

TEST(FindRule, WholeWordAndContainment) {
  struct Case {
    const char* text;
    const char* search;
    int wholeWord;
    bool matches;
  };
  const Case cases[] = {
      {"Form1 (Form)", "FORM1", 1, true},
      {"Form1.Command1_Click (L0012 C0005)", "FORM1", 1, true},
      {"Form12 (Form)", "FORM1", 1, false},
      {"Command1_Click (Private)", "FORM1", 1, false},
      {"Form1.Command1_Click (L0012 C0005)", "FORM1.COMMAND1_CLICK", 1, true},
      {"Form1.Command1_Click (L0012 C0005)", "COMMAND1_CLICK", 1, false},
      {"Command1_Click (Private)", "CLICK", 0, true},
      {"Form1.Command1_Click (L0012 C0005)", "CLICK", 0, true},
      {"Form1 (Form)", "CLICK", 0, false},
      {"Form1 (Form)", "FORM", 0, true},
      {"Form1 (Form)", "FORM", 5, true},     // any value but 1 is containment
      {"Calc (L0100 C0010)", "L0100", 0, false},  // the parenthesised part is never searched
      {"Form1 (Form)", "FORM1 (FORM)", 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameMatches(NamePart(c.text), c.search, c.wholeWord), c.matches)
        << c.text << " / " << c.search << " / " << c.wholeWord;
  }
}

}  // namespace
}  // namespace plixo

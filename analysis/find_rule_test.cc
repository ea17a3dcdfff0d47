#include "analysis/find_rule.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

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

// Find goes through the nodes by index, the order they were added in.
TEST(FindRule, FindNodeWalksOnFromTheStartAndTellsWhichNodesItPassed) {
  ReferenceTree tree;
  tree.Add("", "X0Root", "Sample (Project)");                  // 1
  tree.Add("X0Root", "X1.1", "Form1 (Form)");                  // 2
  tree.Add("X1.1", "X2.1", "Command1_Click (Private)");        // 3
  tree.Add("X2.1", "X3.1", "Form1.Command1_Click (L0012 C0005)");  // 4
  tree.Add("X0Root", "X1.2", "Module1 (Module)");              // 5
  tree.Add("X1.2", "X2.2", "Calc (Public)");                   // 6
  struct Case {
    NodeIndex first;
    const char* search;
    int wholeWord;
    NodeIndex found;
    std::vector<NodeIndex> passed;
  };
  const Case cases[] = {
      {1, "FORM1", 1, 2, {1}},
      {3, "FORM1", 1, 4, {3}},            // the search goes on after the node found last
      {5, "FORM1", 1, 0, {5, 6}},         // none after: 0, every node looked at passed
      {1, "CLICK", 0, 3, {1, 2}},
      {1, "CLICK", 1, 0, {1, 2, 3, 4, 5, 6}},
      {0, "SAMPLE", 1, 1, {}},            // a start before the first node is the first
      {-4, "CALC", 1, 6, {1, 2, 3, 4, 5}},
      {7, "CALC", 1, 0, {}},              // a start after the last finds nothing at once
      {6, "CALC", 1, 6, {}},
  };
  for (const Case& c : cases) {
    std::vector<NodeIndex> passed;
    EXPECT_EQ(FindNode(tree, c.first, c.search, c.wholeWord, [&](NodeIndex i) { passed.push_back(i); }), c.found)
        << c.first << " / " << c.search << " / " << c.wholeWord;
    EXPECT_EQ(passed, c.passed) << c.first << " / " << c.search << " / " << c.wholeWord;
  }
  EXPECT_EQ(FindNode(ReferenceTree(), 1, "FORM1", 1, {}), 0);
}

}  // namespace
}  // namespace plixo

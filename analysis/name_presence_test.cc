#include "analysis/name_presence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plixo {
namespace {

struct Case {
  const char* code;
  const char* name;
  bool mayHold;
};

TEST(NamePresenceTest, WholeWordsInAnyAsciiCase) {
  const Case cases[] = {
      {"x = Foo + 1", "Foo", true},
      {"x = FOO", "foo", true},
      {"x = Foobar", "Foo", false},
      {"x = m_Foo", "Foo", true},       // the underscore separates, as in Find
      {"Foo_Click", "Foo_Click", true},
      {"Foo Click", "Foo_Click", true},  // both parts stand there: may hold
      {"Foo only", "Foo_Click", false},
      {"x = \xC3\xA4" "Foo", "Foo", true},  // a letter beyond ASCII separates here
      {"x = \xC4\xB0nit", "Init", true},  // U+0130 folds to i
      {"\xE2\x84\xAA" "ey", "Key", true},  // U+212A folds to k
      {"x = Fo o", "Foo", false},
      {"", "Foo", false},
      {"Foo1 = 2", "Foo1", true},
      {"Foo1 = 2", "Foo", false},
  };
  for (const Case& c : cases) {
    NamePresence presence;
    presence.AddName(c.name);
    presence.ScanCode(0, c.code);
    const std::vector<int>* candidates = presence.Candidates(c.name);
    ASSERT_NE(candidates, nullptr) << c.name;
    EXPECT_EQ(!candidates->empty(), c.mayHold) << c.code << " / " << c.name;
  }
}

TEST(NamePresenceTest, NamesBeyondAsciiOrWithoutWordsAreNotIndexed) {
  NamePresence presence;
  for (const char* name : {"Gr\xC3\xB6\xC3\x9F" "e", "", "=", "__"}) presence.AddName(name);
  presence.ScanCode(0, "Gr\xC3\xB6\xC3\x9F" "e = 1");
  for (const char* name : {"Gr\xC3\xB6\xC3\x9F" "e", "", "=", "__"}) {
    EXPECT_EQ(presence.Candidates(name), nullptr) << name;
  }
  EXPECT_EQ(presence.Candidates("NeverAdded"), nullptr);
}

TEST(NamePresenceTest, ComponentsInOrderOnceEach) {
  NamePresence presence;
  presence.AddName("Calc");
  presence.AddName("Form1");
  presence.AddName("Calc");
  presence.ScanCode(0, "Calc: Calc\r\ncalc");
  presence.ScanCode(1, "Form1.Show");
  presence.ScanCode(2, "x = CALC(Form1)");
  EXPECT_EQ(*presence.Candidates("Calc"), (std::vector<int>{0, 2}));
  EXPECT_EQ(*presence.Candidates("Form1"), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace plixo

#include "analysis/node_key.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "vbide/vbide.h"

namespace plixo {
namespace {

/// The counter's text after `steps` additions of 0.000001 to `start`, without a tree.
std::map<int, std::string> TextsAt(double start, std::set<int> steps) {
  std::map<int, std::string> texts;
  double value = start;
  const int last = *steps.rbegin();
  for (int i = 1; i <= last; ++i) {
    value += 0.000001;
    if (steps.count(i)) texts[i] = CounterText(value);
  }
  return texts;
}

TEST(NodeKeyTest, CounterTextsShowTheRoundingOfRepeatedAddition) {
  EXPECT_EQ(CounterText(1.0), "1");
  EXPECT_EQ(CounterText(2.5), "2.5");
  const auto components = TextsAt(1.0, {1, 36, 61, 500000, 500001});
  EXPECT_EQ(components.at(1), "1.000001");
  EXPECT_EQ(components.at(36), "1.000036");
  EXPECT_EQ(components.at(61), "1.00006099999999");
  EXPECT_EQ(components.at(500000), "1.49999999995887");
  EXPECT_EQ(components.at(500001), "1.50000099995887");
  const auto members = TextsAt(2.0, {1, 36, 499999, 500000, 1000000});
  EXPECT_EQ(members.at(1), "2.000001");
  EXPECT_EQ(members.at(36), "2.00003600000001");
  EXPECT_EQ(members.at(499999), "2.49999900006989");
  EXPECT_EQ(members.at(500000), "2.50000000006989");
  EXPECT_EQ(members.at(1000000), "3.00000000013978");
  const auto references = TextsAt(3.0, {1, 36, 500000});
  EXPECT_EQ(references.at(1), "3.000001");
  EXPECT_EQ(references.at(36), "3.00003600000001");
  EXPECT_EQ(references.at(500000), "3.50000000006989");
}

TEST(NodeKeyTest, CounterTextEqualsTheLibrarysGeneralForm) {
  // The three counters far past their limits, values in and around [1, 10) bit by bit,
  // and exact halves at the fifteenth digit.
  for (double start : {1.0, 2.0, 3.0}) {
    double value = start;
    for (int i = 0; i < 1200000; ++i) {
      value += 0.000001;
      ASSERT_EQ(CounterText(value), CounterTextByLibrary(value)) << i;
    }
  }
  std::uint64_t seed = 3;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const double value = 0.5 + static_cast<double>(seed >> 11) * 0x1p-53 * 10.0;
    ASSERT_EQ(CounterText(value), CounterTextByLibrary(value)) << value;
  }
  // j / 2^15 for odd j has sixteen significant digits ending in 5: exactly half-way.
  for (int j = 32769; j < 327680; j += 74) {
    const double value = j / 32768.0;
    ASSERT_EQ(CounterText(value), CounterTextByLibrary(value)) << value;
  }
  for (double value : {1.0, 9.999999999999999, 9.99999999999999, 9.9999999999999991, 10.0,
                       1.000000000000005, 1.0000000000000049, 1.5, 1.25, 0.999999999999999,
                       4.0, 3.00000000013978, 1e-7, 123456.0, -2.5}) {
    EXPECT_EQ(CounterText(value), CounterTextByLibrary(value)) << value;
  }
}

TEST(NodeKeyTest, TheDecimalSeparatorIsAlwaysAPoint) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
#ifdef _WIN32
  const char* german = "German_Germany.1252";  // the C library's name there
#else
  const char* german = "de_DE.UTF-8";
#endif
  if (std::setlocale(LC_NUMERIC, german) == nullptr) {
    // CTest gives the test the locales the build made (LOCPATH): there it must be found.
    if (const char* made = std::getenv("LOCPATH")) FAIL() << "no " << german << " locale in " << made;
    GTEST_SKIP() << "no " << german << " locale (CTest runs the test with the build's own)";
  }
  ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));
  EXPECT_EQ(CounterText(1.000001), "1.000001");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NodeKeyTest, KeysReadAsTheirLevel) {
  EXPECT_EQ(KeyLevel("X0Root"), 0);
  EXPECT_EQ(KeyLevel("X1.00006099999999"), 1);
  EXPECT_EQ(KeyLevel("X1.49999999995887"), 1);
  EXPECT_EQ(KeyLevel("X1.50000099995887"), 2);
  EXPECT_EQ(KeyLevel("X2.49999900006989"), 2);
  EXPECT_EQ(KeyLevel("X2.50000000006989"), 3);
  EXPECT_EQ(KeyLevel("X3.0#500000"), 3);
  EXPECT_EQ(KeyLevel("Xabc"), 0);
  EXPECT_EQ(KeyLevel(""), 0);
}

TEST(NodeKeyTest, SkipGivesTheKeyOfTheLastOfItsStepsAndACopyMakesTheOnesBetween) {
  // Runs of steps of several lengths, across the point where the keys become derived.
  for (const std::int64_t start : {0, 1000, 499990}) {
    KeyCounter stepping(3);
    for (std::int64_t i = 0; i < start; ++i) stepping.Step();
    KeyCounter skipping = stepping;
    for (const std::int64_t run : {1, 2, 7, 128, 3}) {
      const KeyCounter before = skipping;
      const std::string last = skipping.Skip(run);
      KeyCounter between = before;
      for (std::int64_t i = 0; i < run; ++i) {
        const std::string& key = stepping.Step();
        ASSERT_EQ(between.Step(), key) << start << " " << run << " " << i;
      }
      ASSERT_EQ(last, stepping.Key()) << start << " " << run;
      ASSERT_EQ(skipping.Value(), stepping.Value()) << start << " " << run;
    }
    if (start == 499990) {
      EXPECT_EQ(skipping.Key(), "X3.0#500131");
    }
  }
}

TEST(NodeKeyTest, CountersKeepTheirTextsWithinTheLimitsAndStayUniqueBeyond) {
  ReferenceTree empty;
  KeyCounter members(2);
  KeyCounter references(3);
  EXPECT_EQ(members.Key(), "X2");
  double lastMember = 0, lastReference = 0;
  for (int i = 1; i <= 1000002; ++i) {
    const std::string& m = members.Advance(empty);
    const std::string& r = references.Advance(empty);
    ASSERT_EQ(KeyLevel(m), 2) << i;
    ASSERT_EQ(KeyLevel(r), 3) << i;
    if (i == 499999) {
      EXPECT_EQ(m, "X2.49999900006989");
      EXPECT_EQ(r, "X3.49999900006989");
    }
    if (i == 500000) {
      EXPECT_EQ(m, "X2.0#500000");
      EXPECT_EQ(r, "X3.0#500000");
    }
    // Keys are unique: derived keys hold a '#' (counter texts never do) and differ by
    // level and number; counter texts of one counter grow, and those of two counters
    // read as different levels.
    if (m.find('#') == std::string::npos) {
      const double value = std::stod(m.substr(1));
      ASSERT_GT(value, lastMember) << m;
      lastMember = value;
    }
    if (r.find('#') == std::string::npos) {
      const double value = std::stod(r.substr(1));
      ASSERT_GT(value, lastReference) << r;
      lastReference = value;
    }
  }
  EXPECT_GT(lastMember, 2.49);
  EXPECT_LT(lastMember, 2.5);
  members.Reset();
  EXPECT_EQ(members.Key(), "X2");
  EXPECT_EQ(members.Advance(empty), "X2.000001");
}

TEST(NodeKeyTest, ComponentCounterIsRightForHalfAMillion) {
  ReferenceTree empty;
  KeyCounter components(1);
  std::string key;
  for (int i = 1; i <= 500001; ++i) key = components.Advance(empty);
  EXPECT_EQ(key, "X1.0#500001");
  // The 500,000th still had its counter text.
  KeyCounter again(1);
  for (int i = 1; i < 500000; ++i) again.Advance(empty);
  EXPECT_EQ(again.Advance(empty), "X1.49999999995887");
}

}  // namespace
}  // namespace plixo

namespace plixo {
namespace {

/// Step, then Derive where the tree refuses the key, gives the keys Advance gives: on a
/// tree that holds some counter texts already (a tree built by others), and past the
/// counter's limits.
TEST(NodeKeyTest, StepAndDeriveWithTryAddEqualAdvance) {
  ReferenceTree byAdvance, byStep;
  for (ReferenceTree* tree : {&byAdvance, &byStep}) {
    tree->Add("", "X0Root", "Root");
    tree->Add("X0Root", "X3.000002", "taken");
    tree->Add("X0Root", "X3.000005", "taken");
  }
  KeyCounter advancing(3), stepping(3);
  int derived = 0;
  for (int i = 1; i <= 500003; ++i) {
    const std::string expected = advancing.Advance(byAdvance);
    byAdvance.Add("X0Root", expected, "n");
    NodeIndex added = byStep.TryAdd("X0Root", stepping.Step(), "n");
    if (added == 0) added = byStep.Add("X0Root", stepping.Derive(), "n");
    ASSERT_EQ(byStep[added].key, expected) << i;
    derived += expected.find('#') != std::string::npos;
  }
  EXPECT_EQ(byStep.Count(), byAdvance.Count());
  EXPECT_EQ(byStep.Find("X3.0#2"), 5);  // after the root, the two taken keys and X3.000001
  EXPECT_GT(derived, 5);
  // A taken key that TryAdd refuses adds nothing.
  const NodeIndex count = byStep.Count();
  EXPECT_EQ(byStep.TryAdd("X0Root", "X3.000002", "again"), 0);
  EXPECT_EQ(byStep.Count(), count);
  EXPECT_THROW(byStep.TryAdd("no such parent", "X3.9", "x"), vbide::HostError);
}

}  // namespace
}  // namespace plixo

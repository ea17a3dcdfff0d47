/*
 * Tests the index that answers which components hold the words of a name and, for a name of one
 * word, how often. Each test adds its names first, then feeds code by one of three routes:
 * ScanCode for whole text, Count per line followed by Merge, or CountWord with ready counts
 * followed by MergeAll. Candidates and Lookup then read the result, after SettleAll where counts
 * were merged. A null list means there is no answer for that name, an empty one that no component
 * holds it. The random tests compare against a plain word count or a second index.
 */
#include "analysis/name_presence.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <thread>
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
  // Some literals are split after an escape because a hex escape takes every hex digit that
  // follows: in "\xA4Foo" the F would become part of the character.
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
    // A fresh index per case keeps the words of one case from answering for the next.
    NamePresence presence;
    presence.AddName(c.name);
    presence.ScanCode(0, c.code);
    const std::vector<int>* candidates = presence.Candidates(c.name);
    // Null would mean the name was not indexed at all, which is a different answer from the empty
    // list checked below.
    ASSERT_NE(candidates, nullptr) << c.name;
    EXPECT_EQ(!candidates->empty(), c.mayHold) << c.code << " / " << c.name;
  }
}

/// Counted from a search's own words: a name's components are those that hold every word
/// part as a word, its occurrences those of its one word; words that are no name's part,
/// longer than any, beyond ASCII or standing nowhere count for nothing.
TEST(NamePresenceTest, CountedFromTheWordsASearchTells) {
  struct Told {
    const char* word;
    // Zero means the word was looked for and not found, so component 1, with foo at 0, is no
    // candidate for Foo.
    std::uint32_t count;
  };
  const std::vector<std::vector<Told>> components = {
      {{"foo", 3}, {"bar", 1}, {"click", 2}},
      {{"foo", 0}, {"bar", 5}, {"gr\xC3\xB6", 4}},
      {{"foobar", 2}, {"foo_bar", 1}, {"foo", 1}, {"x1", 7}, {"click", 1}},
      {},
      {{"bar", 2}, {"foo", 9}, {"barbarbarbarbar", 1}},
  };
  struct Want {
    const char* name;
    std::vector<int> candidates;
    std::vector<int> occurrences;  // empty: none given (a name of several parts)
    // Where the name's word stands among the words told, one entry per candidate: foo is at place
    // 2 of component 2, which gives 10 * 2 + 2 = 22.
    std::vector<std::uint32_t> numbers;
  };
  const Want wants[] = {
      {"Foo", {0, 2, 4}, {3, 1, 9}, {0, 22, 41}},
      {"BAR", {0, 1, 4}, {1, 5, 2}, {1, 11, 40}},
      {"Foo_Bar", {0, 4}, {}, {}},
      {"Foo_Click", {0, 2}, {}, {}},
      {"X1", {2}, {7}, {23}},
      {"Quux", {}, {}, {}},
  };
  NamePresence presence;
  for (const Want& want : wants) presence.AddName(want.name);
  std::vector<NamePresence::Counts> counts(components.size());
  // Each component's words numbered 10 * component + place.
  for (size_t c = 0; c < components.size(); ++c) {
    for (size_t w = 0; w < components[c].size(); ++w) {
      presence.CountWord(components[c][w].word, components[c][w].count, static_cast<std::uint32_t>(10 * c + w),
                         counts[c]);
    }
  }
  presence.MergeAll(counts);
  presence.SettleAll(2);
  // The sum is 31. The foobar and foo_bar entries of component 2 add nothing, although Foo_Bar is
  // an added name, because its parts are only looked for as separate words.
  EXPECT_EQ(presence.Occurrences(), 3u + 1 + 2 + 5 + 1 + 7 + 1 + 2 + 9);
  for (const Want& want : wants) {
    // Starting from null makes the checks for names of several parts hold only if Lookup sets no
    // list for them.
    const std::vector<int>* candidates = nullptr;
    const std::vector<int>* occurrences = nullptr;
    const std::vector<std::uint32_t>* numbers = nullptr;
    ASSERT_TRUE(presence.Lookup(want.name, candidates, occurrences, numbers)) << want.name;
    EXPECT_EQ(*candidates, want.candidates) << want.name;
    if (std::string_view(want.name).find('_') != std::string_view::npos) {
      EXPECT_EQ(occurrences, nullptr) << want.name;
      EXPECT_EQ(numbers, nullptr) << want.name;
    } else {
      ASSERT_NE(occurrences, nullptr) << want.name;
      EXPECT_EQ(*occurrences, want.occurrences) << want.name;
      ASSERT_NE(numbers, nullptr) << want.name;
      EXPECT_EQ(*numbers, want.numbers) << want.name;
    }
  }
}

TEST(NamePresenceTest, NamesBeyondAsciiOrWithoutWordsAreNotIndexed) {
  NamePresence presence;
  for (const char* name : {"Gr\xC3\xB6\xC3\x9F" "e", "", "=", "__"}) presence.AddName(name);
  // The code holds the first name exactly, so the null below comes from the name not being indexed
  // and not from a missing match.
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
  // Adding a name twice must not make its components appear twice.
  presence.AddName("Calc");
  // Three matches in one component still give a single 0 in the list.
  presence.ScanCode(0, "Calc: Calc\r\ncalc");
  presence.ScanCode(1, "Form1.Show");
  presence.ScanCode(2, "x = CALC(Form1)");
  EXPECT_EQ(*presence.Candidates("Calc"), (std::vector<int>{0, 2}));
  EXPECT_EQ(*presence.Candidates("Form1"), (std::vector<int>{1, 2}));
}

/// The words of the code as the header defines them, folded, counted.
std::map<std::string, int> CountWords(const std::string& code) {
  std::map<std::string, int> counts;
  std::string word;
  // Runs one step past the last byte, so that the end of the code acts as a separator and closes
  // the last word.
  for (size_t i = 0; i <= code.size();) {
    char folded = 0;
    size_t bytes = 0;
    if (i < code.size()) {
      const unsigned char c = static_cast<unsigned char>(code[i]);
      // The limit of 0x80 keeps the result independent of the locale, where isalnum may accept
      // higher bytes.
      if (std::isalnum(c) && c < 0x80) {
        folded = static_cast<char>(std::tolower(c));
        bytes = 1;
      } else if (code.compare(i, 2, "\xC4\xB0") == 0) {
        folded = 'i';
        bytes = 2;
      } else if (code.compare(i, 3, "\xE2\x84\xAA") == 0) {
        folded = 'k';
        bytes = 3;
      }
    }
    // Zero bytes means a separator. Other characters beyond ASCII are passed byte by byte, which
    // is harmless because the word is already empty at their second byte.
    if (bytes != 0) {
      word += folded;
      i += bytes;
      continue;
    }
    if (!word.empty()) ++counts[word];
    word.clear();
    ++i;
  }
  return counts;
}

TEST(NamePresenceTest, CandidatesAndCountsAsAPlainWordCount) {
  // Random code of words in every case, long words (beyond 64 bytes), the two characters
  // that fold into ASCII, other characters beyond ASCII and separators, against a plain
  // count of the words.
  const std::string longWord(70, 'w');
  const std::vector<std::string> names = {"Foo", "Bar", "Foo_Bar", "Key", "ink", "x1",
                                          longWord, longWord + "_Foo", "Quux"};
  // Pieces join without a gap, so names also arise across them: "Quu" then "x" gives quux, and
  // U+0130, "n", U+212A gives ink. A "W" after the long word makes 71 letters, which must no
  // longer match.
  const std::vector<std::string> pieces = {"foo", "FOO", "Bar", "bAR", "_", " ", "\r\n", "(",
                                           "\xC4\xB0", "n", "\xE2\x84\xAA", "ey", "\xC3\xA4",
                                           "1", "x", longWord, "W", ".", "Quu", "xy"};
  std::uint32_t seed = 11;
  auto next = [&seed](size_t bound) {
    // The unsigned product wraps by definition, so each run sees the same code. The shift below
    // drops the lowest bits, which repeat after few steps in such a generator.
    seed = seed * 1103515245u + 12345u;
    return static_cast<size_t>((seed >> 8) % bound);
  };
  for (int round = 0; round < 300; ++round) {
    NamePresence presence;
    for (const std::string& name : names) presence.AddName(name);
    std::vector<std::map<std::string, int>> words;
    const int components = 1 + static_cast<int>(next(4));
    for (int c = 0; c < components; ++c) {
      std::string code;
      // A length of 0 is possible and gives a component without words.
      const size_t length = next(60);
      for (size_t k = 0; k < length; ++k) code += pieces[next(pieces.size())];
      presence.ScanCode(c, code);
      words.push_back(CountWords(code));
    }
    for (const std::string& name : names) {
      std::vector<std::string> parts;
      std::string part;
      // The added space closes the last part, so "Foo_Bar" gives foo and bar.
      for (char ch : name + " ") {
        if (std::isalnum(static_cast<unsigned char>(ch))) {
          part += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        } else if (!part.empty()) {
          parts.push_back(part);
          part.clear();
        }
      }
      std::vector<int> expected;
      std::vector<int> expectedCounts;
      for (int c = 0; c < components; ++c) {
        bool all = true;
        // Uses count because operator[] would insert the missing word and make it seem present
        // from then on.
        for (const std::string& w : parts) all = all && words[static_cast<size_t>(c)].count(w) != 0;
        if (!all) continue;
        expected.push_back(c);
        // Needs at least one part, which every name in the list has. For names of several parts
        // the number goes unused.
        expectedCounts.push_back(words[static_cast<size_t>(c)][parts[0]]);
      }
      const std::vector<int>* candidates = nullptr;
      const std::vector<int>* counts = nullptr;
      ASSERT_TRUE(presence.Lookup(name, candidates, counts)) << name;
      EXPECT_EQ(*candidates, expected) << name << " in round " << round;
      // Equal lengths mean that the name is one word with no separator around it, the case in
      // which counts are given.
      if (parts.size() == 1 && parts[0].size() == name.size()) {
        ASSERT_NE(counts, nullptr) << name;
        EXPECT_EQ(*counts, expectedCounts) << name << " in round " << round;
      } else {
        EXPECT_EQ(counts, nullptr) << name;
      }
    }
  }
}

}  // namespace
}  // namespace plixo

namespace plixo {
namespace {

/// Counting the components' lines apart (on threads of their own), merging the counts in
/// order and settling every name at once gives what one scan of each component's whole
/// code and lookups name by name give.
TEST(NamePresenceTest, CountsMergedInOrderAsOneScan) {
  const std::vector<std::string> names = {"Foo", "Bar", "Foo_Bar", "Key", "ink", "x1", "Quux", "Gr\xC3\xB6"};
  const std::vector<std::string> pieces = {"foo", "FOO", "Bar", "_", " ", "\r\n", "\xC4\xB0", "n", "\xE2\x84\xAA",
                                           "ey", "1", "x", ".", "Quu", "xy", "\r\n"};
  std::uint32_t seed = 17;
  auto next = [&seed](size_t bound) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<size_t>((seed >> 8) % bound);
  };
  int found = 0;
  for (int round = 0; round < 200; ++round) {
    NamePresence whole, counted;
    for (const std::string& name : names) {
      whole.AddName(name);
      counted.AddName(name);
    }
    const int components = 1 + static_cast<int>(next(6));
    std::vector<std::vector<std::string>> lines(static_cast<size_t>(components));
    for (int c = 0; c < components; ++c) {
      std::string code;
      const size_t length = next(80);
      for (size_t k = 0; k < length; ++k) code += pieces[next(pieces.size())];
      whole.ScanCode(c, code);
      // Splits at each line break and keeps the rest after the last one, so empty code still gives
      // one empty line. No word can span a break, so the counts by line must add up to those of
      // the whole.
      for (size_t from = 0;;) {
        const size_t end = code.find("\r\n", from);
        lines[static_cast<size_t>(c)].push_back(code.substr(from, end == std::string::npos ? end : end - from));
        if (end == std::string::npos) break;
        from = end + 2;
      }
    }
    // Sized before the threads start, so each writes to its own element and the vector never
    // moves.
    std::vector<NamePresence::Counts> counts(static_cast<size_t>(components));
    std::vector<std::thread> threads;
    for (int c = 0; c < components; ++c) {
      // The component number is captured by value because the loop changes it while the threads
      // run.
      threads.emplace_back([&, c] {
        NamePresence::Scratch scratch;
        for (const std::string& line : lines[static_cast<size_t>(c)]) {
          counted.Count(line, counts[static_cast<size_t>(c)], scratch);
        }
      });
    }
    // The counts may be merged only once their threads have finished writing, and a thread
    // destroyed without a join would end the program.
    for (std::thread& thread : threads) thread.join();
    // Merges in ascending order of component, whichever thread finished first.
    for (int c = 0; c < components; ++c) counted.Merge(c, counts[static_cast<size_t>(c)]);
    // The candidates of every name worked out at once, as they are looked up one by one.
    counted.SettleAll(1 + round % 4);
    EXPECT_EQ(counted.Occurrences(), whole.Occurrences()) << round;
    for (const std::string& name : names) {
      const std::vector<int>*c1 = nullptr, *n1 = nullptr, *c2 = nullptr, *n2 = nullptr;
      ASSERT_EQ(whole.Lookup(name, c1, n1), counted.Lookup(name, c2, n2)) << name;
      // Without a list there is nothing to compare; the equal answers of both lookups were checked
      // above.
      if (c1 == nullptr) continue;
      ASSERT_NE(c2, nullptr);
      EXPECT_EQ(*c1, *c2) << name << " in round " << round;
      found += static_cast<int>(c1->size());
      ASSERT_EQ(n1 == nullptr, n2 == nullptr) << name;
      if (n1 != nullptr) {
        EXPECT_EQ(*n1, *n2) << name << " in round " << round;
      }
    }
  }
  // Makes sure that the random code produced enough matches, since comparing only empty lists
  // would pass without showing anything.
  EXPECT_GT(found, 300);
}

}  // namespace
}  // namespace plixo

// The indexed Find held to a plain scan of the lines, written here on its own as the
// oracle, on generated modules full of the cases that go wrong.

#include "host/word_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "host/code_module.h"
#include "host/plain_find.h"
#include "host/project_reader.h"
#include "host/text_chars.h"

namespace host {
namespace {

struct Match {
  bool found;
  int sl, sc, el, ec;
  bool operator==(const Match&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Match& m) {
  return os << (m.found ? "found " : "none ") << m.sl << ':' << m.sc << '-' << m.el << ':' << m.ec;
}

/// Find by the letter of its definition, one column per character.
class Oracle {
 public:
  explicit Oracle(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) lines_.push_back(DecodeAll(l));
  }

  Match Find(const std::string& targetText, int sl, int sc, int el, int ec, bool wholeWord,
             bool matchCase) const {
    const Match none{false, sl, sc, el, ec};
    const std::vector<char32_t> target = DecodeAll(targetText);
    const int n = static_cast<int>(lines_.size());
    const int m = static_cast<int>(target.size());
    if (m == 0) return none;
    const int firstLine = std::max(sl, 1);
    const int firstColumn = std::max(sc, 1);
    if (firstLine > n) return none;
    int lastLine = el;
    long long lastEnd = ec < 0 ? LLONG_MAX : ec;
    if (el < 0 || el > n) {
      lastLine = n;
      lastEnd = LLONG_MAX;
    }
    auto same = [&](char32_t a, char32_t b) { return matchCase ? a == b : FoldCase(a) == FoldCase(b); };
    for (int line = firstLine; line <= lastLine; ++line) {
      const std::vector<char32_t>& chars = lines_[static_cast<size_t>(line - 1)];
      const int len = static_cast<int>(chars.size());
      for (int c = line == firstLine ? firstColumn : 1; c + m - 1 <= len; ++c) {
        if (line == lastLine && c + m > lastEnd) break;
        bool ok = true;
        for (int i = 0; i < m && ok; ++i) ok = same(chars[static_cast<size_t>(c - 1 + i)], target[static_cast<size_t>(i)]);
        if (!ok) continue;
        if (wholeWord) {
          if (c > 1 && IsWordChar(chars[static_cast<size_t>(c - 2)])) continue;
          if (c + m <= len && IsWordChar(chars[static_cast<size_t>(c + m - 1)])) continue;
        }
        return Match{true, line, c, line, c + m};
      }
    }
    return none;
  }

 private:
  std::vector<std::vector<char32_t>> lines_;
};

const std::vector<std::string> kWords = {
    "Foo", "foo", "FOO", "fOo", "Foo1", "1Foo", "Bar", "bar", "x", "X", "Größe", "GRÖßE",
    "größe", "ζωή", "ΖΩΉ", "Ζωή", "имя", "ИМЯ", "Имя", "中文", "中文名", "Œuvre", "œuvre",
    "Ÿes", "ÿes", "MsgBox", "msgbox", "A1B2", "a1b2", "Ｆｏｏ", "ｆｏｏ", "ς", "Σ", "σ", "ĳ", "Ĳ", "12"};
const std::vector<std::string> kSeparators = {
    " ", "  ", ".", "(", ")", "_", "=", ", ", "\"", "'", ":", "#", "€", "—", "、", "\t",
    "__", " _", "$", "[", "]", "µ", "×"};

const std::vector<std::string> kAsciiWords = {"Foo", "foo", "FOO", "Foo1", "Bar", "x", "X",
                                               "m", "M", "lngCount", "LNGCOUNT", "A1B2", "12"};
const std::vector<std::string> kAsciiSeparators = {" ", ".", "(", "_", "=", ", ", "\"", "'", ":", "$"};

class Generator {
 public:
  explicit Generator(unsigned seed, const std::vector<std::string>& words = kWords,
                     const std::vector<std::string>& separators = kSeparators)
      : rng_(seed), words_(words), separators_(separators) {}

  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <class T>
  const T& Pick(const std::vector<T>& v) { return v[static_cast<size_t>(Int(0, static_cast<int>(v.size()) - 1))]; }

  std::vector<std::string> Module() {
    std::vector<std::string> lines(static_cast<size_t>(Int(1, 30)));
    for (std::string& line : lines) {
      if (Int(0, 9) == 0) continue;  // empty line
      const int tokens = Int(1, 12);
      if (Int(0, 3) == 0) line += Pick(separators_);
      for (int t = 0; t < tokens; ++t) {
        line += Pick(words_);
        if (Int(0, 6) != 0) line += Pick(separators_);  // else glued to the next word
      }
    }
    return lines;
  }

  std::string Target(const std::vector<std::string>& lines) {
    switch (Int(0, 5)) {
      case 0:
      case 1: {
        std::string w = Pick(words_);
        for (char& c : w) {
          if (Int(0, 1) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
          else if (Int(0, 1) && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
        return w;
      }
      case 2: {  // a piece of a line, starting and ending anywhere
        const std::vector<char32_t> chars = DecodeAll(Pick(lines));
        if (chars.empty()) return "Foo";
        const int from = Int(0, static_cast<int>(chars.size()) - 1);
        const int len = Int(1, std::min(14, static_cast<int>(chars.size()) - from));
        std::string out;
        for (int i = 0; i < len; ++i) AppendUtf8(out, chars[static_cast<size_t>(from + i)]);
        return out;
      }
      case 3:
        return Pick(separators_);
      case 4:
        return Pick(words_) + Pick(separators_) + Pick(words_);
      default:
        return Int(0, 1) ? "_" + Pick(words_) : "Zzz";
    }
  }

 private:
  std::mt19937 rng_;
  const std::vector<std::string>& words_;
  const std::vector<std::string>& separators_;
};

Match RunIndexed(const FileCodeModule& module, const std::string& target, int sl, int sc, int el, int ec,
          bool wholeWord, bool matchCase) {
  const bool found = module.Find(target, sl, sc, el, ec, wholeWord, matchCase, false);
  return Match{found, sl, sc, el, ec};
}

Match RunPlain(const CodeText& text, const std::string& target, int sl, int sc, int el, int ec,
               bool wholeWord, bool matchCase) {
  const bool found = PlainFind(text, target, sl, sc, el, ec, wholeWord, matchCase);
  return Match{found, sl, sc, el, ec};
}

/// Searches generated modules with generated targets, as the analysis walks and on
/// arbitrary ranges, indexed and by the plain scan, against the oracle.
void CheckAgainstOracle(Generator& gen, int rounds, int& matches, int& searches) {
  for (int round = 0; round < rounds; ++round) {
    const std::vector<std::string> lines = gen.Module();
    CodeText text;
    for (const std::string& l : lines) text.AddLine(l);
    const FileCodeModule module{CodeText(text)};
    const Oracle oracle(lines);
    const int n = static_cast<int>(lines.size());
    for (int t = 0; t < 30; ++t) {
      const std::string target = gen.Target(lines);
      for (int flags = 0; flags < 4; ++flags) {
        const bool wholeWord = flags < 2;
        const bool matchCase = flags % 2 == 1;
        // The analysis' walk: from the start, each search on after the last match.
        int sl = 1, sc = 1;
        for (int step = 0; step < 60; ++step) {
          const Match want = oracle.Find(target, sl, sc, -1, -1, wholeWord, matchCase);
          ASSERT_EQ(RunIndexed(module, target, sl, sc, -1, -1, wholeWord, matchCase), want)
              << "target '" << target << "' from " << sl << ':' << sc << " flags " << flags << " round " << round;
          ASSERT_EQ(RunPlain(text, target, sl, sc, -1, -1, wholeWord, matchCase), want);
          ++searches;
          if (!want.found) break;
          ++matches;
          sc = want.ec;
        }
        // Arbitrary ranges, also outside the module and mid-word.
        for (int r = 0; r < 6; ++r) {
          const int rsl = gen.Int(-1, n + 1);
          const int rsc = gen.Int(-1, 40);
          const int rel = gen.Int(0, 3) == 0 ? gen.Int(-2, n + 1) : -1;
          const int rec = rel == -1 ? -1 : gen.Int(-1, 40);
          const Match want = oracle.Find(target, rsl, rsc, rel, rec, wholeWord, matchCase);
          ASSERT_EQ(RunIndexed(module, target, rsl, rsc, rel, rec, wholeWord, matchCase), want)
              << "target '" << target << "' range " << rsl << ':' << rsc << '-' << rel << ':' << rec
              << " flags " << flags << " round " << round;
          ASSERT_EQ(RunPlain(text, target, rsl, rsc, rel, rec, wholeWord, matchCase), want);
          ++searches;
        }
      }
    }
  }
}

TEST(WordIndexTest, FindAgreesWithAPlainScanOnGeneratedModules) {
  Generator gen(20240611);
  int matches = 0;
  int searches = 0;
  CheckAgainstOracle(gen, 200, matches, searches);
  // The generator must reach both outcomes plentifully, or the comparison proves little.
  EXPECT_GT(matches, 100000);
  EXPECT_GT(searches - matches, 100000);
}

TEST(WordIndexTest, FindAgreesWithAPlainScanOnAsciiModules) {
  // Lines of ASCII only, which the index compares byte by byte, with names joined by an
  // underscore (two words for Find) among them.
  Generator gen(77, kAsciiWords, kAsciiSeparators);
  int matches = 0;
  int searches = 0;
  CheckAgainstOracle(gen, 100, matches, searches);
  EXPECT_GT(matches, 50000);
  EXPECT_GT(searches - matches, 50000);
}

struct WordAt {
  int line, column, length;
};

/// The words of the lines as Find sees them (runs of word characters), by folded spelling,
/// with every spelling seen.
void CollectWords(const CodeText& text, std::map<std::string, std::vector<WordAt>>& at,
                  std::set<std::string>& spellings) {
  for (int line = 1; line <= text.LineCount(); ++line) {
    const std::vector<char32_t> chars = DecodeAll(text.Line(line));
    for (size_t c = 0; c < chars.size();) {
      if (!IsWordChar(chars[c])) {
        ++c;
        continue;
      }
      std::string word;
      const size_t begin = c;
      for (; c < chars.size() && IsWordChar(chars[c]); ++c) AppendUtf8(word, chars[c]);
      spellings.insert(word);
      at[FoldText(word)].push_back(
          WordAt{line, static_cast<int>(begin) + 1, static_cast<int>(c - begin)});
    }
  }
}

// Lines of ASCII of every length about the pieces of eight bytes that the index reads a
// line in, short and long (beyond 512 bytes), with words across those edges and words longer
// than 64 bytes: every word found where it stands, and told with its count.
TEST(WordIndexTest, LongAsciiLinesFindEveryWordWhereItStands) {
  std::mt19937 rng(5);
  const std::vector<std::string> pieces = {"Foo", "bAR", "x", "lngCount1", " ", "  ", ".", "(", "_", "\"", "'",
                                           "Rem ", "Dim ", std::string(70, 'W'), "12345678", "m_Value", ":"};
  for (size_t length : {1u, 7u, 8u, 9u, 63u, 64u, 65u, 127u, 128u, 129u, 200u, 511u, 512u, 513u, 520u, 700u}) {
    CodeText text;
    for (int l = 0; l < 12; ++l) {
      std::string line;
      while (line.size() < length) line += pieces[rng() % pieces.size()];
      line.resize(length);
      text.AddLine(line);
    }
    FileCodeModule module{CodeText(text)};
    const WordIndex index(text);
    std::map<std::string, std::vector<WordAt>> at;
    std::set<std::string> spellings;
    CollectWords(text, at, spellings);
    std::map<std::string, std::uint32_t> told;
    index.ForEachWord([&](std::string_view w, std::uint32_t n, std::uint32_t) { told[std::string(w)] = n; });
    ASSERT_EQ(told.size(), at.size()) << length;
    for (const auto& [word, places] : at) {
      EXPECT_EQ(told[word], places.size()) << word << " in lines of " << length;
      size_t k = 0;
      for (int sl = 1, sc = 1, el = -1, ec = -1; module.Find(word, sl, sc, el, ec, true, false, false);
           sc = ec, el = -1, ec = -1, ++k) {
        ASSERT_LT(k, places.size()) << word << " in lines of " << length;
        EXPECT_EQ(sl, places[k].line) << word;
        EXPECT_EQ(sc, places[k].column) << word << " in lines of " << length;
        EXPECT_EQ(ec - sc, places[k].length) << word;
      }
      EXPECT_EQ(k, places.size()) << word << " in lines of " << length;
    }
  }
}

// As the analysis searches: every word of the project in every module, whole word, any
// letter case, to the module's end, from each place where the word stands (at it, inside
// it, right after it) and walking on from each match; and the names of the project.
TEST(WordIndexTest, FindAgreesWithAPlainScanOnTheSampleProject) {
  const ReadResult r = ReadProjectFile(std::string(PLIXO_SOURCE_DIR) + "/examples/Sample/Sample.vbp");
  ASSERT_TRUE(r.ok()) << r.error;
  FileProject& project = *r.ActiveProject();
  std::vector<const FileCodeModule*> modules;
  std::vector<std::map<std::string, std::vector<WordAt>>> wordsAt;
  std::set<std::string> targets;
  for (int i = 1; i <= project.VBComponents().Count(); ++i) {
    FileComponent& component = project.VBComponents().Item(i);
    targets.insert(component.Name());
    if (!component.Module()) continue;
    modules.push_back(component.Module());
    wordsAt.emplace_back();
    CollectWords(component.Module()->Text(), wordsAt.back(), targets);
    const vbide::Members& members = component.Module()->Members();
    for (int m = 1; m <= members.Count(); ++m) targets.insert(members.Item(m).Name());
  }
  ASSERT_EQ(modules.size(), 6u);

  int searches = 0;
  int matches = 0;
  for (size_t k = 0; k < modules.size(); ++k) {
    const FileCodeModule& module = *modules[k];
    const CodeText& text = module.Text();
    std::vector<std::string> lines;
    for (int line = 1; line <= text.LineCount(); ++line) lines.emplace_back(text.Line(line));
    const Oracle oracle(lines);
    for (const std::string& target : targets) {
      std::vector<std::pair<int, int>> starts = {{1, 1}};
      if (const auto it = wordsAt[k].find(FoldText(target)); it != wordsAt[k].end()) {
        for (const WordAt& w : it->second) {
          starts.emplace_back(w.line, w.column);
          starts.emplace_back(w.line, w.column + 1);
          starts.emplace_back(w.line, w.column + w.length);
        }
      }
      for (auto [startLine, startColumn] : starts) {
        int sl = startLine, sc = startColumn;
        for (;;) {
          const Match want = oracle.Find(target, sl, sc, -1, -1, true, false);
          ASSERT_EQ(RunIndexed(module, target, sl, sc, -1, -1, true, false), want)
              << "module " << k + 1 << ", target '" << target << "' from " << sl << ':' << sc;
          ASSERT_EQ(RunPlain(text, target, sl, sc, -1, -1, true, false), want)
              << "module " << k + 1 << ", target '" << target << "' from " << sl << ':' << sc;
          ++searches;
          if (!want.found) break;
          ++matches;
          sl = want.sl;
          sc = want.ec;
        }
      }
    }
  }
  EXPECT_GT(matches, 5000);
  EXPECT_GT(searches - matches, 3000);
}

TEST(WordIndexTest, WordsAreFoldedAndStoredOnce) {
  CodeText text;
  text.AddLine("Foo foo FOO bar_Bar");
  text.AddLine("");
  text.AddLine("ГОД год Größe GRÖßE");
  const WordIndex index(text);
  EXPECT_EQ(index.WordCount(), 4u);        // foo, bar, год, größe
  EXPECT_EQ(index.OccurrenceCount(), 9u);
}

/// Every distinct word told once, folded, with how often it stands: as often as the walk of
/// whole-word searches for it finds it, ignoring case (what the name index relies on).
TEST(WordIndexTest, EachWordIsToldOnceWithAsManyOccurrencesAsFindMatches) {
  std::vector<std::string> words = kWords;
  // Words of 7, 8, 9, 16 and 70 bytes: the folded words are kept in pieces of eight.
  for (size_t length : {7u, 8u, 9u, 16u, 70u}) words.push_back(std::string(length, 'Q') + "z");
  words.push_back("Gr\xC3\xB6\xC3\x9F" "eXXXXXXXX");
  Generator gen(99, words, kSeparators);
  size_t told = 0;
  for (int round = 0; round < 60; ++round) {
    const std::vector<std::string> lines = gen.Module();
    CodeText text;
    for (const std::string& l : lines) text.AddLine(l);
    FileCodeModule module{CodeText(text)};
    const WordIndex index(text);
    std::set<std::string> seen;
    size_t occurrences = 0;
    const vbide::CodeSnapshot& snapshot = *module.Snapshot();
    std::uint32_t expectedId = 0;
    index.ForEachWord([&](std::string_view folded, std::uint32_t count, std::uint32_t id) {
      ASSERT_FALSE(folded.empty());
      EXPECT_EQ(FoldText(folded), folded);
      EXPECT_TRUE(seen.insert(std::string(folded)).second) << folded;
      EXPECT_EQ(id, expectedId++);
      EXPECT_GT(count, 0u);
      occurrences += count;
      // Found as often as it stands; by its number, in any letter case, at the same places.
      std::string upper(folded);
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      std::uint32_t found = 0;
      for (int sl = 1, sc = 1, el = -1, ec = -1; module.Find(std::string(folded), sl, sc, el, ec, true, false, false);
           sc = ec, el = -1, ec = -1) {
        ++found;
        int nl = sl, nc = sc, nel = -1, nec = -1;
        int wl = sl, wc = sc, wel = -1, wec = -1;
        ASSERT_TRUE(snapshot.FindWord(id, upper, nl, nc, nel, nec)) << folded;
        EXPECT_EQ(Match(true, nl, nc, nel, nec), Match(true, sl, sc, el, ec)) << folded;
        ASSERT_TRUE(index.FindWord(id, std::string(folded), wl, wc, wel, wec));
        EXPECT_EQ(Match(true, wl, wc, wel, wec), Match(true, sl, sc, el, ec)) << folded;
      }
      EXPECT_EQ(found, count) << folded << " round " << round;
      int sl = 1, sc = 1, el = -1, ec = -1;
      EXPECT_FALSE(index.FindWord(static_cast<std::uint32_t>(index.WordCount()), std::string(folded), sl, sc, el, ec));
    });
    EXPECT_EQ(seen.size(), index.WordCount());
    EXPECT_EQ(occurrences, index.OccurrenceCount());
    told += seen.size();
    // The module's snapshot tells the same words.
    std::map<std::string, std::uint32_t> fromIndex, fromSnapshot;
    index.ForEachWord([&](std::string_view w, std::uint32_t n, std::uint32_t) { fromIndex[std::string(w)] = n; });
    ASSERT_TRUE(snapshot.ForEachWord(
        [&](std::string_view w, std::uint32_t n, std::uint32_t) { fromSnapshot[std::string(w)] = n; }));
    EXPECT_EQ(fromSnapshot, fromIndex);
  }
  EXPECT_GT(told, 500u);
}

// What a search keeps per thread (the target taken apart, the last target prepared) goes
// with the thread: the sanitizer run's leak detector fails this test when it stays, and
// every new thread, on an index it has not seen, finds what the first one found.
TEST(WordIndexTest, ThreadsThatSearchedAndEndedLeaveNothingBehind) {
  CodeText text;
  text.AddLine("Private Sub Tick()");
  text.AddLine("    nCount = nCount + 1 ' Tick");
  text.AddLine("End Sub");
  const WordIndex first(text);
  const WordIndex second(text);
  for (int round = 0; round < 40; ++round) {
    const WordIndex& index = round % 2 == 0 ? first : second;
    std::vector<int> found;
    std::thread([&] {
      for (const char* target : {"ncount", "Tick", "nCount + 1"}) {
        int sl = 2, sc = 1, el = -1, ec = -1;
        found.push_back(index.FindWholeWord(target, sl, sc, el, ec, false) ? sl * 100 + sc : 0);
      }
    }).join();
    EXPECT_EQ(found, (std::vector<int>{205, 227, 214})) << "round " << round;
  }
}

TEST(WordIndexTest, ManyDistinctWords) {
  CodeText text;
  for (int i = 0; i < 20000; ++i) text.AddLine("Dim w" + std::to_string(i) + " As Long ' w" + std::to_string(i / 2));
  const FileCodeModule module(std::move(text));
  auto commentColumn = [](int line) {
    return static_cast<int>(("Dim w" + std::to_string(line - 1) + " As Long ' ").size()) + 1;
  };
  for (int i = 0; i < 20000; i += 997) {
    int sl = 1, sc = 1, el = -1, ec = -1;
    const std::string target = "W" + std::to_string(i);
    ASSERT_TRUE(module.Find(target, sl, sc, el, ec, true, false, false)) << target;
    EXPECT_EQ(std::vector<int>({sl, sc, el, ec}), std::vector<int>({i + 1, 5, i + 1, 5 + static_cast<int>(target.size())}));
    // Then in the comment of line 2i + 1, or further on line 1 for w0.
    const int next = i == 0 ? 1 : 2 * i + 1;
    sc = ec;
    el = ec = -1;
    if (next > 20000) {
      EXPECT_FALSE(module.Find(target, sl, sc, el, ec, true, false, false)) << target;
      continue;
    }
    ASSERT_TRUE(module.Find(target, sl, sc, el, ec, true, false, false)) << target;
    EXPECT_EQ(sl, next) << target;
    EXPECT_EQ(sc, commentColumn(next)) << target;
  }
}

// Offsets are kept in 16 bits while the module's characters (each line plus one) fit in
// 64 K, in 32 beyond: modules on either side of that edge, with words standing right at
// it and non-ASCII letters before it, find what a plain scan finds.
TEST(WordIndexTest, ModulesOnEitherSideOfTheShortOffsetsFindAlike) {
  const std::string line = "Dim Fo\xC3\xB6 As Long: bar = Fo\xC3\xB6";  // 26 characters
  for (const int total : {65535, 65536, 65537, 65560, 140000}) {
    CodeText text;
    int used = 0;
    while (total - used > 200) {
      text.AddLine(line);
      used += 27;
    }
    // The last lines fill up to the total exactly, the last word ending at its very end.
    const int pad = total - used - 6 - 8;
    text.AddLine(std::string(static_cast<size_t>(pad), ' ') + "x Fo\xC3\xB6");
    text.AddLine("bar Fo\xC3\xB6");
    int chars = 0;
    for (int l = 1; l <= text.LineCount(); ++l) chars += static_cast<int>(DecodeAll(text.Line(l)).size()) + 1;
    ASSERT_EQ(chars, total);
    const FileCodeModule module{CodeText(text)};
    for (const std::string target : {"FO\xC3\x96", "bar", "x", "As Long", "Long: Bar"}) {
      int sl = 1, sc = 1, found = 0;
      for (;;) {
        int il = sl, ic = sc, iel = -1, iec = -1;
        int pl = sl, pc = sc, pel = -1, pec = -1;
        const bool indexed = module.Find(target, il, ic, iel, iec, true, false, false);
        const bool plain = PlainFind(text, target, pl, pc, pel, pec, true, false);
        ASSERT_EQ(indexed, plain) << target << " from " << sl << ':' << sc << " in " << total;
        if (!indexed) break;
        ASSERT_EQ(std::vector<int>({il, ic, iel, iec}), std::vector<int>({pl, pc, pel, pec}))
            << target << " in " << total;
        ++found;
        sl = il;
        sc = iec;
      }
      EXPECT_GT(found, 0) << target << " in " << total;
    }
    // The last word, ending at the module's end, is found as such.
    int sl = text.LineCount(), sc = 1, el = -1, ec = -1;
    ASSERT_TRUE(module.Find("fo\xC3\xB6", sl, sc, el, ec, true, false, false)) << total;
    EXPECT_EQ(std::vector<int>({sl, sc, el, ec}), std::vector<int>({text.LineCount(), 5, text.LineCount(), 8}));
  }
}

// The lookup table holds word ids in 16 bits while the module has at most 65,535 distinct
// words, in 32 beyond: every word is found on either side of that edge, and a word that
// the module lacks is not.
TEST(WordIndexTest, ModulesOnEitherSideOfTheShortTableFindTheirWords) {
  for (const int words : {65534, 65535, 65536, 70000}) {
    CodeText text;
    for (int i = 0; i < words; ++i) text.AddLine("w" + std::to_string(i));
    const WordIndex index(text);
    ASSERT_EQ(index.WordCount(), static_cast<size_t>(words));
    for (int i = 0; i < words; i = i < words - 600 ? std::min(i + 4099, words - 600) : i + 1) {
      int sl = 1, sc = 1, el = -1, ec = -1;
      const std::string target = "W" + std::to_string(i);
      ASSERT_TRUE(index.FindWholeWord(target, sl, sc, el, ec, false)) << target << " in " << words;
      EXPECT_EQ(std::vector<int>({sl, sc, el, ec}),
                std::vector<int>({i + 1, 1, i + 1, 1 + static_cast<int>(target.size())}))
          << target << " in " << words;
    }
    int sl = 1, sc = 1, el = -1, ec = -1;
    EXPECT_FALSE(index.FindWholeWord("w" + std::to_string(words), sl, sc, el, ec, false)) << words;
  }
}

}  // namespace
}  // namespace host

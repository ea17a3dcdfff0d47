/*
 * Checks CodeLine against two references over pseudo-random lines glued from fragments that matter
 * to its rules: quotes, underscores, comment starts, keywords and multi-byte characters. The first
 * test compares it with Direct, which rescans the line for each question and keeps no state. The
 * second compares its two ways of reading, one from the line alone and one from the facts of a
 * module's snapshot, so it leans on the first test for the rules themselves. Both also ask about
 * columns outside the line, and end by checking that the interesting cases came up often enough.
 */
#include "analysis/code_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/code_module.h"

namespace plixo {
namespace {

/// The rules read straight from their wording, one scan per question: what CodeLine
/// answers from what it worked out once per line.
struct Direct {
  std::string_view line;
  static bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
  size_t CharStart(int column) const {
    if (column < 1) return std::string_view::npos;
    int seen = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      // The counter moves only on bytes that start a character, so for "\xC3\xA4x" column 2 gives
      // byte 2.
      if (!Continuation(static_cast<unsigned char>(line[i])) && ++seen == column) return i;
    }
    return std::string_view::npos;
  }
  // Also takes the byte just past the line, which gives the length in characters plus one.
  int Column(size_t byte) const {
    int count = 0;
    for (size_t i = 0; i < byte; ++i) count += !Continuation(static_cast<unsigned char>(line[i]));
    return count + 1;
  }
  bool IsCodeOccurrence(int start, int end) const {
    if (start < 1) return false;
    const size_t before = start > 1 ? CharStart(start - 1) : std::string_view::npos;
    if (before != std::string_view::npos && line[before] == '_') return false;
    const size_t after = CharStart(end);
    if (after != std::string_view::npos && line[after] == '_') return false;
    const size_t at = CharStart(start);
    if (at != std::string_view::npos) {
      // Parity of the quotes before the character tells whether a literal is open. The closing
      // quote itself sees an odd count, hence the exemption below; an unclosed quote holds the
      // rest of the line.
      bool inside = false;
      for (size_t i = 0; i < at; ++i) {
        if (line[i] == '"') inside = !inside;
      }
      if (inside && line[at] != '"') return false;
    }
    // The added blanks let a Rem at either end of the line match. The one in front shifts bytes by
    // one, so the index found is that of the R in the line itself: "x Rem y" gives 2, column 3.
    const std::string padded = " " + std::string(line) + " ";
    const size_t rem = padded.find(" Rem ");
    int comment = rem == std::string::npos ? Column(line.size()) - 1 : Column(rem);
    const size_t apostrophe = line.find('\'');
    if (apostrophe != std::string_view::npos && Column(apostrophe) < comment) comment = Column(apostrophe);
    // A name starting exactly at the comment's column still counts as code. Without a comment the
    // limit is the line's length, so a start beyond the line is refused.
    return comment >= start;
  }
  // Pads only the front, unlike the Rem search: a line ending in "Dim" does not hold " Dim ".
  bool Contains(std::string_view text) const { return (" " + std::string(line)).find(text) != std::string::npos; }
};

TEST(CodeLineTest, AnswersAsTheRulesReadDirectly) {
  const char* const pieces[] = {"Foo", " ", "_", "\"", "'", "Rem", " Rem ", "x", "Dim ", " Dim",
                                "Private ", "As ", " As ", "\xC3\xA4", "\xE2\x82\xAC", ":", "Dimension"};
  // The fixed seed gives the same lines on each run, so a failure can be repeated.
  std::uint32_t seed = 4711;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  // One object reads all the lines, so anything left over from an earlier line would show up as a
  // wrong answer.
  CodeLine facts;
  int code = 0, notCode = 0, dims = 0, privates = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string line;
    const int parts = static_cast<int>(next(10));
    for (int p = 0; p < parts; ++p) line += pieces[next(17)];
    facts.Read(line);
    const Direct direct{line};
    ASSERT_EQ(facts.HasDim(), direct.Contains(" Dim ")) << '"' << line << '"';
    ASSERT_EQ(facts.HasPrivate(), direct.Contains(" Private ")) << '"' << line << '"';
    dims += facts.HasDim();
    privates += facts.HasPrivate();
    const int length = direct.Column(line.size()) - 1;
    for (int start = 0; start <= length + 2; ++start) {
      for (int end = start; end <= length + 3; end += 2) {
        const bool answer = facts.IsCodeOccurrence(start, end);
        ASSERT_EQ(answer, direct.IsCodeOccurrence(start, end)) << '"' << line << "\" " << start << ".." << end;
        (answer ? code : notCode)++;
      }
      const size_t at = direct.CharStart(start);
      // Four blanks stand in for characters missing before column 1; a column beyond the line is
      // preceded by the whole line.
      const std::string before = "    " + std::string(line.substr(0, at == std::string_view::npos ? line.size() : at));
      ASSERT_EQ(facts.PrecededByAs(start), before.ends_with(" As ")) << '"' << line << "\" " << start;
    }
  }
  // Guards against a comparison that passes because nearly all answers fell on one side.
  EXPECT_GT(code, 10000);
  EXPECT_GT(notCode, 10000);
  EXPECT_GT(dims, 200);
  EXPECT_GT(privates, 200);
}

/// Told the facts a module's snapshot found while it read the line's words, a CodeLine
/// answers every question as when it reads the line itself.
TEST(CodeLineTest, TheSnapshotsFactsAnswerAsTheLineItself) {
  // Adds near misses of the comment word, such as another case, a joined letter or underscore, and
  // a tab where a blank is needed.
  const char* const pieces[] = {"Foo", " ", "_", "\"", "'", "Rem", " Rem ", "x", "Dim ", " Dim", "Private ",
                                "As ", " As ", "\xC3\xA4", "\xE2\x82\xAC", ":", "Dimension", "REM ", "Rem_",
                                "\t", "Private", "xRem ", "\xC3\xA4Rem ", "12345678901234567890", "'Rem"};
  constexpr std::uint32_t kPieces = sizeof pieces / sizeof pieces[0];
  std::uint32_t seed = 815;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  std::vector<std::string> lines;
  for (int l = 0; l < 3000; ++l) {
    std::string line;
    // Now and then a long line (beyond 512 bytes).
    const int parts = static_cast<int>(l % 50 == 0 ? 40 + next(60) : next(12));
    for (int p = 0; p < parts; ++p) line += pieces[next(kPieces)];
    lines.push_back(line);
  }
  host::CodeText text;
  for (const std::string& line : lines) text.AddLine(line);
  host::FileCodeModule module{host::CodeText(text)};
  const vbide::CodeSnapshot& snapshot = *module.Snapshot();
  CodeLine told, read;
  int comments = 0, quoted = 0;
  for (int l = 1; l <= snapshot.CountOfLines(); ++l) {
    const std::string_view line = snapshot.Line(l);
    vbide::LineFacts facts;
    ASSERT_TRUE(snapshot.Facts(l, facts)) << l;
    told.Read(line, facts);
    read.Read(line);
    comments += facts.commentStart > 0;
    quoted += facts.quotes;
    ASSERT_EQ(told.HasDim(), read.HasDim()) << '"' << line << '"';
    ASSERT_EQ(told.HasPrivate(), read.HasPrivate()) << '"' << line << '"';
    // Counted in bytes, so a line beyond ASCII is merely asked about more columns past its end.
    const int length = static_cast<int>(line.size());
    for (int start = 0; start <= length + 2; ++start) {
      for (int end = start; end <= length + 3; ++end) {
        ASSERT_EQ(told.IsCodeOccurrence(start, end), read.IsCodeOccurrence(start, end))
            << '"' << line << "\" " << start << ".." << end;
      }
      ASSERT_EQ(told.PrecededByAs(start), read.PrecededByAs(start)) << '"' << line << "\" " << start;
    }
  }
  // Lines are numbered from 1, so both neighbours of the valid range must be refused.
  EXPECT_FALSE(snapshot.Facts(0, *std::make_unique<vbide::LineFacts>()));
  EXPECT_FALSE(snapshot.Facts(snapshot.CountOfLines() + 1, *std::make_unique<vbide::LineFacts>()));
  EXPECT_GT(comments, 1000);
  EXPECT_GT(quoted, 500);
}

}  // namespace
}  // namespace plixo

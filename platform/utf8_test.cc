/*
 * Checks the UTF-8 functions against one table of byte strings and the characters they must give.
 * Each row goes through the decoder, the repairer and the checker, with AppendUtf8 building the
 * expected output, so a reader that departs from the common rule fails on the row's name. Two
 * further tests pin byte offsets, sequence lengths and the untouched output on failure.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

struct Case {
  const char* what;
  // Built from a plain literal, so a row cannot hold a NUL byte: the view would end before it.
  std::string_view bytes;
  std::vector<char32_t> characters;  // one per column
};

// The rule every reader follows: one well-formed sequence or one bad byte per character.
const Case kCases[] = {
    {"ASCII", "ab", {U'a', U'b'}},
    {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", {0xE9, 0x4E2D, 0x1F600}},
    {"the last code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    {"overlong two bytes", "\xC0\xAF", {0xFFFD, 0xFFFD}},
    {"overlong three bytes", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
    {"overlong four bytes", "\xF0\x80\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    {"a surrogate", "\xED\xA0\x80x", {0xFFFD, 0xFFFD, 0xFFFD, U'x'}},
    {"a stray continuation byte", "\x80" "a", {0xFFFD, U'a'}},
    {"cut off by the end", "x\xE4\xB8", {U'x', 0xFFFD, 0xFFFD}},
    {"cut off by ASCII", "\xE4" "a", {0xFFFD, U'a'}},
    {"bytes that begin nothing", "\xF5\xFF", {0xFFFD, 0xFFFD}},
    {"a replacement character written out", "\xEF\xBF\xBD", {0xFFFD}},
};

TEST(Utf8Test, EveryReaderDecodesByTheSameRule) {
  for (const Case& c : kCases) {
    std::vector<char32_t> decoded;
    for (size_t pos = 0; pos < c.bytes.size();) decoded.push_back(DecodeUtf8(c.bytes, pos));
    EXPECT_EQ(decoded, c.characters) << c.what;

    std::string expected;
    for (const char32_t ch : c.characters) AppendUtf8(expected, ch);
    std::string repaired;
    AppendRepairedUtf8(c.bytes, repaired);
    EXPECT_EQ(repaired, expected) << c.what;

    // A bad byte is expected as EF BF BD, which differs from the input, so equality means
    // well-formed. A U+FFFD written out in the input encodes to itself and rightly counts as good.
    const bool wellFormed = expected == std::string(c.bytes);
    EXPECT_EQ(IsUtf8(c.bytes), wellFormed) << c.what;
    if (!wellFormed) {
      EXPECT_LT(FirstBadUtf8(c.bytes), c.bytes.size()) << c.what;
    }
  }
}

TEST(Utf8Test, TheFirstBadByteIsFound) {
  EXPECT_EQ(FirstBadUtf8(""), std::string_view::npos);
  EXPECT_EQ(FirstBadUtf8("caf\xC3\xA9"), std::string_view::npos);
  // E9 leads three bytes but only two are left, so the offset is that of the lead itself.
  EXPECT_EQ(FirstBadUtf8("caf\xE9!"), 3u);
  // ED BF BF would decode to U+DFFF; the offset counts bytes, and é takes two.
  EXPECT_EQ(FirstBadUtf8("\xC3\xA9\xED\xBF\xBF"), 2u);  // a surrogate after a good é
}

TEST(Utf8Test, SequenceLengthsAndTheirCharacters) {
  char32_t c = 0;
  EXPECT_EQ(Utf8SequenceAt("a", 0, c), 1u);
  EXPECT_EQ(c, U'a');
  EXPECT_EQ(Utf8SequenceAt("x\xF0\x9F\x98\x80", 1, c), 4u);
  EXPECT_EQ(c, char32_t{0x1F600});
  c = U'z';
  EXPECT_EQ(Utf8SequenceAt("\xF0\x9F\x98", 0, c), 0u);
  EXPECT_EQ(c, U'z');  // untouched
}

}  // namespace
}  // namespace platform

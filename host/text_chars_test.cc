/*
 * Pins down the character rules that word search rests on: folding maps one character to one, word
 * characters are letters and digits, and columns count decoded characters, with each invalid byte
 * taking a column.
 */
#include "host/text_chars.h"

#include <gtest/gtest.h>

namespace host {
namespace {

struct FoldCase_ {
  char32_t upper;
  char32_t lower;
};

TEST(TextCharsTest, FoldsTheCasedLettersOfTheCodePages) {
  // The left member need not be a capital: final sigma folds to the ordinary one, so both
  // spellings of a word compare equal.
  const FoldCase_ cases[] = {
      {U'A', U'a'}, {U'Z', U'z'},                                  // ASCII
      {U'À', U'à'}, {U'Þ', U'þ'}, {U'Š', U'š'}, {U'Œ', U'œ'},      // Windows-1252
      {U'Ž', U'ž'}, {U'Ÿ', U'ÿ'}, {U'Ł', U'ł'}, {U'Ś', U'ś'},      // and Central European
      {U'Α', U'α'}, {U'Ω', U'ω'}, {U'Ά', U'ά'}, {U'Ώ', U'ώ'},      // Greek 1253
      {U'Ϊ', U'ϊ'}, {U'ς', U'σ'},
      {U'А', U'а'}, {U'Я', U'я'}, {U'Ё', U'ё'}, {U'Ђ', U'ђ'},      // Cyrillic 1251
      {U'Ґ', U'ґ'}, {U'Ў', U'ў'},
      {U'Ａ', U'ａ'},                                              // full-width (936)
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldCase(c.upper), c.lower) << static_cast<unsigned>(c.upper);
    // Folding a folded character must change nothing.
    EXPECT_EQ(FoldCase(c.lower), c.lower) << static_cast<unsigned>(c.lower);
    EXPECT_TRUE(IsLetter(c.upper) && IsLetter(c.lower)) << static_cast<unsigned>(c.upper);
  }
  // No case, or not letters: unchanged.
  for (char32_t c : {U'ß', U'µ', U'×', U'÷', U'1', U'_', U'中', U'€', U'ı'}) {
    EXPECT_EQ(FoldCase(c), c) << static_cast<unsigned>(c);
  }
}

TEST(TextCharsTest, WordCharactersAreLettersAndDigits) {
  for (char32_t c : {U'a', U'Q', U'7', U'é', U'ß', U'ƒ', U'ζ', U'ж', U'中', U'ｶ', U'１'}) {
    EXPECT_TRUE(IsWordChar(c)) << static_cast<unsigned>(c);
  }
  // U+FFFD is in this list, so an undecodable byte ends a word.
  for (char32_t c : {U'_', U' ', U'.', U'(', U'$', U'#', U'\'', U'"', U'×', U'÷', U'€', U'«',
                     U'·', U'΄', U'·', U'、', U'。', U'，', char32_t{0xFFFD}}) {
    EXPECT_FALSE(IsWordChar(c)) << static_cast<unsigned>(c);
  }
}

TEST(TextCharsTest, OneColumnPerCharacterAndPerInvalidByte) {
  EXPECT_EQ(CountChars(""), 0u);
  EXPECT_EQ(CountChars("Dim x"), 5u);
  EXPECT_EQ(CountChars("Größe"), 5u);
  EXPECT_EQ(CountChars("中文名"), 3u);
  // Four bytes give one column, so the total is 3, not the 4 that UTF-16 units would give.
  EXPECT_EQ(CountChars("a\xF0\x9F\x98\x80z"), 3u);  // a character beyond the BMP
  // Invalid bytes: a lone continuation byte, a cut-off sequence, an overlong form.
  EXPECT_EQ(CountChars("a\x80z"), 3u);
  EXPECT_EQ(CountChars("a\xC3"), 2u);
  EXPECT_EQ(CountChars("\xC0\xAF"), 2u);
  // The cut-off three-byte sequence yields one U+FFFD per byte, not one for the whole.
  EXPECT_EQ(DecodeAll("x\xE4\xB8"), (std::vector<char32_t>{U'x', 0xFFFD, 0xFFFD}));
}

TEST(TextCharsTest, FoldTextRoundTrips) {
  // ß stays a single character instead of becoming ss, which keeps columns aligned.
  EXPECT_EQ(FoldText("GRÖßE Ζωή ИМЯ MsgBox"), "größe ζωή имя msgbox");
  std::string s;
  // These take one, two, three and four bytes, covering each UTF-8 length.
  for (char32_t c : {U'a', U'é', U'中', char32_t{0x1F600}}) AppendUtf8(s, c);
  EXPECT_EQ(DecodeAll(s), (std::vector<char32_t>{U'a', U'é', U'中', char32_t{0x1F600}}));
}

}  // namespace
}  // namespace host

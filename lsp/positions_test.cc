/*
 * Checks the conversions between tree positions and protocol positions on short literal texts. The
 * column tests go from column to character offset and back in both encodings, first on a table of
 * cases and then on every column of a mixed line. The LineMap tests parse small component files
 * through Split and compare the map with file lines counted by hand.
 */
#include "lsp/positions.h"

#include <gtest/gtest.h>

#include <ostream>
#include <memory>
#include <string>

#include "host/encoding.h"
#include "host/source_file.h"
#include "host/text_chars.h"

namespace lsp {
namespace {

using E = PositionEncoding;

// One line of UTF-8 text with a column and the offsets it must give. In DoubleByteIdeographs five
// characters precede column 6: two ideographs and three ASCII characters, which make 5 units in
// UTF-16 and 2 * 3 + 3 = 9 bytes in UTF-8.
struct ColumnCase {
  const char* name;
  std::string line;
  int column;          // 1-based tree column
  int utf16;           // expected protocol character, UTF-16
  int utf8;            // expected protocol character, UTF-8
};
// The test list shows a case by its name.
void PrintTo(const ColumnCase& c, std::ostream* out) { *out << c.name; }


// "\t" is one column; "é" 1 column, 1 UTF-16 unit, 2 bytes; "中" 1 column, 1 unit, 3 bytes;
// "😀" (U+1F600) 1 column, 2 units, 4 bytes.
const ColumnCase kColumns[] = {
    {"Ascii", "x = Foo", 5, 4, 4},
    {"FirstColumn", "Foo", 1, 0, 0},
    {"Tabs", "\t\tFoo = 1", 3, 2, 2},
    {"Latin1", "s = \"\xC3\xA9" "t\xC3\xA9\": Foo", 11, 10, 12},
    {"DoubleByteIdeographs", "\xE4\xB8\xAD\xE6\x96\x87 = Foo", 6, 5, 9},
    {"OutsideTheBmp", "s = \"\xF0\x9F\x98\x80\": Foo", 10, 10, 12},
    {"TwoOutsideTheBmp", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80" "Foo", 3, 4, 8},
    {"EndOfLine", "Foo", 4, 3, 3},
    {"BeyondTheEnd", "Foo", 9, 3, 3},
};

class ColumnTest : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ColumnTest, MapsBothWays) {
  const ColumnCase& c = GetParam();
  EXPECT_EQ(CharacterOfColumn(c.line, c.column, E::kUtf16), c.utf16);
  EXPECT_EQ(CharacterOfColumn(c.line, c.column, E::kUtf8), c.utf8);
  const int lastColumn = static_cast<int>(host::CountChars(c.line)) + 1;
  // A column beyond the end cannot come back as itself. BeyondTheEnd asks for column 9 of "Foo",
  // gets offset 3, and returns as column 4, one past the last character.
  const int back = std::min(c.column, lastColumn);
  EXPECT_EQ(ColumnOfCharacter(c.line, c.utf16, E::kUtf16), back);
  EXPECT_EQ(ColumnOfCharacter(c.line, c.utf8, E::kUtf8), back);
}

// The case name becomes part of the test's name, so it must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Lines, ColumnTest, ::testing::ValuesIn(kColumns),
                         [](const ::testing::TestParamInfo<ColumnCase>& c) { return std::string(c.param.name); });

// In UTF-16 the middle character takes units 1 and 2 and b is unit 3; in UTF-8 it takes bytes 1 to
// 4 and b is byte 5.
TEST(ColumnTest, AnOffsetInsideACharacterMeansThatCharacter) {
  const std::string line = "a\xF0\x9F\x98\x80" "b";  // a, U+1F600, b
  EXPECT_EQ(ColumnOfCharacter(line, 2, E::kUtf16), 2);  // between the surrogates
  EXPECT_EQ(ColumnOfCharacter(line, 3, E::kUtf16), 3);
  EXPECT_EQ(ColumnOfCharacter(line, 3, E::kUtf8), 2);   // inside the four bytes
  EXPECT_EQ(ColumnOfCharacter(line, 5, E::kUtf8), 3);
  EXPECT_EQ(ByteOfCharacter(line, 2, E::kUtf16), 1u);
  EXPECT_EQ(ByteOfCharacter(line, 3, E::kUtf16), 5u);
  EXPECT_EQ(ByteOfCharacter(line, 99, E::kUtf16), line.size());
}

TEST(ColumnTest, EveryColumnRoundTripsOnMixedText) {
  const std::string line = "\tA\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z \t\xF0\x90\x8D\x88!";
  const int chars = static_cast<int>(host::CountChars(line));
  for (E e : {E::kUtf16, E::kUtf8}) {
    // Starting at -1 lets column 1, whose offset is 0, pass the test for strict growth.
    int previous = -1;
    // The loop goes one past the last character, so that previous ends as the whole line's length:
    // 12 units in UTF-16 and 19 in UTF-8 for these ten characters.
    for (int column = 1; column <= chars + 1; ++column) {
      const int character = CharacterOfColumn(line, column, e);
      EXPECT_GT(character, previous);
      previous = character;
      EXPECT_EQ(ColumnOfCharacter(line, character, e), column) << EncodingName(e) << " column " << column;
    }
    EXPECT_EQ(previous, UnitLength(line, e));
  }
}

// Reports a parse failure with its message but still returns the empty optional, so callers must
// assert on the result before they dereference it.
std::optional<host::SourceFile> Split(const std::string& bytes, int codePage = 1252) {
  std::string error;
  auto file = host::SourceFile::Parse(bytes, "test.frm", host::AnsiCodec::Get(codePage), error);
  EXPECT_TRUE(file) << error;
  return file;
}

TEST(LineMapTest, HeaderAndAttributeLinesAreNoCodeLines) {
  const std::string bytes =
      "VERSION 5.00\r\n"                          // file line 0
      "Begin VB.Form fMain \r\n"                  // 1
      "   Caption = \"Main\"\r\n"                 // 2
      "End\r\n"                                   // 3
      "Attribute VB_Name = \"fMain\"\r\n"         // 4
      "Attribute VB_Creatable = False\r\n"        // 5
      "Option Explicit\r\n"                       // 6: code line 1
      "Public Property Get Value() As Long\r\n"   // 7: 2
      "Attribute Value.VB_UserMemId = 0\r\n"      // 8: an attribute inside the procedure
      "    Value = 1\r\n"                         // 9: 3
      "End Property\r\n";                         // 10: 4
  const auto file = Split(bytes);
  ASSERT_TRUE(file);
  const LineMap map(*file);
  EXPECT_EQ(map.FileLineCount(), 11);
  EXPECT_EQ(map.CodeLineCount(), 4);
  const int fileLines[] = {6, 7, 9, 10};
  for (int code = 1; code <= 4; ++code) {
    EXPECT_EQ(map.FileLineOf(code), fileLines[code - 1]) << code;
    EXPECT_EQ(map.CodeLineOf(fileLines[code - 1]), code);
  }
  for (int header : {0, 1, 2, 3, 4, 5, 8}) EXPECT_EQ(map.CodeLineOf(header), 0) << header;
  EXPECT_EQ(map.FileLineOf(0), -1);
  EXPECT_EQ(map.FileLineOf(5), -1);
  EXPECT_EQ(map.CodeLineOf(11), 0);
  EXPECT_EQ(map.CodeLineOf(-1), 0);
  // The reader's own record of where each attribute line stands agrees.
  for (const host::AttributeLine& attribute : file->Attributes()) {
    // The reader's fileLine counts from 1 and CodeLineOf from 0, hence the subtraction.
    EXPECT_EQ(map.CodeLineOf(attribute.fileLine - 1), 0) << attribute.bytes;
  }
}

// Uses bare line feeds, and the last attribute line has no code line after it to stand before. The
// final line feed does not add a fifth line.
TEST(LineMapTest, AModuleWithoutHeaderAndTrailingAttributes) {
  const auto file = Split("Attribute VB_Name = \"m\"\nSub A()\nEnd Sub\nAttribute A.VB_Description = \"x\"\n");
  ASSERT_TRUE(file);
  const LineMap map(*file);
  EXPECT_EQ(map.FileLineCount(), 4);
  EXPECT_EQ(map.FileLineOf(1), 1);
  EXPECT_EQ(map.FileLineOf(2), 2);
  EXPECT_EQ(map.CodeLineOf(3), 0);
}

TEST(LineMapTest, AByteOrderMarkIsNoLine) {
  const auto file = Split("\xEF\xBB\xBF" "Attribute VB_Name = \"m\"\r\nDim x\r\n");
  ASSERT_TRUE(file);
  const LineMap map(*file);
  // If the mark hid the Attribute keyword, the first line would count as code and this would be 0.
  EXPECT_EQ(map.FileLineOf(1), 1);
}

TEST(LineMapTest, DoubleByteCodePageLinesKeepOneColumnPerCharacter) {
  // Code page 936: two ideographs (two bytes each) before the name.
  const auto file = Split("Attribute VB_Name = \"m\"\r\ns = \"\xD6\xD0\xCE\xC4\": Foo\r\n", 936);
  ASSERT_TRUE(file);
  const host::CodeText text = file->DecodeCode();
  const std::string_view line = text.Line(1);
  // Foo stands at column 11 as the tree counts it: s, blank, =, blank, ", 2 ideographs, ", :, blank.
  EXPECT_EQ(line.substr(line.find("Foo")), "Foo");
  EXPECT_EQ(host::CountChars(line.substr(0, line.find("Foo"))), 10u);
  EXPECT_EQ(CharacterOfColumn(line, 11, E::kUtf16), 10);
  // Eight ASCII characters and two ideographs of three bytes each precede Foo: 8 + 6 = 14. The
  // bytes are those of the decoded UTF-8 text; in the file's code page each ideograph has two.
  EXPECT_EQ(CharacterOfColumn(line, 11, E::kUtf8), 14);
  EXPECT_EQ(ColumnOfCharacter(line, 14, E::kUtf8), 11);
}

}  // namespace
}  // namespace lsp

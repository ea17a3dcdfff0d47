/*
 * Checks ComposeSource by parsing small files held in memory, replacing their code lines and
 * comparing the complete output bytes. The table of edits works on one class file and varies only
 * the new code. The other tests bring their own input for line ends, code pages, the UTF-8 mark
 * and refusals.
 */
#include "vbhost/source_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/case_name_test_util.h"

namespace vbhost {
namespace {

const char kClass[] =
    "VERSION 1.0 CLASS\r\n"
    "BEGIN\r\n"
    "  MultiUse = -1  'True\r\n"
    "END\r\n"
    "Attribute VB_Name = \"cThing\"\r\n"
    "Attribute VB_Exposed = False\r\n"
    "Option Explicit\r\n"
    "\r\n"
    "Public Property Get Item(ByVal i As Long) As String\r\n"
    "Attribute Item.VB_UserMemId = 0\r\n"
    "    Item = \"x\"\r\n"
    "End Property\r\n";

// The fixed file name matters, because the refusal test looks for it at the start of the error
// text.
host::SourceFile Parse(const std::string& bytes, int codePage = 1252) {
  std::string error;
  auto file = host::SourceFile::Parse(bytes, "cThing.cls", host::AnsiCodec::Get(codePage), error);
  EXPECT_TRUE(file) << error;
  return *file;
}

host::CodeText Lines(const std::vector<std::string>& lines) {
  host::CodeText text;
  for (const auto& l : lines) text.AddLine(l);
  return text;
}

// For edits that must succeed: a refusal fails the test and shows its error. Tests that expect a
// refusal call ComposeSource directly.
std::string Compose(const host::SourceFile& file, const std::vector<std::string>& lines) {
  std::string bytes, error;
  EXPECT_TRUE(ComposeSource(file, Lines(lines), bytes, error)) << error;
  return bytes;
}

// The part of kClass above its first code line. No edit may alter it, so the cases spell out only
// what comes after.
const std::string kHeader =
    "VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\n"
    "Attribute VB_Name = \"cThing\"\r\nAttribute VB_Exposed = False\r\n";

// The code goes back exactly as decoded, so a difference in a single byte means that an attribute,
// a line end or the header was not carried over.
TEST(ComposeSourceTest, UnchangedCodeGivesTheSameBytes) {
  const host::SourceFile file = Parse(kClass);
  const host::CodeText code = file.DecodeCode();
  std::string bytes, error;
  ASSERT_TRUE(ComposeSource(file, code, bytes, error)) << error;
  EXPECT_EQ(bytes, kClass);
}

// `code` is the whole new code, not a list of changes; its lines carry no line ends.
struct EditCase {
  const char* name;
  std::vector<std::string> code;
  std::string expectedAfterHeader;
};

// GoogleTest finds this function by argument-dependent lookup and then prints the name instead of
// the struct's raw bytes.
void PrintTo(const EditCase& c, std::ostream* out) {
  *out << c.name;
}

class ComposeEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(ComposeEditTest, HeaderStaysAndAttributesFollowTheirLines) {
  const EditCase& c = GetParam();
  EXPECT_EQ(Compose(Parse(kClass), c.code), kHeader + c.expectedAfterHeader) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComposeEditTest,
    ::testing::Values(
        EditCase{"line added at the top",
                 {"' about", "Option Explicit", "", "Public Property Get Item(ByVal i As Long) As String",
                  "    Item = \"x\"", "End Property"},
                 "' about\r\nOption Explicit\r\n\r\nPublic Property Get Item(ByVal i As Long) As String\r\n"
                 "Attribute Item.VB_UserMemId = 0\r\n    Item = \"x\"\r\nEnd Property\r\n"},
        EditCase{"the attributed line edited",
                 {"Option Explicit", "", "Public Property Get Item(ByVal index As Long) As String",
                  "    Item = \"x\"", "End Property"},
                 "Option Explicit\r\n\r\nPublic Property Get Item(ByVal index As Long) As String\r\n"
                 "Attribute Item.VB_UserMemId = 0\r\n    Item = \"x\"\r\nEnd Property\r\n"},
        EditCase{"blank line inserted above the attributed line",
                 {"Option Explicit", "", "", "Public Property Get Item(ByVal i As Long) As String",
                  "    Item = \"x\"", "End Property"},
                 "Option Explicit\r\n\r\n\r\nPublic Property Get Item(ByVal i As Long) As String\r\n"
                 "Attribute Item.VB_UserMemId = 0\r\n    Item = \"x\"\r\nEnd Property\r\n"},
        EditCase{"the attributed line gone: after the nearest earlier line",
                 {"Option Explicit", "", "Sub Other()", "End Sub"},
                 "Option Explicit\r\n\r\nAttribute Item.VB_UserMemId = 0\r\nSub Other()\r\nEnd Sub\r\n"},
        EditCase{"all code gone: before the first line",
                 {},
                 "Attribute Item.VB_UserMemId = 0\r\n"}),
    platform::testing::PrintedCaseName());

TEST(ComposeSourceTest, NewLinesTakeTheFilesLineEndsAndItsLastLineBreakStaysAsItWas) {
  const std::string lf = "Attribute VB_Name = \"mOne\"\nOption Explicit\nPublic A As Long";
  const host::SourceFile file = Parse(lf);
  // The last line is unchanged and still has no line end; only the inserted one gets the file's
  // LF.
  EXPECT_EQ(Compose(file, {"Option Explicit", "' new", "Public A As Long"}),
            "Attribute VB_Name = \"mOne\"\nOption Explicit\n' new\nPublic A As Long");
  // The former last line had no line end and must gain one now that another follows, while the new
  // last line goes without.
  EXPECT_EQ(Compose(file, {"Option Explicit", "Public A As Long", "' new"}),
            "Attribute VB_Name = \"mOne\"\nOption Explicit\nPublic A As Long\n' new");
  // Mixed line ends: an unchanged line keeps its own.
  const host::SourceFile mixed = Parse("Attribute VB_Name = \"m\"\r\na = 1\nb = 2\r\n");
  // The added line gets CRLF, the style of this file, although "a = 1" keeps its LF.
  EXPECT_EQ(Compose(mixed, {"a = 1", "b = 2", "c = 3"}), "Attribute VB_Name = \"m\"\r\na = 1\nb = 2\r\nc = 3\r\n");
}

TEST(ComposeSourceTest, TheCodePageIsKeptAndUnchangedLinesKeepTheirBytes) {
  // Windows-1251: "Привет" is CF F0 E8 E2 E5 F2.
  const std::string cyr = "Attribute VB_Name = \"m\"\r\nConst A = \"\xCF\xF0\xE8\xE2\xE5\xF2\"\r\n";
  const host::SourceFile file = Parse(cyr, 1251);
  // The literals here are UTF-8, so the second line has to be encoded: "мир" becomes EC E8 F0.
  EXPECT_EQ(Compose(file, {"Const A = \"Привет\"", "Const B = \"мир\""}),
            "Attribute VB_Name = \"m\"\r\nConst A = \"\xCF\xF0\xE8\xE2\xE5\xF2\"\r\nConst B = \"\xEC\xE8\xF0\"\r\n");
  // A byte the code page does not define reads as U+FFFD; the line keeps its byte.
  const std::string odd = "Attribute VB_Name = \"m\"\r\n' \x81 odd\r\n";
  const host::SourceFile oddFile = Parse(odd, 1252);
  std::string bytes, error;
  host::CodeText code = oddFile.DecodeCode();
  code.AddLine("' more");
  // Encoding the odd line again would fail, since code page 1252 has no byte for U+FFFD. Success
  // therefore shows that its raw bytes were reused.
  ASSERT_TRUE(ComposeSource(oddFile, code, bytes, error)) << error;
  EXPECT_EQ(bytes, odd + "' more\r\n");
}

TEST(ComposeSourceTest, AFileWithAUtf8MarkKeepsItAndStaysUtf8) {
  const std::string marked = "\xEF\xBB\xBF" "Attribute VB_Name = \"m\"\r\nConst A = \"\xC3\xA9\"\r\n";
  const host::SourceFile file = Parse(marked, 1252);
  // In code page 1252 the euro sign would be a single byte. Its three UTF-8 bytes show that the
  // mark outweighs the code page given to Parse.
  EXPECT_EQ(Compose(file, {"Const A = \"\xC3\xA9\"", "Const B = \"\xE2\x82\xAC\""}),
            marked + "Const B = \"\xE2\x82\xAC\"\r\n");
}

TEST(ComposeSourceTest, RefusesWhatWouldBeLostOrChangeMeaning) {
  const host::SourceFile file = Parse(kClass);
  std::string bytes, error;
  EXPECT_FALSE(ComposeSource(file, Lines({"Option Explicit", "Const A = \"中文\""}), bytes, error));
  EXPECT_NE(error.find("cThing.cls: code line 2"), std::string::npos) << error;
  EXPECT_NE(error.find("1252"), std::string::npos) << error;
  // Cleared so that the next search cannot succeed on the first refusal's text.
  error.clear();
  // This line encodes without loss, but reading back takes it for an attribute, so only the final
  // check can refuse it.
  EXPECT_FALSE(ComposeSource(file, Lines({"Option Explicit", "Attribute Item.VB_Description = \"x\""}), bytes, error));
  EXPECT_NE(error.find("cThing.cls: code line 2"), std::string::npos) << error;
}

}  // namespace
}  // namespace vbhost

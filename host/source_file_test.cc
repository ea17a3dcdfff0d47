/*
 * Checks how component files are split, by comparing header line count, attributes, decoded code
 * and module name with expected values. Three parameterized suites hold accepted files, refused
 * files and code pages as tables, so a new case is usually just a new entry. Several tests also
 * require Serialize to return the input byte for byte, which shows that nothing was lost or moved
 * between the parts. The tests towards the end go through Read and need files on disk.
 */
#include "host/source_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/case_name_test_util.h"

namespace host {
namespace {

/// Lines joined by `end`, with a final line end.
std::string Join(std::initializer_list<std::string_view> lines, std::string_view end = "\r\n") {
  // The separator also follows the last line, so input built this way always has a final line end;
  // a case without one spells out its bytes.
  std::string out;
  for (const std::string_view l : lines) {
    out += l;
    out += end;
  }
  return out;
}

// The fixed name "Test.frm" is what the expected messages of the refused files start with. The
// code page matters only for input without a byte-order mark.
std::optional<SourceFile> Split(std::string_view bytes, std::string& error, int codePage = 1252) {
  return SourceFile::Parse(bytes, "Test.frm", AnsiCodec::Get(codePage), error);
}

// Copies each line into a string, because `text` is gone when the function returns.
std::vector<std::string> CodeLines(const SourceFile& f) {
  const CodeText text = f.DecodeCode();
  std::vector<std::string> lines;
  for (int i = 1; i <= text.LineCount(); ++i) lines.emplace_back(text.Line(i));
  return lines;
}

// One accepted file and what Parse must make of it. The table fills the fields by position, so a
// new field belongs at the end with a default, as `mdi` has, or the existing entries have to
// change.
struct SplitCase {
  const char* what;
  std::string bytes;
  int headerLines;
  std::vector<std::string> code;
  std::vector<std::pair<int, std::string>> attributes;  // after code line, bytes
  std::string vbName;
  std::string designerType;
  bool mdi = false;
};

// gtest finds this overload through the namespace of SplitCase and prints the description instead
// of the raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << c.what;
}

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

// Runs once for each table entry. The assertion on `file` has to come first, because the checks
// after it dereference the optional, which is empty when Parse fails.
TEST_P(SplitTest, FindsHeaderAttributesAndCode) {
  const SplitCase& c = GetParam();
  std::string error;
  const auto file = Split(c.bytes, error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->HeaderLineCount(), c.headerLines);
  EXPECT_EQ(CodeLines(*file), c.code);
  std::vector<std::pair<int, std::string>> attributes;
  for (const AttributeLine& a : file->Attributes()) attributes.emplace_back(a.afterCodeLine, a.bytes);
  EXPECT_EQ(attributes, c.attributes);
  EXPECT_EQ(file->VbName(), c.vbName);
  EXPECT_EQ(file->DesignerType(), c.designerType);
  EXPECT_EQ(file->IsMdiForm(), c.mdi);
  // Covers what the checks above leave out: the header's text, the line ends and a byte-order mark
  // must all come back in place.
  EXPECT_EQ(file->Serialize(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SplitTest,
    ::testing::Values(
        SplitCase{"module",
                  Join({"Attribute VB_Name = \"mMain\"", "Option Explicit", "", "Sub Main()",
                        "End Sub"}),
                  0,
                  {"Option Explicit", "", "Sub Main()", "End Sub"},
                  {{0, "Attribute VB_Name = \"mMain\""}},
                  "mMain",
                  ""},
        SplitCase{"class with BEGIN block and member attributes",
                  Join({"VERSION 1.0 CLASS", "BEGIN", "  MultiUse = -1  'True", "END",
                        "Attribute VB_Name = \"cItems\"", "Attribute VB_Exposed = False",
                        "Attribute VB_Ext_KEY = \"SavedWithClassBuilder6\" ,\"Yes\"",
                        "Option Explicit", "Public Property Get Item(ByVal i As Long) As Variant",
                        "Attribute Item.VB_UserMemId = 0",
                        "Attribute Item.VB_Description = \"One item\"", "  Item = i",
                        "End Property"}),
                  4,
                  {"Option Explicit", "Public Property Get Item(ByVal i As Long) As Variant",
                   "  Item = i", "End Property"},
                  {{0, "Attribute VB_Name = \"cItems\""},
                   {0, "Attribute VB_Exposed = False"},
                   {0, "Attribute VB_Ext_KEY = \"SavedWithClassBuilder6\" ,\"Yes\""},
                   {2, "Attribute Item.VB_UserMemId = 0"},
                   {2, "Attribute Item.VB_Description = \"One item\""}},
                  "cItems",
                  ""},
        SplitCase{"form with nested blocks, Object lines and a trailing blank",
                  Join({"VERSION 5.00",
                        "Object = \"{831FDD16-0C5C-11D2-A9FC-0000F8754DA1}#2.0#0\"; \"MSCOMCTL.OCX\"",
                        "Object = \"{F9043C88-F6F2-101A-A3C9-08002B2F49FB}#1.2#0\"; \"comdlg32.ocx\"",
                        "Begin VB.Form fMain ", "   Caption         =   \"Main\"",
                        "   MDIChild        =   -1  'True",
                        "   Begin MSComctlLib.ImageList imlIcons ",
                        "      BeginProperty Images {2C247F25-8591-11D1-B16A-00C0F0283628} ",
                        "         NumListImages   =   1",
                        "         BeginProperty ListImage1 {2C247F27-8591-11D1-B16A-00C0F0283628} ",
                        "            Picture         =   \"fMain.frx\":0000",
                        "            Key             =   \"\"", "         EndProperty",
                        "      EndProperty", "   End", "   Begin VB.Frame fra ",
                        "      Begin VB.CommandButton cmdOk ", "         Caption = \"End\"",
                        "      End", "   End", "End", "Attribute VB_Name = \"fMain\"",
                        "Private WithEvents mTimer As cTimer",
                        "Attribute mTimer.VB_VarHelpID = -1", "Private Sub Form_Load()",
                        "End Sub"}),
                  21,
                  {"Private WithEvents mTimer As cTimer", "Private Sub Form_Load()", "End Sub"},
                  {{0, "Attribute VB_Name = \"fMain\""}, {1, "Attribute mTimer.VB_VarHelpID = -1"}},
                  "fMain",
                  "VB.Form"},
        SplitCase{"MDI form",
                  Join({"VERSION 5.00", "Begin VB.MDIForm fFrame ", "   Begin VB.Menu mnuFile",
                        "      Caption = \"&File\"", "   End", "End",
                        "Attribute VB_Name = \"fFrame\""}),
                  6,
                  {},
                  {{0, "Attribute VB_Name = \"fFrame\""}},
                  "fFrame",
                  "VB.MDIForm",
                  true},
        SplitCase{"designer named by GUID",
                  Join({"VERSION 5.00", "Begin {AC0714F6-3D04-11D1-AE7D-00A0C90F26F4} Connect ",
                        "   _ExtentX        =   11298", "   _Version        =   393216",
                        "   Description     =   \"An add-in\"", "End",
                        "Attribute VB_Name = \"Connect\"", "Option Explicit"}),
                  6,
                  {"Option Explicit"},
                  {{0, "Attribute VB_Name = \"Connect\""}},
                  "Connect",
                  "{AC0714F6-3D04-11D1-AE7D-00A0C90F26F4}"},
        SplitCase{"property named Begin or End inside a block, lower case keywords",
                  Join({"version 5.00", "begin VB.UserControl uc", "   Begin = 1",
                        "   End = 2   'not a close", "   beginproperty Font", "   endproperty",
                        "end", "attribute vb_name = \"uc\"", "Sub Go()", "End Sub"}),
                  7,
                  {"Sub Go()", "End Sub"},
                  {{0, "attribute vb_name = \"uc\""}},
                  "uc",
                  "VB.UserControl"},
        SplitCase{"attribute after a continued line is code",
                  Join({"Attribute VB_Name = \"m\"", "Const A = 1, _",
                        "Attribute B = 2", "Dim x"}),
                  0,
                  {"Const A = 1, _", "Attribute B = 2", "Dim x"},
                  {{0, "Attribute VB_Name = \"m\""}},
                  "m",
                  ""},
        SplitCase{"attributes after the last code line, names that only start like keywords",
                  Join({"Objective = 1", "Beginning = 2", "AttributeX = 3",
                        "Attribute X.VB_MemberFlags = \"40\""}),
                  0,
                  {"Objective = 1", "Beginning = 2", "AttributeX = 3"},
                  {{3, "Attribute X.VB_MemberFlags = \"40\""}},
                  "",
                  ""},
        SplitCase{"empty file", "", 0, {}, {}, "", ""},
        SplitCase{"line ends LF, lone CR, CR LF mixed, no final line end",
                  "Attribute VB_Name = \"m\"\na\rb\r\n\r\nc", 0,
                  {"a", "b", "", "c"}, {{0, "Attribute VB_Name = \"m\""}}, "m", ""},
        SplitCase{"final line break adds no line; a blank line after it does",
                  "a\r\n\r\n", 0, {"a", ""}, {}, "", ""},
        SplitCase{"CR before CR LF", "a\r\r\nb", 0, {"a", "", "b"}, {}, "", ""},
        // A byte-order mark is no part of the VERSION line, and the text after it is UTF-8.
        SplitCase{"form after a UTF-8 byte-order mark",
                  "\xEF\xBB\xBF" + Join({"VERSION 5.00", "Begin VB.Form fGr\xC3\xB6\xC3\x9F" "e",
                                       "End", "Attribute VB_Name = \"fGr\xC3\xB6\xC3\x9F" "e\"",
                                       "Dim \xCE\xB6 ' \xE2\x80\x93 x"}),
                  3,
                  {"Dim \u03B6 ' \u2013 x"},
                  {{0, "Attribute VB_Name = \"fGr\xC3\xB6\xC3\x9F" "e\""}},
                  "fGr\u00F6\u00DF" "e",
                  "VB.Form"},
        SplitCase{"module after a UTF-8 byte-order mark, bytes that are no UTF-8",
                  "\xEF\xBB\xBF" + Join({"Attribute VB_Name = \"m\"", "x = \"\xE9\xC3(\xF0\x9F\x98\"",
                                       "\xEF\xBB\xBF"}, "\n"),
                  0,
                  {"x = \"\uFFFD\uFFFD(\uFFFD\uFFFD\uFFFD\"", "\uFEFF"},
                  {{0, "Attribute VB_Name = \"m\""}},
                  "m",
                  ""},
        SplitCase{"only a byte-order mark", "\xEF\xBB\xBF", 0, {}, {}, "", ""},
        SplitCase{"half a byte-order mark is code", "\xEF\xBBx\r\n", 0, {"\u00EF\u00BBx"}, {}, "", ""}),
    platform::testing::PrintedCaseName());

TEST(SourceFileTest, ByteOrderMarkIsKeptApart) {
  std::string error;
  const std::string bytes = "\xEF\xBB\xBFVERSION 1.0 CLASS\r\nBEGIN\r\nEND\r\nAttribute VB_Name = \"c\"\r\n";
  const auto file = Split(bytes, error, 1251);
  ASSERT_TRUE(file) << error;
  EXPECT_TRUE(file->HasUtf8Bom());
  EXPECT_EQ(file->HeaderBytes(), "VERSION 1.0 CLASS\r\nBEGIN\r\nEND\r\n");
  EXPECT_EQ(file->Attributes().at(0).fileLine, 4);
  EXPECT_EQ(file->Serialize(), bytes);
  // Without the three bytes of the mark the same text must split as before, and Serialize must not
  // add a mark.
  const auto plain = Split(bytes.substr(3), error, 1251);
  ASSERT_TRUE(plain) << error;
  EXPECT_FALSE(plain->HasUtf8Bom());
  EXPECT_EQ(plain->Serialize(), bytes.substr(3));
}

TEST(SourceFileTest, KeepsLineEndStyleAndRebuildsVariants) {
  const std::string crlf = Join({"VERSION 5.00", "Begin VB.Form f", "End",
                                 "Attribute VB_Name = \"f\"", "Sub A()", "End Sub"});
  for (const std::string_view end : {"\r\n", "\n", "\r"}) {
    std::string bytes;
    // Each LF becomes the wanted line end and each CR is dropped, so a CR LF turns into exactly
    // one `end`.
    for (const char c : crlf) {
      if (c == '\n') bytes += end;
      else if (c != '\r') bytes += c;
    }
    for (const bool finalBreak : {true, false}) {
      const std::string input = finalBreak ? bytes : bytes.substr(0, bytes.size() - end.size());
      std::string error;
      const auto file = Split(input, error);
      ASSERT_TRUE(file) << error;
      EXPECT_EQ(LineEndBytes(file->LineEndStyle()), end);
      EXPECT_EQ(file->HeaderLineCount(), 3);
      EXPECT_EQ(CodeLines(*file), (std::vector<std::string>{"Sub A()", "End Sub"}));
      EXPECT_EQ(file->CodeLineEnd(2), finalBreak ? file->LineEndStyle() : LineEnd::kNone);
      EXPECT_EQ(file->Serialize(), input);
    }
  }
}

struct BadCase {
  const char* what;
  std::string bytes;
  std::string message;  // "Test.frm: line N: ..." prefix expected
};

void PrintTo(const BadCase& c, std::ostream* out) {
  *out << c.what;
}

class BadFileTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadFileTest, FailsWithFileAndLine) {
  const BadCase& c = GetParam();
  std::string error;
  EXPECT_FALSE(Split(c.bytes, error));
  // The error is cut to the length of `message`, so an entry has to match from the first character
  // but may stop early. On a mismatch the whole error is printed.
  EXPECT_EQ(error.substr(0, c.message.size()), c.message) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    ::testing::Values(
        BadCase{"header that never ends",
                Join({"VERSION 5.00", "Begin VB.Form f", "   Begin VB.Label l", "   End",
                      "Attribute VB_Name = \"f\"", "Sub A()", "End Sub"}),
                "Test.frm: line 2: Begin without End"},
        BadCase{"property block that never ends",
                Join({"VERSION 5.00", "Begin VB.Form f", "   BeginProperty Font",
                      "   Name = \"Arial\""}),
                "Test.frm: line 3: BeginProperty without EndProperty"},
        BadCase{"End closing a BeginProperty",
                Join({"VERSION 5.00", "Begin VB.Form f", "   BeginProperty Font", "   End",
                      "End"}),
                "Test.frm: line 4: End closes the BeginProperty of line 3"},
        BadCase{"binary garbage", std::string("Attribute VB_Name = \"m\"\r\n\x01\x02\0\xFF", 29),
                "Test.frm: line 2: binary data"},
        BadCase{"10 MB line", "Sub A()\r\n" + std::string(10 * 1024 * 1024, 'x') + "\r\nEnd Sub",
                "Test.frm: line 2: line of 10485760 bytes"}),
    platform::testing::PrintedCaseName());

// The header has 12003 lines: VERSION, the form's Begin and End, and four for each of 3000 labels.
// Closing a label must leave the form's block open, so the header ends only at the last End.
TEST(SourceFileTest, HugeHeaderEndsWhereItsBlockEnds) {
  std::string bytes = "VERSION 5.00\r\nBegin VB.Form f\r\n";
  for (int i = 0; i < 3000; ++i) {
    bytes += "   Begin VB.Label l" + std::to_string(i) + "\r\n      BeginProperty Font\r\n"
             "      EndProperty\r\n   End\r\n";
  }
  bytes += "End\r\nAttribute VB_Name = \"f\"\r\nDim x\r\n";
  std::string error;
  const auto file = Split(bytes, error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->HeaderLineCount(), 3 + 4 * 3000);
  EXPECT_EQ(CodeLines(*file), std::vector<std::string>{"Dim x"});
  EXPECT_EQ(file->Serialize(), bytes);
}

// One code line in the bytes of its code page and in UTF-8. `characters` counts code points, not
// bytes: under code page 936 the four bytes after "Dim " are two characters, which with 12 ASCII
// ones makes 14.
struct CodePageCase {
  int codePage;
  std::string ansi;  // one code line
  std::string utf8;
  size_t characters;
};

void PrintTo(const CodePageCase& c, std::ostream* out) {
  *out << "code page " << c.codePage;
}

class CodePageTest : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageTest, OneCharacterIsOneColumn) {
  const CodePageCase& c = GetParam();
  // The two bytes after "Dim " serve as the module's name, so each `ansi` has to begin with those
  // four characters. Under code page 936 the two bytes form one character.
  const std::string bytes =
      Join({"Attribute VB_Name = \"" + c.ansi.substr(4, 2) + "\"", c.ansi}, "\n");
  std::string error;
  const auto file = Split(bytes, error, c.codePage);
  ASSERT_TRUE(file) << error;
  ASSERT_EQ(file->CodeLineCount(), 1);
  const CodeText text = file->DecodeCode();
  EXPECT_EQ(text.Line(1), c.utf8);
  size_t characters = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx. Leaving them out counts just the first byte
  // of each character.
  for (const char ch : text.Line(1)) characters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  EXPECT_EQ(characters, c.characters);
  // Decoding must leave the kept bytes as they were, or the file could not be written back in its
  // own code page.
  EXPECT_EQ(file->CodeLineBytes(1), c.ansi);
  EXPECT_EQ(file->Serialize(), bytes);
}

// In the last case byte 0x81, to which code page 1252 assigns no character, is expected as U+0081,
// so it still takes one column.
INSTANTIATE_TEST_SUITE_P(
    Files, CodePageTest,
    ::testing::Values(
        CodePageCase{1253, "Dim \xE1\xF1\xE9\xE8\xEC\xFC\xF2 As Long",
                     "Dim \u03B1\u03C1\u03B9\u03B8\u03BC\u03CC\u03C2 As Long", 19},
        CodePageCase{1251, "Dim \xF1\xF7\xE5\xF2 As Long", "Dim \u0441\u0447\u0435\u0442 As Long", 16},
        CodePageCase{936, "Dim \xBC\xC6\xCA\xFD As Long", "Dim \u8BA1\u6570 As Long", 14},
        CodePageCase{1252, "Dim \xE4\xF6 As Long ' \x81", "Dim \u00E4\u00F6 As Long ' \u0081", 18}),
    platform::testing::PrintedCaseName());

// The file has no code lines, so this covers the attribute's own way through the codec: 0xE1 and
// 0xE2 are alpha and beta in code page 1253.
TEST(SourceFileTest, VbNameIsDecoded) {
  std::string error;
  const auto file = Split("Attribute VB_Name = \"m\xE1\xE2\"\r\n", error, 1253);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->VbName(), "m\u03B1\u03B2");
}

// Messages start with the path given to Read. `error` is used twice, so the second comparison also
// shows that an old message is replaced and not added to.
TEST(SourceFileTest, ReadNamesMissingFile) {
  std::string error;
  EXPECT_FALSE(SourceFile::Read("/nonexistent/x.bas", AnsiCodec::Get(1252), error));
  EXPECT_EQ(error, "/nonexistent/x.bas: file not found");
  const std::string folder = std::string(PLIXO_SOURCE_DIR) + "/examples";
  EXPECT_FALSE(SourceFile::Read(folder, AnsiCodec::Get(1252), error));
  EXPECT_EQ(error, folder + ": not a regular file");
}

// The file's size lies between the two values of kMaxFileBytes, 16 MB and 64 MB, so the same input
// must be refused with 4-byte pointers and read with 8-byte ones.
TEST(SourceFileTest, AFileLargerThanTheProcessCanAnalyseIsRefusedByItsSize) {
  // 20 MB of the densest code, one use of a name in every two bytes: more than a 32-bit
  // process can analyse (it ran out of memory there), within what a 64-bit one reads.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("plixo-large-" + std::to_string(sizeof(void*)) + ".bas");
  {
    // The inner scope closes the stream, so everything is written out before the size is taken and
    // the file is read.
    std::ofstream out(path, std::ios::binary);
    out << "Attribute VB_Name = \"mLarge\"\r\nPublic a As Long\r\nPublic Sub Work()\r\n";
    std::string line = "a=a";
    // "a=a", thirty times "+a" and a CR LF make 65 bytes with 32 uses of the name.
    for (int i = 0; i < 30; ++i) line += "+a";
    line += "\r\n";
    // The shift binds tighter than the comparison, so the loop stops at the first total of at
    // least 20 << 20 = 20971520 bytes, less than one line beyond it.
    for (size_t written = 0; written < 20u << 20; written += line.size()) out << line;
    out << "End Sub\r\n";
  }
  const std::uintmax_t size = std::filesystem::file_size(path);
  std::string error;
  const auto file = SourceFile::Read(path.string(), AnsiCodec::Get(1252), error);
  std::filesystem::remove(path);
  if (sizeof(void*) == 4) {
    EXPECT_FALSE(file);
    // Parse words its own size message without "at most", so this text shows that the file is
    // refused while it is read, before Parse sees any bytes.
    EXPECT_EQ(error, path.string() + ": file too large (" + std::to_string(size) + " bytes; at most " +
                         std::to_string(16u << 20) + ")");
  } else {
    EXPECT_TRUE(file) << error;
  }
  EXPECT_LT(size, std::uintmax_t{64} << 20);  // under the limit that was there before
}

// Each sample file is split as stored, with LF only and with CR only. Each form must rebuild
// exactly and have a module name, and the code lines must not depend on the line ends.
TEST(SourceFileTest, SampleFilesRebuildExactly) {
  const std::filesystem::path dir = std::filesystem::path(PLIXO_SOURCE_DIR) / "examples/Sample";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    // Leaves out the .vbp file, names without an extension and names that begin with a dot; what
    // remains must parse and carry a VB_Name.
    if (ext == ".vbp" || ext.empty() || entry.path().filename().string()[0] == '.') continue;
    std::string bytes;
    std::string error;
    ASSERT_TRUE(ReadFileBytes(entry.path().string(), SourceFile::kMaxFileBytes, bytes, error))
        << error;
    ASSERT_NE(bytes.find("\r\n"), std::string::npos) << entry.path();
    std::string lf;
    std::string cr;
    for (size_t i = 0; i < bytes.size(); ++i) {
      // Drops the CR of each CR LF. The LF after it then goes into `lf` unchanged and into `cr` as
      // a CR.
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
      lf += bytes[i];
      cr += bytes[i] == '\n' ? '\r' : bytes[i];
    }
    std::vector<std::string> crlfLines;
    const auto file = SourceFile::Read(entry.path().string(), AnsiCodec::Get(1252), error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->Serialize(), bytes);
    EXPECT_EQ(file->LineEndStyle(), LineEnd::kCrLf);
    for (const std::string& variant : {bytes, lf, cr}) {
      const auto parsed = SourceFile::Parse(variant, entry.path().string(), AnsiCodec::Get(1252), error);
      ASSERT_TRUE(parsed) << error;
      EXPECT_EQ(parsed->Serialize(), variant) << entry.path();
      EXPECT_FALSE(parsed->VbName().empty()) << entry.path();
      // The stored bytes come first and set the expected code lines; the later forms are compared
      // with them.
      if (crlfLines.empty()) crlfLines = CodeLines(*parsed);
      else EXPECT_EQ(CodeLines(*parsed), crlfLines) << entry.path();
    }
    ++files;
  }
  // Keeps the test from passing when the loop finds no files. Adding a sample file to the folder
  // means raising this number.
  EXPECT_EQ(files, 6);
}

}  // namespace
}  // namespace host

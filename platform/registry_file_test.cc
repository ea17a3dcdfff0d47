/*
 * Checks the registry file format as a conversion in memory, with no file on disk. Text goes
 * through ParseRegistryFile into a RegistryDocument, or into an error with its line, and
 * SerializeRegistryFile turns a document back into bytes. The first two tests share kCanonical, so
 * a change to the writer's layout has to be made there too. The others feed looser or broken
 * input, edit a document by key path and value name, and convert between code page 1252, UTF-16LE
 * and UTF-8.
 */
#include "platform/registry_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> Utf16(std::string_view utf8) {
  std::vector<std::uint8_t> out;
  // An EXPECT, because gtest's ASSERT macros return without a value and so cannot stand in a
  // function that returns one.
  EXPECT_TRUE(Utf8ToUtf16Le(utf8, out));
  return out;
}

/// A REG_SZ's data: the text in UTF-16LE and its terminating zero.
std::vector<std::uint8_t> Text(std::string_view utf8) {
  // "A" becomes 41 00 and, with the zero unit added below, 41 00 00 00.
  std::vector<std::uint8_t> out = Utf16(utf8);
  out.insert(out.end(), {0, 0});
  return out;
}

// The whole file as this program writes it; parsing and writing it again must give it
// back byte for byte.
const std::string kCanonical =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; settings exported for the tests\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\VBA\\Microsoft Visual Basic]\r\n"
    "\"Fontface\"=\"Courier New\"\r\n"
    "\"Fontheight\"=dword:0000000c\r\n"
    "@=\"C:\\\\Program Files\\\\\\\"quoted\\\" Gr\xC3\xBC\xC3\x9F\x65 \xE4\xB8\xAD\"\r\n"
    "; a comment among the values\r\n"
    "\"Empty\"=\"\"\r\n"
    "\r\n"
    "[HKEY_CLASSES_ROOT\\Plixo.dWendlock]\r\n"
    "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
    "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\r\n"
    "  2f,30\r\n"
    "\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n"
    "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    "\"Big\"=hex(b):01,00,00,00,00,00,00,80\r\n"
    "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n"
    "\"NoZero\"=hex(1):61,00\r\n"
    "\"Short\"=hex(4):01,02\r\n"
    "\"Nothing\"=hex(0):\r\n"
    "\r\n";

TEST(RegistryFile, CanonicalFileRoundTripsByteForByte) {
  const RegistryParse parse = ParseRegistryFile(kCanonical);
  ASSERT_EQ(parse.error, "");
  const RegistryDocument& doc = parse.document;
  ASSERT_EQ(doc.keys.size(), 2u);
  EXPECT_EQ(doc.leadingComments, std::vector<std::string>{"; settings exported for the tests"});

  const RegistryKey& vba = doc.keys[0];
  // Comments count as entries: four values and the comment between them make five, which is why
  // entries[3] below is the comment.
  EXPECT_EQ(vba.entries.size(), 5u);
  EXPECT_EQ(*vba.FindValue("Fontface"), (RegistryValue{"Fontface", REG_SZ, Text("Courier New")}));
  // The explicit length 4 keeps the three zero bytes; a plain literal would end at the first of
  // them.
  EXPECT_EQ(vba.FindValue("Fontheight")->data, Bytes(std::string("\x0c\0\0\0", 4)));
  // The default value, written as @ in the file, is stored under the empty name.
  EXPECT_EQ(vba.FindValue("")->data,
            Text("C:\\Program Files\\\"quoted\" Gr\xC3\xBC\xC3\x9F\x65 \xE4\xB8\xAD"));
  EXPECT_TRUE(vba.entries[3].isComment);

  const RegistryKey& cls = doc.keys[1];
  std::vector<std::uint8_t> blob;
  // 49 bytes, enough for the writer to break the line twice: 22 bytes on the first line, 25 on the
  // second and 2 on the last.
  for (int i = 0; i <= 0x30; ++i) blob.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(*cls.FindValue("Blob"), (RegistryValue{"Blob", REG_BINARY, blob}));
  EXPECT_EQ(cls.FindValue("Path")->type, REG_EXPAND_SZ);
  EXPECT_EQ(cls.FindValue("Path")->data, Text("%A%"));
  EXPECT_EQ(cls.FindValue("List")->type, REG_MULTI_SZ);
  EXPECT_EQ(cls.FindValue("Big")->type, REG_QWORD);
  EXPECT_EQ(cls.FindValue("Nothing")->type, REG_NONE);
  EXPECT_TRUE(cls.FindValue("Nothing")->data.empty());

  // This also covers the values not looked at above. "Lines" holds a line break, "NoZero" lacks
  // its terminating zero and "Short" is a dword of two bytes, so the quoted and dword: forms
  // cannot express them and they must come back as hex(n).
  EXPECT_EQ(SerializeRegistryFile(doc), kCanonical);
}

TEST(RegistryFile, Utf16AndUtf8WithBomReadAsTheSameDocument) {
  const RegistryDocument expected = ParseRegistryFile(kCanonical).document;
  std::vector<std::uint8_t> units = Utf16(kCanonical);
  // FF FE is the byte order mark of UTF-16LE; the units after it are already in that order.
  std::string utf16 = "\xFF\xFE" + std::string(units.begin(), units.end());
  const RegistryParse fromUtf16 = ParseRegistryFile(utf16);
  ASSERT_EQ(fromUtf16.error, "");
  EXPECT_EQ(fromUtf16.document, expected);
  const RegistryParse fromBom = ParseRegistryFile("\xEF\xBB\xBF" + kCanonical);
  ASSERT_EQ(fromBom.error, "");
  EXPECT_EQ(fromBom.document, expected);
}

// Forms the reader accepts that the writer writes differently.
TEST(RegistryFile, LenientInputIsWrittenInTheOneForm) {
  struct Case {
    const char* input;
    const char* written;  // the sections after the header and blank line, LF for CR LF
  };
  // In the third case [hkcr\a] joins the earlier [HKCR\A], and "X" replaces the value of "x" but
  // not its spelling. In the fourth, [-HKCU\a] also removes A\B, so the later [HKCU\A] is a new
  // key behind C, and "w"=- leaves it empty. Under REGEDIT4 the bytes 25,41,e9,00 are single
  // characters, widened to 25,00,41,00,e9,00,00,00.
  const Case cases[] = {
      {"REGEDIT4\n[hkcu\\Software\\X]\n\"a\"=DWORD:A\n",  // LF, abbreviation, short dword
       "[HKEY_CURRENT_USER\\Software\\X]\n\"a\"=dword:0000000a\n\n"},
      {"REGEDIT4\n[HKLM\\S]\n  \"a\" = hex:1, 2,\\\n    ff,\\\n\n",  // spaces, continuation
       "[HKEY_LOCAL_MACHINE\\S]\n\"a\"=hex:01,02,ff\n\n"},
      {"REGEDIT4\n[HKCR\\A]\n\"x\"=\"1\"\n[HKCU\\B]\n[hkcr\\a]\n\"X\"=\"2\"\n\"y\"=\"3\"\n",
       "[HKEY_CLASSES_ROOT\\A]\n\"x\"=\"2\"\n\"y\"=\"3\"\n\n[HKEY_CURRENT_USER\\B]\n\n"},
      {"REGEDIT4\n[HKCU\\A\\B]\n\"v\"=\"1\"\n[HKCU\\C]\n[-HKCU\\a]\n[HKCU\\A]\n\"w\"=\"2\"\n\"w\"=-\n",
       "[HKEY_CURRENT_USER\\C]\n\n[HKEY_CURRENT_USER\\A]\n\n"},
      {"REGEDIT4\n[HKCU\\A]\n\"t\"=hex(2):25,41,e9,00\n",  // ANSI texts in the older format
       "[HKEY_CURRENT_USER\\A]\n\"t\"=hex(2):25,00,41,00,e9,00,00,00\n\n"},
      {"REGEDIT4\n[HKCU\\A]\n\"t\"=\"caf\xe9\"\n",  // an ANSI file
       "[HKEY_CURRENT_USER\\A]\n\"t\"=\"caf\xC3\xA9\"\n\n"},
      {"", ""},
      {"\n\n", ""},
  };
  for (const Case& c : cases) {
    const RegistryParse parse = ParseRegistryFile(c.input);
    ASSERT_EQ(parse.error, "") << c.input;
    std::string expected = "Windows Registry Editor Version 5.00\n\n" + std::string(c.written);
    std::string crlf;
    // Turns each LF of the expected text into CR LF, which keeps the table above readable.
    for (char ch : expected) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(SerializeRegistryFile(parse.document), crlf) << c.input;
  }
}

TEST(RegistryFile, MalformedFilesNameTheLine) {
  struct Case {
    std::string input;
    int line;
    const char* reason;
  };
  const std::string v5 = "Windows Registry Editor Version 5.00\r\n";
  std::vector<std::uint8_t> brokenUtf16 = Utf16(v5 + "\r\n[HKCU\\A]\r\n\"a\"=\"x\"\r\n");
  brokenUtf16.insert(brokenUtf16.end() - 6, {0x00, 0xD8});  // a lone high surrogate
  const Case cases[] = {
      {"Windows Registry Editor Version 4.00\r\n", 1, "first line"},
      {v5 + "\"a\"=\"b\"\r\n", 2, "before the first"},
      {v5 + "[HKCU\\A]\r\n\"a\"=\"b\r\n", 3, "closing quote"},
      {v5 + "[HKCU\\A]\r\n\"a\"=\"b\\n\"\r\n", 3, "unknown escape \\n"},
      {v5 + "[HKCU\\A]\r\n\"a\"=\"b\" x\r\n", 3, "after the closing quote"},
      {v5 + "[HKCU\\A]\r\n\r\n\"a\"=dword:123456789\r\n", 4, "1 to 8"},
      {v5 + "[HKCU\\A]\r\n\"a\"=hex:01,0g\r\n", 3, "two hexadecimal digits"},
      {v5 + "[HKCU\\A]\r\n\"a\"=hex(x):01\r\n", 3, "type number"},
      {v5 + "[HKCU\\A]\r\n\"a\"=hex:01,\\", 3, "ends with a backslash"},
      {v5 + "[HKCU\\A]\r\n\"a\"=word:1\r\n", 3, "must be"},
      {v5 + "[HKEY_NOWHERE\\A]\r\n", 2, "is not a key path"},
      {v5 + "[HKCU\\A\\\\B]\r\n", 2, "is not a key path"},
      {v5 + "[HKCU\\A\r\n", 2, "end with ']'"},
      {v5 + "[-HKCU\\A]\r\n\"a\"=\"b\"\r\n", 3, "deletion section"},
      {v5 + "[HKCU\\A]\r\nFontface=Arial\r\n", 3, "expected a [KEY]"},
      {v5 + "\r\n[HKCU\\A]\r\n\"a\"=\"\xC3\"\r\n", 4, "not valid UTF-8"},
      {"\xFF\xFE" + std::string(brokenUtf16.begin(), brokenUtf16.end()), 4, "broken UTF-16"},
  };
  for (const Case& c : cases) {
    const RegistryParse parse = ParseRegistryFile(c.input);
    EXPECT_EQ(parse.errorLine, c.line) << c.input;
    EXPECT_NE(parse.error.find(c.reason), std::string::npos) << c.input << " gave " << parse.error;
    // No partial document comes back, even when a valid section stood before the bad line.
    EXPECT_TRUE(parse.document.keys.empty());
  }
}

TEST(RegistryFile, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
  RegistryDocument doc;
  doc.SetValue("HKEY_CURRENT_USER\\Software\\Plixo", {"Fontface", REG_SZ, Text("A")});
  doc.SetValue("hkey_current_user\\SOFTWARE\\plixo", {"FONTFACE", REG_SZ, Text("B")});
  ASSERT_EQ(doc.keys.size(), 1u);
  EXPECT_EQ(doc.keys[0].path, "HKEY_CURRENT_USER\\Software\\Plixo");
  ASSERT_EQ(doc.keys[0].entries.size(), 1u);
  EXPECT_EQ(doc.keys[0].entries[0].value.name, "Fontface");
  EXPECT_EQ(doc.keys[0].entries[0].value.data, Text("B"));
  EXPECT_TRUE(doc.KeyExists("HKEY_CURRENT_USER\\software"));  // through the key below it
  // Paths match by whole components, so "Soft" does not find "Software".
  EXPECT_FALSE(doc.KeyExists("HKEY_CURRENT_USER\\Soft"));
  EXPECT_TRUE(doc.DeleteValue("HKEY_CURRENT_USER\\SOFTWARE\\PLIXO", "fontFace"));
  // Removing the last value left its key in place. The tree is named here by a parent that has no
  // section of its own.
  EXPECT_TRUE(doc.DeleteTree("HKEY_CURRENT_USER\\software"));
  EXPECT_TRUE(doc.keys.empty());
  // Only the root's abbreviation is spelled out; the case of the rest stays. A path with an empty
  // last component is refused with an empty string.
  EXPECT_EQ(NormalizeKeyPath("hklm\\A\\b"), "HKEY_LOCAL_MACHINE\\A\\b");
  EXPECT_EQ(NormalizeKeyPath("HKCU\\A\\"), "");
}

TEST(RegistryFile, Cp1252Conversions) {
  // U+20AC euro is 0x80 in 1252; U+4E2D and U+1F600 (a surrogate pair) have no 1252 form;
  // a lone surrogate is broken UTF-16.
  const std::vector<std::uint8_t> units = {0xAC, 0x20, 0xE9, 0x00, 0x2D, 0x4E, 0x3D, 0xD8, 0x00,
                                           0xDE, 0x00, 0xDC, 0x41, 0x00, 0x00, 0x00, 0x7A};
  // The euro gives 80 and E9 stays. The three question marks stand for U+4E2D, the surrogate pair
  // as one character, and the lone DC00. The zero unit is kept, and the odd last byte 7A is
  // dropped because it makes no whole unit.
  EXPECT_EQ(Utf16LeToCp1252(units), std::string("\x80\xE9???A\0", 7));
  // 0x81 has no character in 1252 and passes through as U+0081 instead of becoming a question
  // mark.
  EXPECT_EQ(Cp1252ToUtf16Le("\x80\x81z"), (std::vector<std::uint8_t>{0xAC, 0x20, 0x81, 0x00, 'z', 0x00}));
  EXPECT_EQ(Cp1252ToUtf8("caf\xE9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace platform

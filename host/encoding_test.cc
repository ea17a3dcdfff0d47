#include "host/encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/case_name_test_util.h"

namespace host {
namespace {

/// Number of UTF-8 characters (code points) in valid UTF-8.
size_t CharCount(const std::string& utf8) {
  size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

struct DecodeCase {
  int codePage;
  std::string ansi;
  std::string utf8;
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
  // Control bytes and those from 0x80 up as hex: they are no UTF-8 of their own.
  *out << "code page " << c.codePage << " ";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : c.ansi) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x80) {
      *out << ch;
    } else {
      *out << "\\x" << kHex[byte >> 4] << kHex[byte & 0xF];
    }
  }
}

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DecodesOneCharacterPerAnsiCharacter) {
  const DecodeCase& c = GetParam();
  const auto codec = AnsiCodec::Get(c.codePage);
  ASSERT_NE(codec, nullptr) << c.codePage;
  EXPECT_EQ(codec->Decode(c.ansi), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, DecodeTest,
    ::testing::Values(
        DecodeCase{1252, "Dim x", "Dim x"},
        DecodeCase{1252, "caf\xE9 \x80 \x96", "caf\u00E9 \u20AC \u2013"},
        // Undefined bytes: 0x80-0x9F are the control characters of their number, as
        // Windows decodes them; others, and user-defined characters, are U+FFFD.
        DecodeCase{1252, "a\x81z\x8D\x8F\x90\x9D", "a\u0081z\u008D\u008F\u0090\u009D"},
        DecodeCase{1253, "\x81\xAA\xD2\xFF", "\u0081\uFFFD\uFFFD\uFFFD"},
        DecodeCase{1251, "\x98", "\u0098"},
        DecodeCase{932, "\x80\xF0\x40", "\u0080\uFFFD@"},  // F040 is a user-defined character
        DecodeCase{936, "\xAA\xA1 x", "\uFFFD\uFFFD x"},  // AAA1 is a user-defined character
        DecodeCase{1253, "\xE1\xE2\xE3 = 1", "\u03B1\u03B2\u03B3 = 1"},
        DecodeCase{1251, "\xD1\xF7\xE5\xF2", "\u0421\u0447\u0435\u0442"},
        DecodeCase{936, "\xC4\xE3\xBA\xC3 = 1", "\u4F60\u597D = 1"},
        DecodeCase{936, "\x80", "\u20AC"},
        DecodeCase{936, "a\xC4", "a\uFFFD"},          // lead byte at the end
        DecodeCase{936, "\xC4\x0A\xC4\xE3", "\uFFFD\n\u4F60"},  // lead byte, bad trail
        DecodeCase{936, "\xFF", "\uFFFD"}),
    platform::testing::PrintedCaseName());

TEST(AnsiCodecTest, RoundTripsEverySingleByteCharacter) {
  for (const int cp : {1250, 1251, 1252, 1253, 1254, 1257}) {
    const auto codec = AnsiCodec::Get(cp);
    ASSERT_NE(codec, nullptr) << cp;
    for (int b = 0; b < 256; ++b) {
      const std::string ansi(1, static_cast<char>(b));
      const std::string utf8 = codec->Decode(ansi);
      EXPECT_EQ(CharCount(utf8), 1u) << cp << " " << b;
      if (utf8 == "\uFFFD") continue;
      bool lossless = false;
      EXPECT_EQ(codec->Encode(utf8, &lossless), ansi) << cp << " " << b;
      EXPECT_TRUE(lossless);
    }
  }
}

TEST(AnsiCodecTest, DoubleByteCharactersRoundTrip) {
  const auto codec = AnsiCodec::Get(936);
  ASSERT_NE(codec, nullptr);
  EXPECT_TRUE(codec->IsDoubleByte());
  int checked = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const std::string ansi = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::string utf8 = codec->Decode(ansi);
      if (utf8.find("\uFFFD") != std::string::npos) continue;
      ASSERT_EQ(CharCount(utf8), 1u) << lead << " " << trail;
      // Where two byte pairs share one character, encoding picks one of them.
      EXPECT_EQ(codec->Decode(codec->Encode(utf8)), utf8) << lead << " " << trail;
      ++checked;
    }
  }
  EXPECT_GT(checked, 20000);
  EXPECT_EQ(codec->Encode("x = \u4F60\u597D"), "x = \xC4\xE3\xBA\xC3");
}

TEST(AnsiCodecTest, EncodeMarksWhatTheCodePageCannotHold) {
  const auto codec = AnsiCodec::Get(1252);
  ASSERT_NE(codec, nullptr);
  bool lossless = true;
  EXPECT_EQ(codec->Encode("a\u4F60b", &lossless), "a?b");
  EXPECT_FALSE(lossless);
  EXPECT_EQ(codec->Encode("\xC3(\xFF", &lossless), "?(?");  // invalid UTF-8
  EXPECT_FALSE(lossless);
  EXPECT_EQ(codec->Encode("\xE2\x82", &lossless), "??");  // cut-off sequence
  EXPECT_EQ(codec->Encode("Gr\u00FC\u00DFe", &lossless), "Gr\xFC\xDF" "e");
  EXPECT_TRUE(lossless);
}

TEST(AnsiCodecTest, RefusesWhatIsNoAnsiCodePage) {
  for (const int cp : {0, -1, 1200, 65001, 99999, 37 /* EBCDIC */}) {
    EXPECT_EQ(AnsiCodec::Get(cp), nullptr) << cp;
  }
  const auto a = AnsiCodec::Get(1253);
  EXPECT_EQ(a, AnsiCodec::Get(1253));  // built once
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->CodePage(), 1253);
  EXPECT_FALSE(a->IsDoubleByte());
}

}  // namespace
}  // namespace host

// The POSIX side of platform/user_locale.h: towupper in the current locale, or in C.UTF-8
// where the current one is an ASCII locale (C, POSIX) without letters beyond ASCII.

#include "platform/user_locale.h"

#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

/// The code point of the UTF-8 sequence at text[i] and its length; length 0 when the bytes
/// there are no valid sequence.
std::uint32_t Decode(std::string_view text, size_t i, size_t& length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = byte(i);
  length = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  size_t n = 0;
  std::uint32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    c = lead & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = c << 6 | (byte(i + k) & 0x3F);
  }
  // No overlong forms, surrogates or code points beyond U+10FFFF.
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c < 0xE000)) {
    return 0;
  }
  length = n;
  return c;
}

void Encode(std::uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

/// The Unicode rules, for a locale that has none beyond ASCII; null when not installed.
locale_t UnicodeRules() {
  static const locale_t rules = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return rules;
}

}  // namespace

std::string UpperCaseInUserLocale(std::string_view text) {
  const char* codeset = ::nl_langinfo(CODESET);
  const bool ascii = codeset == nullptr || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
  const locale_t fallback = ascii ? UnicodeRules() : static_cast<locale_t>(nullptr);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = 0;
    const std::uint32_t c = Decode(text, i, length);
    if (length == 0) {
      out += text[i++];  // not UTF-8: kept
      continue;
    }
    const wint_t wide = static_cast<wint_t>(c);
    wint_t upper = wide;
    if (!ascii) {
      upper = ::towupper(wide);
    } else if (fallback != static_cast<locale_t>(nullptr)) {
      upper = ::towupper_l(wide, fallback);
    } else if (c >= 'a' && c <= 'z') {
      upper = static_cast<wint_t>(c - 'a' + 'A');
    }
    Encode(static_cast<std::uint32_t>(upper), out);
    i += length;
  }
  return out;
}

}  // namespace platform

// The Windows side of platform/user_locale.h: LCMapStringEx in the user's locale with its
// linguistic casing (so that a Turkish "i" gives "İ"). The C library's LC_CTYPE does not
// change it: on Windows the user's regional settings are the user's locale.

#include "platform/user_locale.h"

#include <cstdint>

#include "platform/win32/system.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

/// The length of the well-formed UTF-8 sequence at text[i]; 0 when the bytes there are none.
size_t SequenceAt(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = byte(i);
  if (lead < 0x80) return 1;
  const size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  std::uint32_t c = lead & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = c << 6 | (byte(i + k) & 0x3F);
  }
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c < 0xE000)) {
    return 0;
  }
  return n;
}

std::string Upper(std::string_view utf8) {
  const std::wstring wide = win32::Widen(utf8);
  if (wide.empty()) return std::string(utf8);
  std::wstring upper(wide.size(), L'\0');
  // Upper-casing maps one UTF-16 unit to one, so the length stays.
  const int n = ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING,
                                wide.data(), static_cast<int>(wide.size()), upper.data(),
                                static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (n != static_cast<int>(wide.size())) return std::string(utf8);
  return win32::Narrow(upper);
}

}  // namespace

std::string UpperCaseInUserLocale(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t run = 0;  // start of the current run of UTF-8
  for (size_t i = 0; i < text.size();) {
    const size_t n = SequenceAt(text, i);
    if (n != 0) {
      i += n;
      continue;
    }
    out += Upper(text.substr(run, i - run));
    out += text[i++];  // not UTF-8: kept
    run = i;
  }
  out += Upper(text.substr(run));
  return out;
}

}  // namespace platform

// The Windows side of platform/user_locale.h: LCMapStringEx in the user's locale with its
// linguistic casing (so that a Turkish "i" gives "İ"). The C library's LC_CTYPE does not
// change it: on Windows the user's regional settings are the user's locale.

#include "platform/user_locale.h"

#include <cstdint>

#include "platform/win32/system.h"
#include "platform/utf8.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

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
    char32_t c = 0;
    const size_t n = Utf8SequenceAt(text, i, c);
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

std::tm LocalTime(std::time_t time) {
  std::tm local{};
  ::localtime_s(&local, &time);
  return local;
}

}  // namespace platform

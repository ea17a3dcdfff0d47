// The POSIX side of platform/user_locale.h: towupper in the current locale, or in C.UTF-8
// where the current one is an ASCII locale (C, POSIX) without letters beyond ASCII.

#include "platform/user_locale.h"

#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstring>

#include "platform/utf8.h"

namespace platform {
namespace {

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
    char32_t c = 0;
    const size_t length = Utf8SequenceAt(text, i, c);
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
    AppendUtf8(out, static_cast<char32_t>(upper));
    i += length;
  }
  return out;
}

std::tm LocalTime(std::time_t time) {
  std::tm local{};
  ::localtime_r(&time, &local);
  return local;
}

}  // namespace platform

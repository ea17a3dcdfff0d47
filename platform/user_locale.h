#pragma once
// Text rules of the user's locale that the core needs.

#include <ctime>
#include <string>
#include <string_view>

namespace platform {

/// `text` (UTF-8) with every letter in capitals by the case rules of the user's locale (the
/// C library's current LC_CTYPE, which the programs set from the environment): "übersicht"
/// gives "ÜBERSICHT", and in a Turkish locale "i" gives "İ". A letter without a capital of
/// one character (ß) stays as it is. Where the locale knows no letters beyond ASCII (the C
/// locale), the Unicode rules apply. Bytes that are not UTF-8 stay as they are.
/// Cost: linear in the text. Threads: any, as long as none changes the locale meanwhile.
std::string UpperCaseInUserLocale(std::string_view text);

/// The calendar time of `time` in the user's time zone. Threads: any.
std::tm LocalTime(std::time_t time);

}  // namespace platform

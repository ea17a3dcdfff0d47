#pragma once
// Windows only: texts and paths between the core's UTF-8 and the system's UTF-16, and
// the system's messages. A narrow path at the system's interface would be read in the
// ANSI code page, so every path goes through WidePath before it reaches a call.

#include "platform/win32/system.h"

#include <string>
#include <string_view>

namespace platform::win32 {

/// UTF-16 of UTF-8 text; invalid bytes become U+FFFD.
std::wstring Widen(std::string_view utf8);
/// UTF-8 of UTF-16 text; a lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

/// UTF-8 of text in the user's ANSI code page (what the system's "A" calls return).
std::string AnsiToUtf8(std::string_view ansi);

/// The UTF-16 form of a UTF-8 path for the system's wide calls, with '\' for '/'. A path
/// too long for the classic limit (260 characters) is made absolute and given the
/// "\\?\" form, which lifts the limit for the calls that take it.
std::wstring WidePath(std::string_view utf8);

/// Whether a path's last name is one of the device names (CON, PRN, AUX, NUL, COM1-COM9,
/// LPT1-LPT9, COM and LPT with a superscript 1, 2 or 3; also with an extension or trailing
/// blanks and dots, in any letter case), which the system opens as a device wherever the
/// name stands.
bool IsDeviceName(std::string_view path);

/// The system's text for an error number, without its line break.
std::string SystemMessage(DWORD error);

}  // namespace platform::win32

#pragma once
// Windows only: the front end's texts between UTF-8 (the core's) and what the system's
// calls take: UTF-16 for the wide calls, the ANSI code page for the calls in their ANSI
// form.

#include <string>
#include <string_view>

#include "platform/win32/wide.h"

namespace plixo::win32 {

using platform::win32::AnsiToUtf8;
using platform::win32::Narrow;
using platform::win32::Widen;

/// UTF-8 text in the system's ANSI code page; a character the code page lacks becomes the
/// code page's default character ("?").
std::string Ansi(std::string_view utf8);

}  // namespace plixo::win32

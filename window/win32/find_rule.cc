// The find rule of window/find_rule.h on Windows: letters beyond ASCII are upper-cased by
// the system's own Unicode mapping (CharUpperBuffW).

#include "window/find_rule.h"

#include "platform/win32/wide.h"

namespace plixo {
namespace {

// Plain ASCII is changed in place, byte by byte. One byte of 0x80 or more means a multi-byte
// character, which cannot be mapped by single bytes, so the original text is then converted as a
// whole.
void Upper(std::string_view text, std::string& out) {
  out.assign(text);
  bool ascii = true;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
    }
  }
  if (!ascii) {
    std::wstring wide = platform::win32::Widen(text);
    CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    out = platform::win32::Narrow(wide);
  }
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string out;
  Upper(text, out);
  return out;
}

void NamePart(std::string_view text, std::string& out) {
  // Without a blank, find returns npos and substr takes the whole text.
  const size_t blank = text.find(' ');
  Upper(text.substr(0, blank), out);
}

std::string NamePart(std::string_view text) {
  std::string out;
  NamePart(text, out);
  return out;
}

// Compares exactly, so both texts must already be upper case. With 1, "FORM1.LOAD" matches "FORM1"
// or "FORM1.LOAD" but not "LOAD"; with another value "LOAD" matches too.
bool NameMatches(std::string_view namePart, std::string_view searchText, int wholeWordOnly) {
  if (wholeWordOnly == 1) {
    if (namePart == searchText) return true;
    const size_t dot = namePart.find('.');
    return dot != std::string_view::npos && namePart.substr(0, dot) == searchText;
  }
  return namePart.find(searchText) != std::string_view::npos;
}

}  // namespace plixo

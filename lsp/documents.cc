/*
 * Converts between file URIs and local paths, and applies ranged edits to UTF-8 text. ReplaceRange
 * resolves both ends through OffsetOf before it touches the text, so both positions refer to the
 * text as it was before the edit.
 */
#include "lsp/documents.h"

namespace lsp {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only `text` is folded, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

bool IsDriveLetter(std::string_view path) {
  return path.size() >= 3 && path[0] == '/' &&
         ((path[1] >= 'A' && path[1] <= 'Z') || (path[1] >= 'a' && path[1] <= 'z')) &&
         path[2] == ':';
}

}  // namespace

std::optional<std::string> PathOfUri(std::string_view uri) {
  if (!StartsWithNoCase(uri, "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view authority = rest.substr(0, slash);
    if (!authority.empty() && authority != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  // Query and fragment are cut before unescaping, so an escaped %3F or %23 stays part of the path.
  const size_t cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  std::string path;
  path.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must exist: "%4" at the end is refused. For %C3 the digits give 12 * 16 + 3 =
    // 195.
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = HexValue(rest[i + 1]);
    const int lo = HexValue(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // Tested after unescaping, so "/c%3A/p" also loses its leading slash.
  if (IsDriveLetter(path)) path.erase(0, 1);
  return path;
}

std::string UriOfPath(std::string_view path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  if (path.empty() || (path[0] != '/' && path[0] != '\\')) uri += '/';
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '\\') {
      uri += '/';
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               ch == '-' || ch == '.' || ch == '_' || ch == '~' || ch == '/') {
      uri += ch;
    } else if (ch == ':' && uri.size() == 9) {  // the drive letter's colon
      uri += ch;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

size_t OffsetOf(std::string_view text, TextPosition position, PositionEncoding encoding) {
  size_t start = 0;
  for (int line = 0; line < position.line; ++line) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) return text.size();
    // CR LF is stepped over as one line end; counting it as two would shift every later line.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  size_t end = text.find_first_of("\r\n", start);
  if (end == std::string_view::npos) end = text.size();
  if (position.character <= 0) return start;
  return start + ByteOfCharacter(text.substr(start, end - start), position.character, encoding);
}

bool ReplaceRange(std::string& text, TextPosition start, TextPosition end,
                  std::string_view replacement, PositionEncoding encoding) {
  const size_t from = OffsetOf(text, start, encoding);
  const size_t to = OffsetOf(text, end, encoding);
  // Compares clamped offsets, not raw positions, so two different positions beyond the end of the
  // text count as equal and pass.
  if (to < from) return false;
  text.replace(from, to - from, replacement);
  return true;
}

}  // namespace lsp

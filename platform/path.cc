/*
 * Converts between UTF-8 text and std::filesystem::path through char8_t, which the standard
 * library takes as UTF-8 whatever the system. On Windows the text is checked first and, if
 * malformed, rebuilt with U+FFFD; elsewhere its bytes pass unchecked.
 */
#include "platform/path.h"

namespace platform {
#ifdef _WIN32
namespace {

/// Whether the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    const size_t len = b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > text.size()) return false;
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    std::uint32_t c = b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = c << 6 | (p[i + k] & 0x3F);
    }
    // Refuses overlong forms: E0 80 80 decodes to 0, below 0x800.
    const std::uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

/// The text with every byte that does not begin well-formed UTF-8 as U+FFFD.
std::string Repaired(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // The shortest prefix that passes is exactly one character. If none passes, one byte is
    // replaced and the next is tried afresh: E2 82 41 gives two U+FFFD, then A.
    size_t len = 1;
    while (len <= 4 && i + len <= text.size() && !IsUtf8(text.substr(i, len))) ++len;
    if (len <= 4 && i + len <= text.size()) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace
#endif

std::filesystem::path PathFromUtf8(std::string_view utf8) {
#ifdef _WIN32
  // The conversion to UTF-16 would throw at a malformed byte.
  std::string repaired;
  if (!IsUtf8(utf8)) {
    repaired = Repaired(utf8);
    // The view now points into repaired, which therefore has to outlive this block.
    utf8 = repaired;
  }
#endif
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace platform

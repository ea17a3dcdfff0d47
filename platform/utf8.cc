/*
 * Decodes, checks, repairs and encodes UTF-8. Utf8SequenceAt alone decides what is well-formed:
 * the decoder, the checker and the repairer ask it about a position and step on by the length it
 * returns. On 0 the checker stops there, and the other two put out U+FFFD and step one byte, so
 * they agree on where characters begin. AppendUtf8 goes the other way, and the repairer uses it
 * for the replacement character.
 */
#include "platform/utf8.h"

namespace platform {

std::size_t Utf8SequenceAt(std::string_view text, std::size_t pos, char32_t& codePoint) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const unsigned char lead = p[0];
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  // Length 0 covers the continuation bytes (0x80 to 0xBF), 0xC0 and 0xC1, which could only begin
  // overlong forms, and leads above 0xF4, which would pass U+10FFFF.
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  // With pos inside the text the subtraction cannot wrap, and the loop below never reads past the
  // view's end.
  if (length == 0 || text.size() - pos < length) return 0;
  // The mask keeps the lead's payload bits. For E4 B8 AD it is 0x0F: c goes from 4 to 0x138 to
  // 0x4E2D.
  char32_t c = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    c = c << 6 | (p[k] & 0x3F);
  }
  // No overlong forms, surrogates or values beyond U+10FFFF (two-byte forms from 0xC2
  // are never overlong).
  if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  codePoint = c;
  return length;
}

char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  if (const auto byte = static_cast<unsigned char>(text[pos]); byte < 0x80) {
    ++pos;
    return byte;
  }
  char32_t c = 0;
  const std::size_t length = Utf8SequenceAt(text, pos, c);
  if (length == 0) {
    // Only one byte is passed over, so the next is tried afresh: E4 followed by 'a' gives U+FFFD,
    // then 'a'.
    ++pos;
    return kReplacementCharacter;
  }
  pos += length;
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // The lead takes the bits above the low six: U+00E9 becomes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t FirstBadUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t c = 0;
    const std::size_t length = Utf8SequenceAt(text, i, c);
    if (length == 0) return i;
    i += length;
  }
  return std::string_view::npos;
}

void AppendRepairedUtf8(std::string_view text, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    while (j < n && p[j] < 0x80) ++j;  // runs of ASCII in one piece
    out.append(text.data() + i, j - i);
    i = j;
    // After a final ASCII run there is no byte left for Utf8SequenceAt, which reads its lead
    // unconditionally.
    if (i == n) break;
    char32_t c = 0;
    const std::size_t length = Utf8SequenceAt(text, i, c);
    if (length == 0) {
      AppendUtf8(out, kReplacementCharacter);
      ++i;
    } else {
      out.append(text.data() + i, length);
      i += length;
    }
  }
}

}  // namespace platform

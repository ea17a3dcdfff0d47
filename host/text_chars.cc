/*
 * Turns UTF-8 code text into characters, sorts those into letters and digits by fixed ranges, and
 * folds case one character at a time. Nothing here keeps state, and the tests run in ascending
 * order, so a later range relies on the lower ones having returned already. The word index builds
 * its words from these answers and computes match columns from the counts.
 */
#include "host/text_chars.h"

namespace host {

std::vector<char32_t> DecodeAll(std::string_view text) {
  std::vector<char32_t> out;
  // Each decode consumes at least one byte, so the byte count is an upper bound on the characters.
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) out.push_back(DecodeUtf8(text, pos));
  return out;
}

size_t CountChars(std::string_view text) {
  size_t n = 0;
  for (size_t pos = 0; pos < text.size();) {
    // ASCII bytes skip the decoder but must count as it would: "a" followed by a two-byte letter
    // is three bytes and gives 2.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
    } else {
      DecodeUtf8(text, pos);
    }
    ++n;
  }
  return n;
}

bool IsLetter(char32_t c) {
  // Setting bit 0x20 maps 'A'..'Z' onto 'a'..'z', while the neighbours stay out: '@' becomes 0x60
  // and '[' becomes 0x7B.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  if (c < 0x100) {
    return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
  }
  if (c <= 0x02AF) return true;  // Latin Extended-A and -B, IPA
  if (c >= 0x0370 && c <= 0x03FF) {
    // Greek: the letters, without the numeral signs, tonos, ano teleia and question mark.
    return c == 0x0386 || (c >= 0x0388 && c <= 0x038A) || c == 0x038C ||
           (c >= 0x038E && c <= 0x03A1) || (c >= 0x03A3 && c <= 0x03F5) || c >= 0x03F7;
  }
  if (c >= 0x0400 && c <= 0x052F) return c <= 0x0481 || c >= 0x048A;  // Cyrillic
  if (c >= 0x1E00 && c <= 0x1EFF) return true;                         // Latin Extended Additional
  if (c >= 0x1F00 && c <= 0x1FFF) return true;  // Greek Extended (its few accents count too)
  if (c >= 0x3041 && c <= 0x3096) return true;  // hiragana
  if (c >= 0x30A1 && c <= 0x30FA) return true;  // katakana
  // Marks outside the ranges above that occur inside words; without 0x30FC, a katakana word would
  // split at its long-vowel mark.
  if (c == 0x3005 || c == 0x3006 || c == 0x3007 || c == 0x30FC) return true;
  if (c >= 0x3105 && c <= 0x312F) return true;  // bopomofo
  if (c >= 0x3131 && c <= 0x318E) return true;  // Hangul compatibility jamo
  if (c >= 0x3400 && c <= 0x4DBF) return true;  // CJK extension A
  if (c >= 0x4E00 && c <= 0x9FFF) return true;  // CJK unified ideographs
  if (c >= 0xAC00 && c <= 0xD7A3) return true;  // Hangul syllables
  if (c >= 0xF900 && c <= 0xFAFF) return true;  // CJK compatibility ideographs
  if ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A)) return true;  // full-width
  if (c >= 0xFF66 && c <= 0xFF9F) return true;  // half-width katakana
  return false;
}

bool IsDigit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19); }

// A fold must keep letters letters: WordIndex tests the original characters when indexing but the
// folded ones when taking a target apart.
char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // 0xD7 is the multiplication sign; adding 32 would turn it into the division sign, 0xF7.
  if (c < 0x100) return (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? c + 32 : c;
  if (c <= 0x017F) {
    if (c == 0x0130 || c == 0x0131 || c == 0x0138 || c == 0x0149) return c;
    if (c == 0x0178) return 0x00FF;
    if (c == 0x017F) return 's';
    // Capitals are odd in these two runs and even in the rest of the block: 0x0139 gives 0x013A,
    // 0x0100 gives 0x0101.
    const bool oddUpper = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
    if (oddUpper) return (c & 1) ? c + 1 : c;
    return (c & 1) ? c : c + 1;
  }
  if (c >= 0x0386 && c <= 0x03AB) {
    if (c == 0x0386) return 0x03AC;
    if (c >= 0x0388 && c <= 0x038A) return c + 37;
    if (c == 0x038C) return 0x03CC;
    if (c == 0x038E || c == 0x038F) return c + 63;
    if ((c >= 0x0391 && c <= 0x03A1) || (c >= 0x03A3 && c <= 0x03AB)) return c + 32;
    return c;
  }
  if (c == 0x03C2) return 0x03C3;  // final sigma
  if (c >= 0x0400 && c <= 0x052F) {
    if (c <= 0x040F) return c + 80;
    if (c <= 0x042F) return c + 32;
    if (c <= 0x045F) return c;
    if ((c >= 0x0460 && c <= 0x0481) || (c >= 0x048A && c <= 0x04BF) || c >= 0x04D0) {
      return (c & 1) ? c : c + 1;
    }
    // This capital's small letter sits at the end of the run, which shifts the pairs between to
    // odd capitals: 0x04C1 gives 0x04C2.
    if (c == 0x04C0) return 0x04CF;
    if (c >= 0x04C1 && c <= 0x04CE) return (c & 1) ? c + 1 : c;
    return c;
  }
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

std::string FoldText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Character count is kept, byte length may not be: 0x017F takes two bytes and folds to the
  // single byte 's'.
  for (size_t pos = 0; pos < text.size();) AppendUtf8(out, FoldCase(DecodeUtf8(text, pos)));
  return out;
}

}  // namespace host

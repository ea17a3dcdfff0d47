#pragma once
// Characters of code text: UTF-8 decoding with one column per character, the letters
// that the ANSI code pages give (Windows-1252 and the other Latin pages, Greek, Cyrillic,
// and the ideographs and kana of the East Asian pages), and simple case folding.
//
// Every part of the code model counts columns with DecodeUtf8, so an invalid byte (which
// the file reader never produces) is one character of its own everywhere.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"

namespace host {

/// The character at `text[pos]`; advances `pos` past it. A byte that does not start a
/// well-formed sequence is returned as U+FFFD and counts as one character.
using platform::DecodeUtf8;

using platform::AppendUtf8;

/// The characters of `text`, one per column.
std::vector<char32_t> DecodeAll(std::string_view text);

/// Number of characters (columns) in `text`.
size_t CountChars(std::string_view text);

/// Letters: ASCII, Latin-1 and the Latin extensions, Greek, Cyrillic, kana, ideographs,
/// Hangul and the full-width Latin letters.
bool IsLetter(char32_t c);
/// ASCII digits and the full-width digits.
bool IsDigit(char32_t c);
/// What Find treats as part of a word: letters and digits. The underscore is not.
inline bool IsWordChar(char32_t c) { return IsLetter(c) || IsDigit(c); }

/// Simple (one-to-one) lower-case folding of the cased letters above; every other
/// character is returned unchanged. Idempotent.
char32_t FoldCase(char32_t c);

/// `text` with every character folded.
std::string FoldText(std::string_view text);

}  // namespace host

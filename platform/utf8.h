#pragma once
// UTF-8, decoded by one rule everywhere: a well-formed sequence is one character; a byte
// that does not begin one (a stray continuation byte, an overlong form, a surrogate, a
// value beyond U+10FFFF, a sequence cut off by the end of the text) is one character of
// its own, U+FFFD. Plain functions of their arguments: any thread, no allocation beyond
// the output.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

/// The length of the well-formed sequence at text[pos] (1 for ASCII, 2 to 4 beyond), and
/// its character in codePoint; 0 (codePoint untouched) when the byte there begins none.
/// pos < text.size().
std::size_t Utf8SequenceAt(std::string_view text, std::size_t pos, char32_t& codePoint);

/// The character at text[pos], advancing pos past it: U+FFFD and one byte for a byte that
/// begins no well-formed sequence. pos < text.size().
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);

/// Appends the UTF-8 form of a code point (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t codePoint);

/// The offset of the first byte that begins no well-formed sequence; npos when none.
std::size_t FirstBadUtf8(std::string_view text);
inline bool IsUtf8(std::string_view text) { return FirstBadUtf8(text) == std::string_view::npos; }

/// Appends text with every byte that begins no well-formed sequence as U+FFFD: valid
/// UTF-8 with one character for each character or bad byte of the input.
void AppendRepairedUtf8(std::string_view text, std::string& out);

}  // namespace platform

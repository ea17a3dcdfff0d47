#pragma once
// Windows ANSI code pages (single-byte ones such as 1252, 1251, 1253 and double-byte ones
// such as 936) to and from UTF-8, through the system's converter (platform/codepage.h).
//
// One byte or double-byte character of the code page becomes exactly one UTF-8 character,
// so that a column counted in characters is the same on both sides. The same rule on every
// system for what the code page does not define: an undefined byte 0x80-0x9F is the
// control character U+0080-U+009F of its number (as Windows decodes it); any other
// undefined byte, a lead byte without a valid trail byte, and a user-defined character
// (one the system puts in the Private Use Area) become U+FFFD, byte by byte. The caller
// keeps the original bytes where they must be written back unchanged.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class AnsiCodec {
 public:
  /// The codec of a Windows code page number; nullptr when the system does not offer it or it
  /// is not an ASCII-compatible single- or double-byte code page. Codecs are built once
  /// per process and shared; they are immutable and safe to use from any thread.
  static std::shared_ptr<const AnsiCodec> Get(int codePage);

  int CodePage() const { return codePage_; }
  bool IsDoubleByte() const { return doubleByte_; }

  /// Appends the UTF-8 form of `ansi` to `out`.
  void AppendDecoded(std::string_view ansi, std::string& out) const;
  std::string Decode(std::string_view ansi) const;

  /// The code page's bytes for UTF-8 text. A character the code page cannot hold, and
  /// every invalid UTF-8 byte, becomes '?'; `lossless` (when given) tells whether none did.
  std::string Encode(std::string_view utf8, bool* lossless = nullptr) const;

  AnsiCodec(const AnsiCodec&) = delete;
  AnsiCodec& operator=(const AnsiCodec&) = delete;

 private:
  AnsiCodec() = default;
  static std::unique_ptr<AnsiCodec> Build(int codePage);

  static constexpr std::uint32_t kInvalid = 0xFFFFFFFFu;
  static constexpr std::uint32_t kLead = 0xFFFFFFFEu;

  int codePage_ = 0;
  bool doubleByte_ = false;
  std::uint32_t single_[256] = {};     // code point, kInvalid or kLead
  char singleUtf8_[256][4] = {};       // UTF-8 of single_ (U+FFFD for kInvalid)
  std::uint8_t singleUtf8Size_[256] = {};  // 0 for a lead byte
  bool asciiSame_ = false;             // bytes 0x00-0x7F are the same characters
  std::vector<std::uint32_t> pairs_;   // (lead << 8 | trail) -> code point or kInvalid
  std::vector<std::pair<std::uint32_t, std::uint16_t>> reverse_;  // sorted by code point
};

/// Appends the UTF-8 form of one code point.
void AppendUtf8(std::uint32_t codePoint, std::string& out);

/// The UTF-8 byte-order mark. The environment never writes one, but an editor may put it
/// before a project or component file it saved as UTF-8; the readers then skip it, read
/// the rest as UTF-8, and keep it for writing the file back.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

/// True, and `bytes` without it, when `bytes` begins with the UTF-8 byte-order mark.
bool StripUtf8Bom(std::string_view& bytes);

/// Appends bytes meant as UTF-8, each byte that does not begin a well-formed sequence
/// (an overlong form, a surrogate, a cut-off sequence) as U+FFFD, so that the output is
/// valid UTF-8 with one character for each character or bad byte of the input.
void AppendUtf8Checked(std::string_view bytes, std::string& out);

}  // namespace host

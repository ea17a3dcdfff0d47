#pragma once
// A component file (.bas .cls .frm .ctl .pag .dob .dsr) split into the parts that the
// code window distinguishes: the header (the VERSION line, `Object =` lines, a designer
// `Begin ... End` block or a class's `BEGIN ... END` block), the `Attribute` lines, and the
// code lines. Everything needed to write the file back byte for byte is kept.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/code_text.h"
#include "host/encoding.h"

namespace host {

enum class LineEnd : std::uint8_t { kNone, kCrLf, kLf, kCr };

/// The bytes of a line end ("" for kNone).
std::string_view LineEndBytes(LineEnd end);

/// One line of a text file: a view into the file's bytes, without its line end.
struct TextLine {
  std::string_view text;
  LineEnd end = LineEnd::kNone;
};

/// Splits bytes into lines at CR LF, LF or a lone CR; a final line end adds no line.
/// False with "<fileName>: line N: <what>" for a NUL byte (binary data) or a line longer
/// than maxLineBytes.
bool SplitLines(std::string_view bytes, const std::string& fileName, size_t maxLineBytes,
                std::vector<TextLine>& lines, std::string& error);

/// Reads a whole regular file of at most maxBytes; false with a message naming the file
/// otherwise (missing, a folder or device, unreadable, too large).
bool ReadFileBytes(const std::string& path, size_t maxBytes, std::string& bytes,
                   std::string& error);

/// One `Attribute` line after the header, in the file's own bytes.
struct AttributeLine {
  int afterCodeLine = 0;  ///< the code line it follows; 0 before the first code line
  int fileLine = 0;       ///< 1-based line number in the file
  std::string bytes;      ///< without the line end
  LineEnd end = LineEnd::kCrLf;
};

class SourceFile {
 public:
  static constexpr size_t kMaxLineBytes = 64 * 1024;
  /// The largest component file read: 64 MB, and 16 MB in a 32-bit process, whose 2 GB
  /// of memory hold the analysis of no more than about that much code at its densest (one
  /// use of a name in every two bytes; bench/large_module_32bit.sh measures it).
  static constexpr size_t kMaxFileBytes = sizeof(void*) >= 8 ? 64u * 1024 * 1024 : 16u * 1024 * 1024;

  /// Splits a component file's bytes; `fileName` only names the file in messages. On
  /// bad input returns nothing and sets `error` to "<fileName>: line N: <what>".
  static std::optional<SourceFile> Parse(std::string_view bytes, std::string fileName,
                                         std::shared_ptr<const AnsiCodec> codec,
                                         std::string& error);
  /// Reads and splits the file at `path` (named by `path` in messages).
  static std::optional<SourceFile> Read(const std::string& path,
                                        std::shared_ptr<const AnsiCodec> codec,
                                        std::string& error);

  const std::string& FileName() const { return fileName_; }
  /// The project's code page. A file that begins with a UTF-8 byte-order mark is read as
  /// UTF-8 instead (HasUtf8Bom); lines written anew into it must be UTF-8 too.
  const AnsiCodec& Codec() const { return *codec_; }
  /// True when the file begins with the UTF-8 byte-order mark. The mark is no part of the
  /// header or of any line; Serialize writes it back first.
  bool HasUtf8Bom() const { return utf8Bom_; }

  /// The header's bytes with their line ends (after a byte-order mark); empty for a file
  /// without one (a .bas).
  const std::string& HeaderBytes() const { return header_; }
  int HeaderLineCount() const { return headerLines_; }
  /// What the first designer block begins: "VB.Form", "VB.MDIForm", "VB.UserControl",
  /// "{GUID}" for a designer; "" for a class's BEGIN block and for a file without one.
  const std::string& DesignerType() const { return designerType_; }
  bool IsMdiForm() const;

  const std::vector<AttributeLine>& Attributes() const { return attributes_; }
  /// The value of `Attribute VB_Name`, UTF-8; "" when the file has none.
  std::string VbName() const;

  int CodeLineCount() const { return static_cast<int>(codeEnds_.size()); }
  /// Code line 1 to CodeLineCount in the file's own bytes, without its line end. Only
  /// while HasCodeBytes().
  std::string_view CodeLineBytes(int line) const;
  LineEnd CodeLineEnd(int line) const { return codeEnds_[static_cast<size_t>(line - 1)]; }
  /// The code lines decoded to UTF-8; built anew on each call. Only while HasCodeBytes().
  CodeText DecodeCode() const;

  /// The file's line-end style (of its first line end; CR LF when it has none), for lines
  /// written anew.
  LineEnd LineEndStyle() const { return lineEnd_; }
  /// The file's bytes rebuilt from its parts: identical to what was read. Throws
  /// std::logic_error once the code's bytes are dropped.
  std::string Serialize() const;

  /// False once DropCodeBytes has run: the code lines' own bytes are gone (their count and
  /// line ends, the header and the attributes stay), so the file can no longer be written
  /// back. For a reader that only reads: the decoded code is all it needs, and the bytes
  /// are about as large.
  bool HasCodeBytes() const { return hasCodeBytes_; }
  void DropCodeBytes();

 private:
  SourceFile() = default;
  /// Appends the UTF-8 form of bytes of this file.
  void Decode(std::string_view bytes, std::string& out) const;

  std::string fileName_;
  std::shared_ptr<const AnsiCodec> codec_;
  bool utf8Bom_ = false;
  std::string header_;
  int headerLines_ = 0;
  std::string designerType_;
  std::vector<AttributeLine> attributes_;
  std::string codeBytes_;               // the code lines' bytes, one after another
  std::vector<std::uint32_t> codeStarts_;
  std::vector<LineEnd> codeEnds_;
  bool hasCodeBytes_ = true;
  LineEnd lineEnd_ = LineEnd::kCrLf;
};

}  // namespace host

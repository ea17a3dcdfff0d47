/*
 * Cuts a component file's bytes into header, Attribute lines and code lines, and joins them again
 * into the same bytes. Read loads the bytes and hands them to Parse, which strips a byte-order
 * mark, lets SplitLines make views into the bytes, walks the header with a stack of open blocks
 * and then sorts the remaining lines into attributes and code. The views last only as long as the
 * input, so Parse copies what it keeps. Serialize and DecodeCode work from the kept code bytes and
 * have to run before DropCodeBytes.
 */
#include "host/source_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/file_read.h"

namespace host {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Bytes from 0x80 up count as name characters, so a keyword followed directly by a non-ASCII
// letter is no whole word, whatever the code page. The dot counts too: "Object.x" is not the
// keyword "Object".
bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
         u == '_' || u == '.' || u >= 0x80;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

/// When `s` starts with the keyword `word` (any letter case) as a whole word, the rest
/// after it; otherwise nothing.
std::optional<std::string_view> AfterKeyword(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return std::nullopt;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Lower(s[i]) != Lower(word[i])) return std::nullopt;
  }
  // A longer name that merely starts like the keyword must not match: for "End", the line
  // "EndProperty" is refused at its 'P', while "End 'x" gives " 'x".
  if (s.size() > word.size() && IsNameChar(s[word.size()])) return std::nullopt;
  return s.substr(word.size());
}

/// True when the rest of a line after a keyword is empty or only a comment.
bool NothingButComment(std::string_view rest) {
  rest = TrimLeft(rest);
  return rest.empty() || rest[0] == '\'';
}

/// A block opener: "Begin" followed by what it creates, or "BEGIN" alone (a class), but
/// not a property that happens to be called Begin ("Begin = 1").
bool OpensBlock(std::string_view line) {
  const auto rest = AfterKeyword(line, "Begin");
  if (!rest) return false;
  const std::string_view r = TrimLeft(*rest);
  return r.empty() || r[0] != '=';
}

/// True when a code line goes on on the next one (it ends in " _").
bool Continues(std::string_view line) {
  // Blanks after the underscore are ignored, but one before it is required: "Const A = 1, _" goes
  // on, a name such as "do_" at the end does not.
  line = Trim(line);
  return line.size() >= 2 && line.back() == '_' && IsBlank(line[line.size() - 2]);
}

std::string At(const std::string& fileName, int line) {
  return fileName + ": line " + std::to_string(line) + ": ";
}

}  // namespace

std::string_view LineEndBytes(LineEnd end) {
  switch (end) {
    case LineEnd::kCrLf: return "\r\n";
    case LineEnd::kLf: return "\n";
    case LineEnd::kCr: return "\r";
    case LineEnd::kNone: break;
  }
  return "";
}

// `begin` marks the start of the current line while i searches for its end. The views in `lines`
// point into `bytes`, so the caller must keep those alive while it uses them. On failure `lines`
// holds the lines before the bad one.
bool SplitLines(std::string_view bytes, const std::string& fileName, size_t maxLineBytes,
                std::vector<TextLine>& lines, std::string& error) {
  lines.clear();
  const char* p = bytes.data();
  const size_t n = bytes.size();
  size_t begin = 0;
  {
    size_t count = 1;
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', n - (q - p))));
         ++q) {
      ++count;
    }
    lines.reserve(count);
  }
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  for (size_t i = 0;; ++i) {
    // Find the next line end; most bytes are neither CR, LF nor NUL. Eight bytes at a
    // time while none of them is below 0x0E.
    for (std::uint64_t word; i + 8 <= n; i += 8) {
      std::memcpy(&word, p + i, 8);
      // Taking 0x0E from a smaller byte sets its high bit, and ~word discards bytes that had that
      // bit already. A borrow can upset a higher byte only when a lower one really was below 0x0E,
      // so the test as a whole is exact. A tab stops this loop too; the byte loop below then finds
      // the place.
      if (((word - kOnes * 0x0E) & ~word & kHigh) != 0) break;
    }
    while (i < n && static_cast<unsigned char>(p[i]) > '\r') ++i;
    if (i < n && p[i] != '\r' && p[i] != '\n') {
      if (p[i] == '\0') {
        error = At(fileName, static_cast<int>(lines.size() + 1)) +
                "binary data (a NUL byte); not a text file";
        return false;
      }
      continue;
    }
    if (i - begin > maxLineBytes) {
      error = At(fileName, static_cast<int>(lines.size() + 1)) + "line of " +
              std::to_string(i - begin) + " bytes, longer than the " +
              std::to_string(maxLineBytes) + " a line may have";
      return false;
    }
    // When the last line end closes the file, i equals begin here and no empty line is added:
    // "a\r\n" gives one line, "a\r\nb" two.
    if (i >= n) {
      if (i > begin) lines.push_back({bytes.substr(begin, i - begin), LineEnd::kNone});
      return true;
    }
    LineEnd end = LineEnd::kLf;
    size_t next = i + 1;
    if (p[i] == '\r') {
      end = i + 1 < n && p[i + 1] == '\n' ? LineEnd::kCrLf : LineEnd::kCr;
      if (end == LineEnd::kCrLf) next = i + 2;
    }
    lines.push_back({bytes.substr(begin, i - begin), end});
    begin = next;
    // The loop's ++i brings i to `next`, so the LF of a CR LF is not taken for a second line end.
    i = next - 1;
  }
}

bool ReadFileBytes(const std::string& path, size_t maxBytes, std::string& bytes,
                   std::string& error) {
  return platform::ReadWholeFile(path, maxBytes, bytes, error);
}

std::optional<SourceFile> SourceFile::Read(const std::string& path,
                                           std::shared_ptr<const AnsiCodec> codec,
                                           std::string& error) {
  std::string bytes;
  if (!ReadFileBytes(path, kMaxFileBytes, bytes, error)) return std::nullopt;
  return Parse(bytes, path, std::move(codec), error);
}

std::optional<SourceFile> SourceFile::Parse(std::string_view bytes, std::string fileName,
                                            std::shared_ptr<const AnsiCodec> codec,
                                            std::string& error) {
  if (!codec) {
    error = fileName + ": no code page to read it with";
    return std::nullopt;
  }
  if (bytes.size() > kMaxFileBytes) {
    error = fileName + ": file too large (" + std::to_string(bytes.size()) + " bytes)";
    return std::nullopt;
  }
  SourceFile file;
  file.fileName_ = std::move(fileName);
  file.codec_ = std::move(codec);
  // Has to come before SplitLines, or the mark would stick to the first line and hide its VERSION
  // or Attribute keyword.
  file.utf8Bom_ = StripUtf8Bom(bytes);

  std::vector<TextLine> lines;
  if (!SplitLines(bytes, file.fileName_, kMaxLineBytes, lines, error)) return std::nullopt;
  if (!lines.empty()) file.lineEnd_ = lines[0].end == LineEnd::kNone ? LineEnd::kCrLf : lines[0].end;
  auto text = [&](size_t k) { return lines[k].text; };

  // The header: an optional VERSION line, then `Object =` lines and Begin ... End blocks,
  // blank lines allowed between them.
  size_t k = 0;
  if (!lines.empty() && AfterKeyword(TrimLeft(text(0)), "VERSION")) k = 1;
  for (;;) {
    // j looks past blank lines, but k moves only when a header part follows them. Blank lines
    // after the last header part therefore become code lines.
    size_t j = k;
    while (j < lines.size() && Trim(text(j)).empty()) ++j;
    if (j >= lines.size()) break;
    const std::string_view line = TrimLeft(text(j));
    if (const auto rest = AfterKeyword(line, "Object"); rest && !TrimLeft(*rest).empty() &&
                                                         TrimLeft(*rest)[0] == '=') {
      k = j + 1;
      continue;
    }
    if (!OpensBlock(line)) break;
    // headerLines_ stays 0 until the first block has closed. A bare BEGIN leaves the type empty,
    // and the second condition keeps a later block from supplying it.
    if (file.designerType_.empty() && file.headerLines_ == 0) {
      std::string_view what = TrimLeft(*AfterKeyword(line, "Begin"));
      size_t e = 0;
      while (e < what.size() && !IsBlank(what[e]) && what[e] != '\'') ++e;
      file.designerType_ = std::string(what.substr(0, e));
    }
    // Nested Begin/End and BeginProperty/EndProperty; `open` holds the opening lines.
    struct Open {
      bool property;
      size_t line;
    };
    std::vector<Open> open = {{false, j}};
    size_t m = j + 1;
    // Runs until the closing line that matches the opener at j empties the stack; m then stands
    // one line past it and becomes the new k.
    for (; m < lines.size() && !open.empty(); ++m) {
      const std::string_view l = TrimLeft(text(m));
      bool closes = false;
      bool property = false;
      if (AfterKeyword(l, "BeginProperty")) {
        open.push_back({true, m});
      } else if (const auto r2 = AfterKeyword(l, "EndProperty"); r2 && NothingButComment(*r2)) {
        closes = property = true;
      } else if (OpensBlock(l)) {
        open.push_back({false, m});
      } else if (const auto r3 = AfterKeyword(l, "End"); r3 && NothingButComment(*r3)) {
        closes = true;
      }
      if (!closes) continue;
      // Blocks must close in the reverse order of their opening, each by its own kind of End. The
      // loop condition guarantees that the stack has an entry here.
      if (open.back().property != property) {
        error = At(file.fileName_, static_cast<int>(m + 1)) +
                (property ? "EndProperty" : "End") + " closes the " +
                (open.back().property ? "BeginProperty" : "Begin") + " of line " +
                std::to_string(open.back().line + 1);
        return std::nullopt;
      }
      open.pop_back();
    }
    if (!open.empty()) {
      error = At(file.fileName_, static_cast<int>(open.back().line + 1)) +
              (open.back().property ? "BeginProperty without EndProperty"
                                    : "Begin without End") +
              " before the end of the file";
      return std::nullopt;
    }
    k = m;
    file.headerLines_ = static_cast<int>(k);
  }
  file.headerLines_ = static_cast<int>(k);
  if (k > 0) {
    // Offset, text and line end of the last header line give the byte where the header stops.
    // Copied as one run, the header keeps the blank lines and mixed line ends between its parts.
    const size_t end = static_cast<size_t>(lines[k - 1].text.data() - bytes.data()) +
                       lines[k - 1].text.size() + LineEndBytes(lines[k - 1].end).size();
    file.header_.assign(bytes.substr(0, end));
  }

  // The rest: Attribute lines and code lines.
  file.codeBytes_.reserve(bytes.size() - file.header_.size());
  file.codeStarts_.reserve(lines.size() - k);
  file.codeEnds_.reserve(lines.size() - k);
  // After a line ending in " _" the next one belongs to the same statement, so it is code even
  // when it begins with Attribute.
  bool continued = false;
  for (; k < lines.size(); ++k) {
    const std::string_view line = text(k);
    if (!continued) {
      if (const auto rest = AfterKeyword(TrimLeft(line), "Attribute");
          rest && !rest->empty() && IsBlank((*rest)[0])) {
        // CodeLineCount() is the number of code lines stored so far, hence the one this line
        // follows. Serialize relies on these numbers never falling from one entry to the next.
        file.attributes_.push_back({file.CodeLineCount(), static_cast<int>(k + 1),
                                    std::string(line), lines[k].end});
        continue;
      }
    }
    // The size check at the top of Parse keeps this offset within 32 bits.
    file.codeStarts_.push_back(static_cast<std::uint32_t>(file.codeBytes_.size()));
    file.codeBytes_.append(line);
    file.codeEnds_.push_back(lines[k].end);
    continued = Continues(line);
  }
  return file;
}

bool SourceFile::IsMdiForm() const {
  // AfterKeyword alone would accept more text after the name. With the length fixed at the 10
  // characters of "VB.MDIForm" it becomes an equality test that ignores case.
  if (designerType_.size() != 10) return false;
  return static_cast<bool>(AfterKeyword(designerType_, "VB.MDIForm"));
}

// Takes the first VB_Name attribute that has an '='. A quoted value ends at the next quote, or at
// the end of the line when there is none; an unquoted one is trimmed.
std::string SourceFile::VbName() const {
  for (const AttributeLine& a : attributes_) {
    const auto rest = AfterKeyword(TrimLeft(a.bytes), "Attribute");
    if (!rest) continue;
    const auto afterName = AfterKeyword(TrimLeft(*rest), "VB_Name");
    if (!afterName) continue;
    std::string_view v = TrimLeft(*afterName);
    if (v.empty() || v[0] != '=') continue;
    v = Trim(v.substr(1));
    if (!v.empty() && v[0] == '"') {
      v.remove_prefix(1);
      const size_t q = v.find('"');
      if (q != std::string_view::npos) v = v.substr(0, q);
    }
    std::string name;
    Decode(v, name);
    return name;
  }
  return "";
}

// The lines lie back to back without their ends, so a line stops where the next one starts, and
// the last one at the end of codeBytes_. The caller keeps `line` within 1 to CodeLineCount().
std::string_view SourceFile::CodeLineBytes(int line) const {
  if (!hasCodeBytes_) throw std::logic_error(fileName_ + ": the code's bytes were not kept");
  const size_t i = static_cast<size_t>(line - 1);
  const size_t end = i + 1 < codeStarts_.size() ? codeStarts_[i + 1] : codeBytes_.size();
  return std::string_view(codeBytes_).substr(codeStarts_[i], end - codeStarts_[i]);
}

void SourceFile::Decode(std::string_view bytes, std::string& out) const {
  if (utf8Bom_) {
    AppendUtf8Checked(bytes, out);
  } else {
    codec_->AppendDecoded(bytes, out);
  }
}

CodeText SourceFile::DecodeCode() const {
  CodeText text;
  // Code is mostly ASCII, which decodes to itself: room for the bytes and a little more,
  // and what is left over given back.
  text.Reserve(codeBytes_.size() + codeBytes_.size() / 32, codeEnds_.size());
  for (int line = 1; line <= CodeLineCount(); ++line) Decode(CodeLineBytes(line), text.NewLine());
  text.Trim();
  return text;
}

// Swapping with an empty temporary gives the memory back, which clear() need not do. codeEnds_
// stays because CodeLineCount() is its size.
void SourceFile::DropCodeBytes() {
  std::string().swap(codeBytes_);
  std::vector<std::uint32_t>().swap(codeStarts_);
  hasCodeBytes_ = false;
}

std::string SourceFile::Serialize() const {
  if (!hasCodeBytes_) throw std::logic_error(fileName_ + ": the code's bytes were not kept");
  std::string out;
  out.reserve(kUtf8Bom.size() + header_.size() + codeBytes_.size() + 2 * codeEnds_.size() +
              64 * attributes_.size());
  if (utf8Bom_) out += kUtf8Bom;
  out += header_;
  size_t a = 0;
  const int count = CodeLineCount();
  // Each pass writes the attributes that follow code line `line`, then code line `line` + 1. Pass
  // 0 thus covers attributes before any code, and the extra pass at `count` writes only those
  // after the last code line.
  for (int line = 0; line <= count; ++line) {
    for (; a < attributes_.size() && attributes_[a].afterCodeLine == line; ++a) {
      out += attributes_[a].bytes;
      out += LineEndBytes(attributes_[a].end);
    }
    if (line < count) {
      out += CodeLineBytes(line + 1);
      out += LineEndBytes(codeEnds_[static_cast<size_t>(line)]);
    }
  }
  return out;
}

}  // namespace host

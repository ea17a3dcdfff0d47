/*
 * Rebuilds a component file's bytes around edited code. Old code lines are matched to new ones,
 * each attribute line is placed by where its code line went, and all that follows the header is
 * gathered as pieces in file order. The pieces are then joined, their line ends being settled only
 * at that point, and the result is parsed again to prove that the code reads back. Line numbers
 * count from 1 while the vectors of lines and matches count from 0, which leaves 0 free to mean
 * "none" or "before the first code line".
 */
#include "vbhost/source_writer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "vbhost/line_match.h"

namespace vbhost {
namespace {

using host::LineEnd;

// One code or attribute line in the file's own encoding. The line end is kept apart because it may
// change once it is known which piece comes last.
struct Piece {
  std::string bytes;
  LineEnd end;
};

bool EndsWithBreak(const std::string& s) { return !s.empty() && (s.back() == '\n' || s.back() == '\r'); }

// The line end of the file's last line (kNone when it ends without one).
LineEnd FinalEnd(const host::SourceFile& file) {
  const auto& attributes = file.Attributes();
  const int count = file.CodeLineCount();
  // An attribute line that follows the last code line is the file's real last line, so its end
  // decides.
  if (!attributes.empty() && attributes.back().afterCodeLine == count) return attributes.back().end;
  if (count > 0) return file.CodeLineEnd(count);
  // With neither code nor attributes, an empty header counts as ending with a break, so code put
  // into an empty file gets a final line end.
  return EndsWithBreak(file.HeaderBytes()) || file.HeaderBytes().empty() ? LineEnd::kCrLf : LineEnd::kNone;
}

}  // namespace

bool ComposeSource(const host::SourceFile& base, const host::CodeText& code, std::string& bytes,
                   std::string& error) {
  const host::CodeText before = base.DecodeCode();
  std::vector<std::string_view> oldLines, newLines;
  oldLines.reserve(static_cast<size_t>(before.LineCount()));
  for (int i = 1; i <= before.LineCount(); ++i) oldLines.push_back(before.Line(i));
  newLines.reserve(static_cast<size_t>(code.LineCount()));
  for (int i = 1; i <= code.LineCount(); ++i) newLines.push_back(code.Line(i));
  const std::vector<int> match = MatchLines(oldLines, newLines);

  // For each new line, the old line it is (0 for a new one); for each place (0 before the
  // first code line, j after new line j), the attributes that go there.
  const int newCount = code.LineCount();
  std::vector<int> origin(static_cast<size_t>(newCount) + 1, 0);
  for (size_t i = 0; i < match.size(); ++i) {
    if (match[i] > 0) origin[static_cast<size_t>(match[i])] = static_cast<int>(i) + 1;
  }
  std::vector<std::vector<const host::AttributeLine*>> attributesAt(static_cast<size_t>(newCount) + 1);
  for (const host::AttributeLine& a : base.Attributes()) {
    int place = 0;
    for (int k = a.afterCodeLine; k >= 1; --k) {
      if (match[static_cast<size_t>(k - 1)] > 0) {
        place = match[static_cast<size_t>(k - 1)];
        break;
      }
    }
    attributesAt[static_cast<size_t>(place)].push_back(&a);
  }

  const host::AnsiCodec& codec = base.Codec();
  const LineEnd style = base.LineEndStyle();
  std::vector<Piece> pieces;
  pieces.reserve(static_cast<size_t>(newCount) + base.Attributes().size());
  auto addAttributes = [&](int place) {
    for (const host::AttributeLine* a : attributesAt[static_cast<size_t>(place)]) pieces.push_back({a->bytes, a->end});
  };
  addAttributes(0);
  for (int j = 1; j <= newCount; ++j) {
    const int old = origin[static_cast<size_t>(j)];
    // A matched line may have been edited, so the texts are compared as well. Reusing the raw
    // bytes keeps even those that decoding could not represent.
    if (old > 0 && oldLines[static_cast<size_t>(old - 1)] == newLines[static_cast<size_t>(j - 1)]) {
      pieces.push_back({std::string(base.CodeLineBytes(old)), base.CodeLineEnd(old)});
    } else {
      bool lossless = true;
      // A file that starts with a UTF-8 byte-order mark was read as UTF-8 and stays so.
      std::string encoded = base.HasUtf8Bom() ? std::string(newLines[static_cast<size_t>(j - 1)])
                                              : codec.Encode(newLines[static_cast<size_t>(j - 1)], &lossless);
      if (!lossless) {
        error = base.FileName() + ": code line " + std::to_string(j) + ": holds characters that code page " +
                std::to_string(codec.CodePage()) + " cannot hold";
        return false;
      }
      pieces.push_back({std::move(encoded), style});
    }
    addAttributes(j);
  }

  const LineEnd finalEnd = FinalEnd(base);
  bytes.clear();
  if (base.HasUtf8Bom()) bytes = host::kUtf8Bom;
  bytes += base.HeaderBytes();
  // Without this break the first piece would run on into the header's last line.
  if (!pieces.empty() && !base.HeaderBytes().empty() && !EndsWithBreak(bytes)) bytes += host::LineEndBytes(style);
  for (size_t i = 0; i < pieces.size(); ++i) {
    LineEnd end = pieces[i].end;
    if (i + 1 == pieces.size()) {
      // If the base was "A\nB" without a final break and C is added, B gains a line end here and C
      // goes without one.
      end = finalEnd == LineEnd::kNone ? LineEnd::kNone : (end == LineEnd::kNone ? style : end);
    } else if (end == LineEnd::kNone) {
      end = style;
    }
    bytes += pieces[i].bytes;
    bytes += host::LineEndBytes(end);
  }

  // Read it back: the code lines must come out as they went in.
  std::string parseError;
  // Catches text that encodes well but parses as something else. bytes is already filled by now,
  // so callers may use it only when the result is true.
  std::optional<host::SourceFile> check =
      host::SourceFile::Parse(bytes, base.FileName(), host::AnsiCodec::Get(codec.CodePage()), parseError);
  if (!check) {
    error = parseError;
    return false;
  }
  const host::CodeText after = check->DecodeCode();
  // Going up to the larger count finds lost lines as well as extra ones.
  for (int j = 1; j <= std::max(newCount, after.LineCount()); ++j) {
    if (j > newCount || j > after.LineCount() || after.Line(j) != code.Line(j)) {
      const int line = std::min(j, newCount);
      error = base.FileName() + ": code line " + std::to_string(line) +
              ": would not read back as a code line (the code window does not keep attribute or "
              "header lines)";
      return false;
    }
  }
  return true;
}

}  // namespace vbhost

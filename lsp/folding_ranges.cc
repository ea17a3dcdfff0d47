/*
 * Works out what an editor can fold in one file, from the first component the index lists for it.
 * FoldingRanges gathers the designer header, declaration extents, comment runs and #If blocks in
 * one set, which drops exact duplicates and keeps the order, then writes it as JSON. Comments and
 * #If lines are found by code line, so FileLinesOfCode maps them to file lines.
 */
#include "lsp/folding_ranges.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "host/text_chars.h"

namespace lsp {

using binder::DeclKind;
using nlohmann::json;

namespace {

std::string_view Stripped(std::string_view line) {
  const size_t a = line.find_first_not_of(" \t");
  return a == std::string_view::npos ? std::string_view() : line.substr(a);
}

// Just the text is folded, so `word` must come in folded form. A space, a tab or the end must
// follow it: "Remark = 1" does not match "rem".
bool StartsWithWord(std::string_view text, std::string_view word) {
  if (text.size() < word.size() || host::FoldText(text.substr(0, word.size())) != word) return false;
  return text.size() == word.size() || text[word.size()] == ' ' || text[word.size()] == '\t';
}

bool IsComment(std::string_view line) {
  const std::string_view s = Stripped(line);
  return !s.empty() && (s[0] == '\'' || StartsWithWord(s, "rem"));
}

}  // namespace

std::vector<std::int32_t> FileLinesOfCode(const BinderIndex& index, std::int32_t component) {
  const host::CodeText* code = index.CodeOf(component);
  std::vector<std::int32_t> out(1, 0);
  if (!code) return out;
  const auto& attributes = index.AttributeLines(component);
  std::int32_t fileLine = static_cast<std::int32_t>(index.HeaderLines(component).size()) + 1;
  for (int l = 1; l <= code->LineCount(); ++l) {
    while (attributes.count(fileLine) > 0) ++fileLine;
    out.push_back(fileLine++);
  }
  return out;
}

json FoldingRanges(const BinderIndex& index, const std::string& fileKey) {
  json out = json::array();
  const auto* components = index.ComponentsOf(fileKey);
  if (!components || components->empty()) return out;
  const std::int32_t c = components->front();
  std::set<std::tuple<int, int, std::string>> ranges;  // start, end (0-based file lines), kind
  const auto& header = index.HeaderLines(c);
  // The form header: from its Begin line to its End.
  for (size_t l = 0; l < header.size(); ++l) {
    if (StartsWithWord(header[l], "begin")) {
      // Searching from the bottom passes over the End lines of nested blocks. `end` is one past
      // the line found; without an End it falls to l + 1 and no range is added.
      size_t end = header.size();
      while (end > l + 1 && Stripped(header[end - 1]) != "End") --end;
      if (end > l + 1) ranges.emplace(static_cast<int>(l), static_cast<int>(end - 1), "region");
      break;
    }
  }
  const auto& decls = index.Symbols().components[static_cast<size_t>(c)].declarations;
  for (const binder::Declaration& d : decls) {
    switch (d.kind) {
      case DeclKind::kSub:
      case DeclKind::kFunction:
      case DeclKind::kPropertyGet:
      case DeclKind::kPropertyLet:
      case DeclKind::kPropertySet:
      case DeclKind::kType:
      case DeclKind::kEnum:
      case DeclKind::kControl:
        // Extents count file lines from 1, the protocol from 0. An extent of one line gives no
        // range.
        if (d.extentStart.fileLine > 0 && d.extentEnd.fileLine > d.extentStart.fileLine) {
          ranges.emplace(d.extentStart.fileLine - 1, d.extentEnd.fileLine - 1, "");
        }
        break;
      default:
        break;
    }
  }
  if (const host::CodeText* code = index.CodeOf(c)) {
    const std::vector<std::int32_t> fileLines = FileLinesOfCode(index, c);
    // An #End If closes the latest #If still open; one with none open is ignored, and an #If never
    // closed gives no range.
    std::vector<int> open;  // #If lines
    int commentStart = 0;
    for (int l = 1; l <= code->LineCount() + 1; ++l) {
      const std::string_view line = l <= code->LineCount() ? code->Line(l) : std::string_view();
      const bool comment = l <= code->LineCount() && IsComment(line);
      if (comment && commentStart == 0) commentStart = l;
      if (!comment && commentStart > 0) {
        if (l - 1 > commentStart) ranges.emplace(fileLines[static_cast<size_t>(commentStart)] - 1, fileLines[static_cast<size_t>(l - 1)] - 1, "comment");
        commentStart = 0;
      }
      if (l > code->LineCount()) break;
      const std::string_view s = Stripped(line);
      if (s.empty() || s[0] != '#') continue;
      const std::string folded = host::FoldText(s.substr(0, std::min<size_t>(s.size(), 8)));
      if (folded.starts_with("#if")) {
        open.push_back(l);
      } else if ((folded.starts_with("#end if") || folded.starts_with("#endif")) && !open.empty()) {
        const int start = open.back();
        open.pop_back();
        if (l > start) ranges.emplace(fileLines[static_cast<size_t>(start)] - 1, fileLines[static_cast<size_t>(l)] - 1, "");
      }
    }
  }
  for (const auto& [start, end, kind] : ranges) {
    json range{{"startLine", start}, {"endLine", end}};
    if (!kind.empty()) range["kind"] = kind;
    out.push_back(std::move(range));
  }
  return out;
}

}  // namespace lsp

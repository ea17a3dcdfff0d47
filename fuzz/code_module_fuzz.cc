// Reads arbitrary bytes as a component file all the way to its code module, and checks
// the module's answers: members, the owner of every line, and whole-word Find against a
// plain scan of the lines.

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/code_module.h"
#include "host/plain_find.h"
#include "host/source_file.h"
#include "host/text_chars.h"

namespace {

/// Up to `most` targets from the text: words as written, in another letter case, two
/// words with what stands between them, and a piece of a line.
std::vector<std::string> Targets(const host::CodeText& text, size_t most) {
  std::vector<std::string> out;
  for (int line = 1; line <= text.LineCount() && out.size() < most; ++line) {
    const std::vector<char32_t> chars = host::DecodeAll(text.Line(line));
    size_t firstBegin = SIZE_MAX;
    for (size_t c = 0; c < chars.size() && out.size() < most;) {
      if (!host::IsWordChar(chars[c])) {
        ++c;
        continue;
      }
      const size_t begin = c;
      while (c < chars.size() && host::IsWordChar(chars[c])) ++c;
      std::string word;
      std::string upper;
      for (size_t i = begin; i < c; ++i) {
        host::AppendUtf8(word, chars[i]);
        const char32_t u = chars[i] >= 'a' && chars[i] <= 'z' ? chars[i] - 32 : chars[i];
        host::AppendUtf8(upper, u);
      }
      out.push_back(word);
      if (upper != word) out.push_back(upper);
      if (firstBegin != SIZE_MAX) {
        std::string phrase;
        for (size_t i = firstBegin; i < c; ++i) host::AppendUtf8(phrase, chars[i]);
        out.push_back(phrase);
      } else {
        firstBegin = begin;
      }
    }
    if (chars.size() >= 3) {
      std::string piece;
      for (size_t i = 1; i < chars.size() - 1 && i < 8; ++i) host::AppendUtf8(piece, chars[i]);
      out.push_back(piece);
    }
  }
  return out;
}

/// The line as words (lower case), numbers and the punctuation "(", ")", "="; false when it
/// holds anything else (strings, comments, colons, continuations, other letters).
bool PlainTokens(std::string_view line, std::vector<std::string>& tokens) {
  tokens.clear();
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    const auto letter = [](char x) { return (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z'); };
    const auto digit = [](char x) { return x >= '0' && x <= '9'; };
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '(' || c == ')' || c == '=') {
      tokens.emplace_back(1, c);
      ++i;
    } else if (letter(c) || digit(c)) {
      const size_t start = i;
      while (i < line.size() && (letter(line[i]) || digit(line[i]) || (letter(line[start]) && line[i] == '_'))) ++i;
      std::string word(line.substr(start, i - start));
      for (char& w : word) w = static_cast<char>(w >= 'A' && w <= 'Z' ? w + 32 : w);
      if (letter(word[0]) || std::all_of(word.begin(), word.end(), digit)) {
        tokens.push_back(std::move(word));
      } else {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

bool IsName(const std::string& t) { return !t.empty() && t[0] >= 'a' && t[0] <= 'z'; }
bool IsNumber(const std::string& t) { return !t.empty() && t[0] >= '0' && t[0] <= '9'; }

/// A field of a Type or Enum block, whatever word its name is: "x", "x As T", "x = 1",
/// "x(9) As T", "x(1 To 9) As T".
bool IsFieldShape(const std::vector<std::string>& t) {
  if (t.empty() || !IsName(t[0])) return false;
  if (t.size() == 1) return true;
  if (t.size() == 3 && t[1] == "as" && IsName(t[2])) return true;
  if (t.size() == 3 && t[1] == "=" && IsNumber(t[2])) return true;
  if (t.size() == 6 && t[1] == "(" && IsNumber(t[2]) && t[3] == ")" && t[4] == "as" && IsName(t[5])) return true;
  return t.size() == 8 && t[1] == "(" && IsNumber(t[2]) && t[3] == "to" && IsNumber(t[4]) && t[5] == ")" &&
         t[6] == "as" && IsName(t[7]);
}

/// Type and Enum blocks that no reading can take for anything else: at module level (no
/// line above holds the words of a procedure or continues), a plain header, fields of the
/// plain shape and the matching End. Header and End line of each.
std::vector<std::pair<int, int>> PlainBlocks(const host::CodeText& text) {
  std::vector<std::pair<int, int>> blocks;
  std::vector<std::string> t;
  int header = 0;
  std::string kind;
  for (int line = 1; line <= text.LineCount(); ++line) {
    const std::string_view s = text.Line(line);
    const bool plain = PlainTokens(s, t);
    if (header != 0) {
      if (plain && t.size() == 2 && t[0] == "end" && t[1] == kind) {
        blocks.emplace_back(header, line);
        header = 0;
        continue;
      }
      if (plain && (t.empty() || IsFieldShape(t))) continue;
      header = 0;  // something else inside: not a plain block
    }
    if (plain) {
      size_t i = t.size() == 3 && (t[0] == "public" || t[0] == "private") ? 1 : 0;
      if (t.size() == i + 2 && (t[i] == "type" || t[i] == "enum") && IsName(t[i + 1])) {
        header = line;
        kind = t[i];
        continue;
      }
    }
    // Past a line that may open a procedure or join the next line, nothing is sure.
    std::string lower(s);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower.find("sub") != std::string::npos || lower.find("function") != std::string::npos ||
        lower.find("property") != std::string::npos || lower.find('_') != std::string::npos) {
      break;
    }
  }
  return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const auto codec = fuzz::PickCodec(data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto file = host::SourceFile::Parse(bytes, "fuzz.cls", codec, error);
  if (!file) return 0;
  const host::FileCodeModule module(file->DecodeCode());
  const host::CodeText& text = module.Text();
  const int lines = module.CountOfLines();
  fuzz::Check(lines == file->CodeLineCount(), "one module line per code line");

  // Members: one per name, of a known type and scope.
  const host::FileMembers& members = module.Members();
  std::set<std::string> names;
  for (int i = 1; i <= members.Count(); ++i) {
    const host::FileMember& m = members.Item(i);
    fuzz::Check(fuzz::ValidUtf8(m.Name()), "member names are UTF-8");
    fuzz::Check(names.insert(host::FoldText(m.Name())).second, "one member per name");
    fuzz::Check(m.Type() >= 1 && m.Type() <= 5, "member type 1 to 5");
    fuzz::Check(m.Scope() >= 1 && m.Scope() <= 3, "member scope 1 to 3");
    fuzz::Check(!m.Static() || m.Type() <= 2, "only procedures and properties are static");
    fuzz::Check(m.Line() >= 1 && m.Line() <= lines, "a member's line is in the module");
  }

  // ProcOfLine: every line has an owner, a procedure that is a member or the declarations.
  std::string previous;
  bool inProcedures = false;
  for (int line = 1; line <= lines; ++line) {
    int kind = -1;
    const std::string name = module.ProcOfLine(line, kind);
    fuzz::Check(kind >= 0 && kind <= 3, "procedure kind 0 to 3");
    if (name.empty()) {
      fuzz::Check(kind == 0, "the declarations section has kind 0");
      fuzz::Check(!inProcedures, "no declarations line after a procedure's line");
    } else {
      inProcedures = true;
      fuzz::Check(names.count(host::FoldText(name)) == 1, "a procedure is a member");
    }
    fuzz::Check(module.Lines(line, 1) == text.Line(line), "Lines gives the line");
  }
  for (int outside : {0, lines + 1}) {
    int kind = 0;
    bool threw = false;
    try {
      module.ProcOfLine(outside, kind);
    } catch (const vbide::HostError&) {
      threw = true;
    }
    fuzz::Check(threw, "ProcOfLine fails outside the module");
  }

  // Inside a Type or Enum block nothing is declared and nothing starts a procedure, also
  // when a field is named like a keyword ("sUB As Long").
  for (const auto& [header, end] : PlainBlocks(text)) {
    for (int i = 1; i <= members.Count(); ++i) {
      const int line = members.Item(i).Line();
      fuzz::Check(line <= header || line >= end, "no member inside a Type or Enum block");
    }
    for (int line = header; line <= end; ++line) {
      int kind = -1;
      fuzz::Check(module.ProcOfLine(line, kind).empty(), "a Type or Enum block is in the declarations");
    }
  }

  // Find, whole word: the index answers what a plain scan answers, also walking on from
  // each match as the analysis does.
  for (const std::string& target : Targets(text, 8)) {
    for (bool matchCase : {false, true}) {
      int sl = 1, sc = 1;
      for (int step = 0; step < 16; ++step) {
        int a[4] = {sl, sc, -1, -1};
        int b[4] = {sl, sc, -1, -1};
        const bool indexed = module.Find(target, a[0], a[1], a[2], a[3], true, matchCase, false);
        const bool plain = host::PlainFind(text, target, b[0], b[1], b[2], b[3], true, matchCase);
        fuzz::Check(indexed == plain, "indexed Find finds what a plain scan finds");
        for (int i = 0; i < 4; ++i) fuzz::Check(a[i] == b[i], "indexed Find bounds the same place");
        if (!indexed) break;
        sl = a[0];
        sc = a[3];
      }
      // From inside the module with an end bound.
      if (lines > 0) {
        int a[4] = {lines / 2 + 1, 2, lines, 5};
        int b[4] = {lines / 2 + 1, 2, lines, 5};
        const bool indexed = module.Find(target, a[0], a[1], a[2], a[3], true, matchCase, false);
        const bool plain = host::PlainFind(text, target, b[0], b[1], b[2], b[3], true, matchCase);
        fuzz::Check(indexed == plain, "bounded indexed Find finds what a plain scan finds");
        for (int i = 0; i < 4; ++i) fuzz::Check(a[i] == b[i], "bounded Find bounds the same place");
      }
    }
  }
  return 0;
}

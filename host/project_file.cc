/*
 * Reads project and group files made of key=value lines into VbpFile and VbgFile records. ParseVbp
 * and ParseVbg both clear their result, pick one decoder for the whole file, and let ForEachKey
 * hand each pair to a lambda that matches the key and stores the value. Keys are compared as raw
 * bytes; values are trimmed or unquoted first and decoded after. Keys that no branch matches are
 * dropped without an error.
 */
#include "host/project_file.h"

#include <vector>

#include "host/source_file.h"
#include "vbide/vbide.h"

namespace host {
namespace {

constexpr size_t kMaxProjectLineBytes = 64 * 1024;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Folds only ASCII A-Z, so the result does not depend on the locale and bytes from 0x80 up must
// match exactly.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Blanks outside the quotes go, those inside stay. The size test keeps a lone quote from counting
// as both the opening and the closing one.
std::string_view Unquote(std::string_view s) {
  s = Trim(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

/// Calls f(line number, key, value) for each `key=value` line before the first section.
template <typename F>
bool ForEachKey(std::string_view bytes, const std::string& fileName, std::string& error, F f) {
  std::vector<TextLine> lines;
  if (!SplitLines(bytes, fileName, kMaxProjectLineBytes, lines, error)) return false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = Trim(lines[i].text);
    // Later sections may repeat a key such as Name, which would overwrite the project's own value.
    if (!line.empty() && line.front() == '[') break;
    // Splits at the first '=' only, so CondComp="A = 1" gives the key CondComp and keeps the
    // second '=' in the value.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    f(static_cast<int>(i + 1), Trim(line.substr(0, eq)), line.substr(eq + 1));
  }
  return true;
}

struct EntryKind {
  std::string_view key;
  int type;
  bool named;  // "Name; file"
};

constexpr EntryKind kEntryKinds[] = {
    {"Form", vbide::kVBForm, false},
    {"Module", vbide::kStdModule, true},
    {"Class", vbide::kClassModule, true},
    {"UserControl", vbide::kUserControl, false},
    {"PropertyPage", vbide::kPropPage, false},
    {"UserDocument", vbide::kDocObject, false},
    {"Designer", vbide::kActiveXDesigner, false},
    {"ResFile32", vbide::kResFile, false},
    {"RelatedDoc", vbide::kRelatedDocument, false},
};

/// Text of the file in UTF-8: the code page's, or UTF-8 itself after a byte-order mark.
class TextDecoder {
 public:
  // Keeps a reference to the codec, which must outlive the decoder.
  TextDecoder(const AnsiCodec& codec, bool utf8) : codec_(codec), utf8_(utf8) {}
  std::string operator()(std::string_view bytes) const {
    if (!utf8_) return codec_.Decode(bytes);
    std::string out;
    AppendUtf8Checked(bytes, out);
    return out;
  }

 private:
  const AnsiCodec& codec_;
  bool utf8_;
};

}  // namespace

bool ParseVbp(std::string_view bytes, const std::string& fileName, const AnsiCodec& codec,
              VbpFile& out, std::string& error) {
  // Entries of an earlier parse must not mix with the new ones; when the lines cannot be split,
  // the result stays empty.
  out = VbpFile();
  // Stripping shortens `bytes` itself, so this must run before ForEachKey, or the mark would
  // become part of the first line's key.
  const TextDecoder decode(codec, StripUtf8Bom(bytes));
  return ForEachKey(bytes, fileName, error,
                    [&](int line, std::string_view key, std::string_view value) {
    if (SameText(key, "Name")) {
      out.name = decode(Unquote(value));
      return;
    }
    if (SameText(key, "Type")) {
      // The first non-empty Type wins, whereas a repeated Name or CondComp replaces the earlier
      // one.
      if (out.type.empty()) out.type = decode(Trim(value));
      return;
    }
    if (SameText(key, "CondComp")) {
      out.condComp = decode(Unquote(value));
      return;
    }
    if (SameText(key, "Reference")) {
      const std::string_view ref = Trim(value);
      // A reference such as *\A..\Lib.vbp names another project and yields the path ..\Lib.vbp;
      // one without the prefix, or with nothing after it, is kept whole as a type library.
      if (ref.size() > 3 && ref.substr(0, 3) == "*\\A") {
        VbpEntry entry;
        entry.line = line;
        entry.key = std::string(key);
        entry.rawPath = std::string(Unquote(ref.substr(3)));
        entry.path = decode(entry.rawPath);
        out.projectReferences.push_back(std::move(entry));
      } else {
        out.typeLibraries.push_back(decode(ref));
      }
      return;
    }
    if (SameText(key, "Object")) {
      out.typeLibraries.push_back(decode(Trim(value)));
      return;
    }
    for (const EntryKind& kind : kEntryKinds) {
      if (!SameText(key, kind.key)) continue;
      VbpEntry entry;
      entry.line = line;
      entry.key = std::string(key);
      entry.type = kind.type;
      std::string_view path = value;
      if (kind.named) {
        const size_t semicolon = value.find(';');
        // "Module=Main; Main.bas" gives the name Main and the path Main.bas. Without a semicolon
        // the name stays empty and the whole value is the path.
        if (semicolon != std::string_view::npos) {
          entry.name = decode(Unquote(value.substr(0, semicolon)));
          path = value.substr(semicolon + 1);
        }
      }
      // The undecoded bytes are kept beside the decoded path because decoding can turn bytes into
      // U+FFFD, which cannot be reversed.
      entry.rawPath = std::string(Unquote(path));
      entry.path = decode(entry.rawPath);
      if (!entry.rawPath.empty()) out.entries.push_back(std::move(entry));
      return;
    }
  });
}

bool LooksLikeVbg(std::string_view bytes) {
  StripUtf8Bom(bytes);
  // Seven bytes are the length of the keyword, so whatever follows it is ignored; a blank before
  // it makes the test fail.
  const std::string_view head = Trim(bytes.substr(0, 7));
  return SameText(head, "VBGROUP");
}

bool ParseVbg(std::string_view bytes, const std::string& fileName, const AnsiCodec& codec,
              VbgFile& out, std::string& error) {
  out = VbgFile();
  const TextDecoder decode(codec, StripUtf8Bom(bytes));
  return ForEachKey(bytes, fileName, error,
                    [&](int line, std::string_view key, std::string_view value) {
    // Both keys add to the same list in file order, told apart only by the startup flag.
    const bool startup = SameText(key, "StartupProject");
    if (!startup && !SameText(key, "Project")) return;
    VbgEntry entry;
    entry.line = line;
    entry.startup = startup;
    entry.rawPath = std::string(Unquote(value));
    entry.path = decode(entry.rawPath);
    if (!entry.rawPath.empty()) out.projects.push_back(std::move(entry));
  });
}

}  // namespace host

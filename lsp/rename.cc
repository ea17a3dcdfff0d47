/*
 * Works out the text edits that rename a declaration and answers them in the form the language
 * server protocol wants. Rename takes the declaration meant by a place, collects the edits of its
 * declaration, uses, handlers, header lines and project entries, and then applies them to copies
 * of the code and binds those again. Only when the bindings come out as before does it build the
 * document changes; nothing is written to a file here. Failure travels as a non-empty error text,
 * which callers test before they use a result. Places stay 1-based and counted in characters until
 * the ranges are made for the client's encoding.
 */
#include "lsp/rename.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_set>

#include "host/encoding.h"
#include "host/source_file.h"
#include "host/text_chars.h"
#include "lsp/binder_answers.h"
#include "platform/path.h"

namespace lsp {

using binder::DeclId;
using binder::DeclKind;
using nlohmann::json;

namespace {

/// The language's reserved words and the names its own statements and functions keep.
const std::unordered_set<std::string>& Keywords() {
  // Built at the first call and then only read; C++ makes the initialisation of a local static
  // happen once even with several threads. The words are in lower case, so a name must be folded
  // before it is looked up.
  static const std::unordered_set<std::string> words = [] {
    const char* list[] = {
        "addressof", "and", "any", "as", "attribute", "boolean", "byref", "byte", "byval", "call", "case",
        "cbool", "cbyte", "ccur", "cdate", "cdbl", "cdec", "cint", "circle", "clng", "close", "const",
        "csng", "cstr", "currency", "cvar", "cverr", "date", "debug", "decimal", "declare", "defbool",
        "defbyte", "defcur", "defdate", "defdbl", "defdec", "defint", "deflng", "defobj", "defsng",
        "defstr", "defvar", "dim", "do", "doevents", "double", "each", "else", "elseif", "empty", "end",
        "endif", "enum", "eqv", "erase", "error", "event", "exit", "false", "fix", "for", "friend",
        "function", "get", "global", "gosub", "goto", "if", "imp", "implements", "in", "input", "int",
        "integer", "is", "lbound", "len", "lenb", "let", "like", "line", "lock", "long", "loop", "lset",
        "me", "mod", "new", "next", "not", "nothing", "null", "on", "open", "option", "optional", "or",
        "paramarray", "preserve", "print", "private", "property", "pset", "public", "put", "raiseevent",
        "redim", "rem", "resume", "return", "rset", "scale", "seek", "select", "set", "sgn", "single",
        "spc", "static", "step", "stop", "string", "sub", "tab", "then", "to", "true", "type", "typeof",
        "ubound", "unlock", "until", "variant", "wend", "while", "with", "withevents", "write", "xor"};
    return std::unordered_set<std::string>(std::begin(list), std::end(list));
  }();
  return words;
}

// Cuts blanks and tabs only; a text of nothing else gives "".
std::string Trimmed(std::string_view text) {
  const size_t a = text.find_first_not_of(" \t");
  if (a == std::string_view::npos) return "";
  return std::string(text.substr(a, text.find_last_not_of(" \t") - a + 1));
}

bool SameName(std::string_view a, std::string_view b) { return host::FoldText(a) == host::FoldText(b); }

/// Byte offset of 1-based column `column` of a UTF-8 line (its end beyond).
size_t ByteOfColumn(std::string_view line, int column) {
  size_t pos = 0;
  // Each decoding moves pos past one character, however many bytes it has: in "é = x" column 2 is
  // byte 2 and column 3 is byte 3.
  for (int c = 1; c < column && pos < line.size(); ++c) host::DecodeUtf8(line, pos);
  return pos;
}

void ApplyToLine(std::string& line, std::vector<const NameEdit*> edits) {
  // Works from the right end of the line to the left, so a replacement of another length does not
  // shift the columns still to come. In "Foo = Foo + 1" the Foo at column 7 is replaced before the
  // one at column 1. The edits of a line must not overlap.
  std::sort(edits.begin(), edits.end(), [](const NameEdit* a, const NameEdit* b) { return a->place.column > b->place.column; });
  for (const NameEdit* e : edits) {
    const size_t start = ByteOfColumn(line, e->place.column);
    // Column length + 1, counted from the start of the name, is the first one after it, so its
    // byte offset is the name's length in bytes.
    const size_t end = start + ByteOfColumn(std::string_view(line).substr(start), e->length + 1);
    line.replace(start, end - start, e->text);
  }
}

std::string Where(const BinderIndex& index, std::int32_t component, const binder::Place& place) {
  // Only the file's name without its folder, as the text is meant for a message: "mA.bas:12". The
  // component must be a valid index.
  return platform::Utf8FromPath(platform::PathFromUtf8(index.Symbols().components[static_cast<size_t>(component)].filePath).filename()) +
         ":" + std::to_string(place.fileLine);
}

std::string DeclWhere(const BinderIndex& index, DeclId id) {
  const binder::Declaration* d = index.Symbols().Find(id);
  if (!d) return "?";
  const BinderAnswers words(index, PositionEncoding::kUtf16);
  std::string out = words.Describe(id);
  // The place is added only for a declaration that belongs to a component and has a file line;
  // others are described by words alone.
  if (id.component >= 0 && d->place.fileLine > 0) out += " (" + Where(index, id.component, d->place) + ")";
  return out;
}

/// The name between the quotes of an Attribute VB_Name line: its column (1-based) and length.
bool NameInAttribute(std::string_view text, int& column, int& length) {
  if (text.find("VB_Name") == std::string_view::npos) return false;
  const size_t q = text.find('"');
  if (q == std::string_view::npos) return false;
  const size_t r = text.find('"', q + 1);
  if (r == std::string_view::npos) return false;
  // Counted up to the quote, plus one for the quote and one because columns start at 1. In
  // Attribute VB_Name = "mA" 20 characters stand before the quote, so the name is at column 22
  // with length 2.
  column = static_cast<int>(host::CountChars(text.substr(0, q))) + 2;
  length = static_cast<int>(host::CountChars(text.substr(q + 1, r - q - 1)));
  return true;
}

/// The project file's entries that name the component: `Module=Name; file`,
/// `Class=Name; file` and `Startup="Name"`.
void AddProjectEntries(const BinderIndex& index, std::int32_t component, const std::string& oldName,
                       const std::string& newName, std::vector<NameEdit>& edits) {
  const binder::Symbols& symbols = index.Symbols();
  const int project = symbols.components[static_cast<size_t>(component)].project;
  // A component outside the known projects has no project file, so there is nothing to add.
  if (project < 0 || project >= static_cast<int>(symbols.projects.size())) return;
  const std::string& path = symbols.projects[static_cast<size_t>(project)].filePath;
  std::string bytes, error;
  if (!host::ReadFileBytes(path, 16u << 20, bytes, error)) return;
  std::string_view view = bytes;
  // The view loses its byte order mark here. Without one the lines are decoded as code page 1252,
  // so that columns count characters and the name compares with the UTF-8 name of the component.
  const bool utf8 = host::StripUtf8Bom(view);
  const std::string folded = host::FoldText(oldName);
  int fileLine = 0;
  size_t pos = 0;
  while (pos < view.size()) {
    size_t eol = view.find_first_of("\r\n", pos);
    if (eol == std::string_view::npos) eol = view.size();
    const std::string line = utf8 ? std::string(view.substr(pos, eol - pos)) : host::AnsiCodec::Get(1252)->Decode(view.substr(pos, eol - pos));
    ++fileLine;
    pos = eol;
    // A carriage return, a line feed or the two together end one line, which keeps fileLine in
    // step with the lines an editor shows.
    if (pos < view.size() && view[pos] == '\r') ++pos;
    if (pos < view.size() && view[pos] == '\n') ++pos;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = host::FoldText(Trimmed(line.substr(0, equals)));
    size_t start = std::string::npos, end = std::string::npos;
    // In "Module=mA; mA.bas" the name runs from offset 7 to 9, which gives column 8 and length 2.
    // Blanks between the name and the semicolon are left out of the edit.
    if (key == "module" || key == "class") {
      start = line.find_first_not_of(" \t", equals + 1);
      end = line.find(';', equals);
      if (start == std::string::npos || end == std::string::npos) continue;
      end = line.find_last_not_of(" \t", end - 1) + 1;
    } else if (key == "startup") {
      start = line.find('"', equals);
      end = start == std::string::npos ? start : line.find('"', start + 1);
      if (end == std::string::npos) continue;
      // Steps past the opening quote, so the edit leaves both quotes standing.
      ++start;
    } else {
      continue;
    }
    // The whole entry must be the old name, without regard to letter case; a name that only
    // contains it is left alone.
    if (end <= start || host::FoldText(std::string_view(line).substr(start, end - start)) != folded) continue;
    NameEdit e;
    e.component = component;
    e.place = binder::Place{0, static_cast<std::int32_t>(host::CountChars(std::string_view(line).substr(0, start))) + 1, fileLine};
    e.length = static_cast<std::int32_t>(host::CountChars(std::string_view(line).substr(start, end - start)));
    e.text = newName;
    // A filled otherFile marks an edit outside the components' own files: CheckRebinding passes
    // over it, and Rename takes its URI from here. The line is kept because Rename needs its text
    // to turn columns into the client's units.
    e.otherFile = path;
    e.otherLine = line;
    edits.push_back(std::move(e));
  }
}

}  // namespace

std::string IdentifierProblem(std::string_view name) {
  if (name.empty()) return "the new name is empty";
  size_t pos = 0;
  size_t count = 0;
  while (pos < name.size()) {
    const char32_t c = host::DecodeUtf8(name, pos);
    // The first character must be a letter, so "_x" and "1x" are refused while "x_1" passes.
    // U+FFFD, the character that stands for undecodable text, is refused at any position.
    const bool ok = count == 0 ? host::IsLetter(c) : (host::IsLetter(c) || host::IsDigit(c) || c == U'_');
    if (!ok || c == 0xFFFD) {
      return count == 0 ? "\"" + std::string(name) + "\" is no identifier: it must start with a letter"
                        : "\"" + std::string(name) + "\" is no identifier: only letters, digits and underscores may follow its first letter";
    }
    ++count;
  }
  // Counts characters, not bytes, so 255 letters of two bytes each are still within the limit.
  if (count > 255) return "\"" + std::string(name) + "\" is no identifier: it has more than 255 characters";
  // Folded first, so "Next" is refused just like "next".
  if (Keywords().count(host::FoldText(name)) > 0) return "\"" + std::string(name) + "\" is a keyword of the language";
  return "";
}

namespace {

/// The declaration the place means, or why it cannot be renamed.
DeclId Renamable(const BinderIndex& index, const BoundName& name, std::string& error) {
  // An invalid id is returned exactly when error is set, and both callers rely on that. The tests
  // go from the place to the declaration: a name must be there, it must be bound, it must belong
  // to a component, and it must have a line in a file.
  if (!name.Valid()) {
    error = "there is no name here that the project declares";
    return {};
  }
  const DeclId id = index.DeclarationMeant(name);
  if (!id.Valid()) {
    const binder::Reference& ref = index.ReferenceOf(name);
    error = "this name cannot be renamed: it is " + UnboundWords(ref.unbound);
    return {};
  }
  const binder::Declaration* d = index.Symbols().Find(id);
  if (!d || id.component < 0 || d->kind == DeclKind::kProject) {
    error = "a project's name is renamed in its project file, not here";
    return {};
  }
  if (d->place.fileLine <= 0) {
    error = d->name + " has no declaration in a file that could be renamed";
    return {};
  }
  return id;
}

}  // namespace

RenameOutcome PrepareRename(const BinderIndex& index, const BoundName& name, PositionEncoding encoding) {
  RenameOutcome out;
  const DeclId id = Renamable(index, name, out.error);
  if (!id.Valid()) return out;
  const binder::Declaration* d = index.Symbols().Find(id);
  json range;
  // The range covers the name under the cursor, which may be the declaration or one of its uses.
  // The placeholder is the declaration's spelling in both cases, even where a use is written in
  // other letter case.
  if (name.isDeclaration) {
    range = index.RangeOf(name.component, d->place, BinderIndex::NameLength(*d), encoding);
  } else {
    const binder::Reference& ref = index.ReferenceOf(name);
    range = index.RangeOf(name.component, ref.place, ref.length, encoding);
  }
  out.result = json{{"range", range}, {"placeholder", d->name}};
  return out;
}

// Gives the edits sorted by file, line and column with no two overlapping, or an empty list with
// error set. Whether the new name changes what other code binds to is not looked at here;
// CheckRebinding does that.
std::vector<NameEdit> RenameEdits(const BinderIndex& index, DeclId declaration, const std::string& newName,
                                  std::string& error) {
  std::vector<NameEdit> edits;
  const binder::Symbols& symbols = index.Symbols();
  const binder::Declaration* target = symbols.Find(declaration);
  if (!target) {
    error = "no such declaration";
    return edits;
  }
  if (std::string problem = IdentifierProblem(newName); !problem.empty()) {
    error = problem;
    return edits;
  }
  const std::string oldName = target->name;
  // What is renamed: the declaration (every accessor of a property) and, after it, the
  // handlers named after it; each with its new name.
  std::vector<std::pair<DeclId, std::string>> renamed;
  for (DeclId accessor : index.PropertyOf(declaration)) renamed.emplace_back(accessor, newName);
  // Looks into the list as it stands at the moment of the call, so handlers added by the loop
  // below count as renamed from then on.
  auto isRenamed = [&](DeclId id) {
    return std::any_of(renamed.begin(), renamed.end(), [&](const auto& r) { return r.first == id; });
  };
  const std::string foldedOld = host::FoldText(oldName);
  for (size_t c = 0; c < symbols.components.size(); ++c) {
    const auto& decls = symbols.components[c].declarations;
    for (size_t k = 0; k < decls.size(); ++k) {
      const DeclId id{static_cast<std::int32_t>(c), static_cast<std::int32_t>(k)};
      const binder::Declaration& h = decls[k];
      if (isRenamed(id)) continue;
      const bool handler = (h.handles.Valid() && isRenamed(h.handles)) || (h.handlesMember.Valid() && isRenamed(h.handlesMember));
      if (!handler) continue;
      const std::string folded = host::FoldText(h.name);
      // The renamed thing is the first part of the handler's name: with Command1 becoming cmdOk,
      // Command1_Click becomes cmdOk_Click. The underscore must follow at once, and the rest keeps
      // its spelling.
      if (h.handles.Valid() && isRenamed(h.handles) && folded.size() > foldedOld.size() &&
          folded.compare(0, foldedOld.size(), foldedOld) == 0 && folded[foldedOld.size()] == '_') {
        renamed.emplace_back(id, newName + h.name.substr(oldName.size()));
      } else if (h.handlesMember.Valid() && isRenamed(h.handlesMember) && folded.size() > foldedOld.size() &&
                 folded.compare(folded.size() - foldedOld.size(), foldedOld.size(), foldedOld) == 0 &&
                 folded[folded.size() - foldedOld.size() - 1] == '_') {
        renamed.emplace_back(id, h.name.substr(0, h.name.size() - oldName.size()) + newName);
      }
    }
  }
  // Another declaration of the new name in the same scope.
  for (const auto& [id, name] : renamed) {
    const binder::Declaration& d = *symbols.Find(id);
    const auto& decls = symbols.components[static_cast<size_t>(id.component)].declarations;
    for (size_t k = 0; k < decls.size(); ++k) {
      const DeclId other{id.component, static_cast<std::int32_t>(k)};
      const binder::Declaration& o = decls[k];
      // Declarations renamed together do not clash with each other, so the accessors of a property
      // may share the new name, and a rename that only changes letter case passes. Components are
      // compared with other components further down.
      if (isRenamed(other) || o.kind == DeclKind::kComponent || d.kind == DeclKind::kComponent) continue;
      if (!(o.parent == d.parent) || !SameName(o.name, name)) continue;
      // Fields and Enum members have their Type or Enum as parent: only those of the same one clash.
      error = "\"" + name + "\" is declared in the same scope already: " + DeclWhere(index, other);
      return {};
    }
    if (d.kind == DeclKind::kComponent) {
      const int project = symbols.components[static_cast<size_t>(id.component)].project;
      for (size_t c = 0; c < symbols.components.size(); ++c) {
        // Only components of the same project clash; another project may use the name.
        if (static_cast<std::int32_t>(c) != id.component && symbols.components[c].project == project &&
            SameName(symbols.components[c].name, name)) {
          error = "\"" + name + "\" is the name of another component of the project: " + DeclWhere(index, DeclId{static_cast<std::int32_t>(c), 0});
          return {};
        }
      }
    }
  }
  std::set<std::tuple<std::int32_t, std::int32_t, std::int32_t>> seen;  // component, file line, column
  auto add = [&](std::int32_t component, const binder::Place& place, std::int32_t length, const std::string& text) {
    // The same file in two projects: one edit.
    const auto* same = index.ComponentsOf(index.KeyOf(component));
    // The first component that holds the file stands for the file, so a place found through two
    // projects gives the same key and the second one is dropped.
    const std::int32_t first = same && !same->empty() ? same->front() : component;
    if (!seen.emplace(first, place.fileLine, place.column).second) return;
    edits.push_back(NameEdit{component, place, length, text, "", ""});
  };
  for (const auto& [id, name] : renamed) {
    const binder::Declaration& d = *symbols.Find(id);
    const std::int32_t length = BinderIndex::NameLength(d);
    add(id.component, d.place, length, name);
    // Uses are edited by the length of the reference as it stands in the code, at the place in the
    // component that holds the use.
    for (const BoundName& use : index.UsesOf(id)) {
      const binder::Reference& ref = index.ReferenceOf(use);
      add(use.component, ref.place, ref.length, name);
    }
    if (d.kind == DeclKind::kControl || d.kind == DeclKind::kComponent) {
      // Every Begin line of that name in the header (a control array has one per element;
      // the form's own is its first), and the component's VB_Name.
      const auto& header = index.HeaderLines(id.component);
      const std::string folded = host::FoldText(d.name);
      for (size_t l = 0; l < header.size(); ++l) {
        const std::string& line = header[l];
        const size_t i = line.find_first_not_of(" \t");
        // For "  Begin VB.TextBox txtName" the class starts at offset 8 and ends at 18, and the
        // name starts at 19, which is column 20. A line without a class and a name after Begin is
        // passed over.
        if (i == std::string::npos || line.compare(i, 6, "Begin ") != 0) continue;
        size_t p = line.find_first_not_of(" \t", i + 6);
        if (p == std::string::npos) continue;
        p = line.find_first_of(" \t", p);
        if (p == std::string::npos) continue;
        const size_t nameStart = line.find_first_not_of(" \t", p);
        if (nameStart == std::string::npos) continue;
        size_t nameEnd = line.find_first_of(" \t", nameStart);
        if (nameEnd == std::string::npos) nameEnd = line.size();
        if (host::FoldText(std::string_view(line).substr(nameStart, nameEnd - nameStart)) != folded) continue;
        const bool formLine = i == 0;  // the form's own Begin line is not indented
        // A component takes only the unindented line and a control only the indented ones, so a
        // shared name does not pull the other's line into the rename.
        if ((d.kind == DeclKind::kComponent) != formLine) continue;
        const binder::Place place{0, static_cast<std::int32_t>(host::CountChars(std::string_view(line).substr(0, nameStart))) + 1,
                                  static_cast<std::int32_t>(l) + 1};
        add(id.component, place, length, name);
      }
      if (d.kind == DeclKind::kComponent) {
        for (const auto& [fileLine, text] : index.AttributeLines(id.component)) {
          int column = 0, nameLength = 0;
          if (NameInAttribute(text, column, nameLength)) add(id.component, binder::Place{0, column, fileLine}, nameLength, name);
        }
        // These go into the list without passing through add: its keys are component, line and
        // column, and a line of the project file could be taken for the same line of the
        // component's file.
        AddProjectEntries(index, id.component, d.name, name, edits);
      }
    }
  }
  // A handler's whole name and the use of the control in its first part overlap: the whole
  // name's edit covers both.
  std::sort(edits.begin(), edits.end(), [&](const NameEdit& a, const NameEdit& b) {
    // The length is negated so that of two edits at the same column the longer comes first, which
    // is the one the loop below keeps.
    return std::make_tuple(a.otherFile.empty() ? index.KeyOf(a.component) : a.otherFile, a.place.fileLine, a.place.column, -a.length) <
           std::make_tuple(b.otherFile.empty() ? index.KeyOf(b.component) : b.otherFile, b.place.fileLine, b.place.column, -b.length);
  });
  std::vector<NameEdit> kept;
  for (NameEdit& e : edits) {
    // In "Private Sub Command1_Click()" the handler's edit is at column 13 with length 14 and the
    // control's at column 13 with length 8. The second starts before column 27, where the first
    // ends, so it is dropped.
    if (!kept.empty() && kept.back().otherFile == e.otherFile && index.KeyOf(kept.back().component) == index.KeyOf(e.component) &&
        kept.back().place.fileLine == e.place.fileLine && e.place.column < kept.back().place.column + kept.back().length) {
      continue;
    }
    kept.push_back(std::move(e));
  }
  return kept;
}

// Returns "" when the edits leave the bindings as they were, else the first difference found, in
// words. The index itself is not changed, as the new binding is made on a fork.
std::string CheckRebinding(const BinderIndex& index, const std::vector<NameEdit>& edits) {
  // The edited components are bound again on a fork of the index's binding, with what
  // names their declarations (binder::Binder::Update); the rest is shared as it was.
  const std::unique_ptr<binder::Binder> again = index.Binding().Fork();
  std::vector<binder::Binder::ComponentChange> changes;
  // The edited components' texts, kept here while they are bound.
  std::map<std::int32_t, std::vector<const NameEdit*>> byComponent;
  for (const NameEdit& e : edits) {
    if (!e.otherFile.empty()) continue;  // the project file: the binder reads the component's own name
    // An edit of a file shared by projects applies to each of its components.
    for (std::int32_t c : *index.ComponentsOf(index.KeyOf(e.component))) byComponent[c].push_back(&e);
  }
  // The inputs hold plain pointers to these texts, so the list must live until Update has run.
  std::vector<std::unique_ptr<host::CodeText>> texts;
  for (const auto& [component, list] : byComponent) {
    if (component < 0 || static_cast<size_t>(component) >= index.Symbols().components.size()) continue;
    binder::ComponentInput in = index.Binding().Input(component);
    std::map<std::int32_t, std::vector<const NameEdit*>> codeLines, headerLines, attributeLines;
    for (const NameEdit* e : list) {
      if (e->place.line > 0) codeLines[e->place.line].push_back(e);
      else if (e->place.fileLine <= static_cast<std::int32_t>(index.HeaderLines(component).size())) headerLines[e->place.fileLine].push_back(e);
      else attributeLines[e->place.fileLine].push_back(e);
    }
    if (!codeLines.empty() && in.code) {
      auto text = std::make_unique<host::CodeText>();
      // The text is built again line by line, with code lines counted from 1. The edits replace
      // names within a line, so the number of lines and the line numbers stay the same.
      for (int l = 1; l <= in.code->LineCount(); ++l) {
        std::string line(in.code->Line(l));
        if (const auto it = codeLines.find(l); it != codeLines.end()) ApplyToLine(line, it->second);
        text->AddLine(line);
      }
      in.code = text.get();
      texts.push_back(std::move(text));
    }
    if (!headerLines.empty()) {
      std::string header;
      const auto& lines = index.HeaderLines(component);
      for (size_t l = 0; l < lines.size(); ++l) {
        std::string line = lines[l];
        // The map is keyed by 1-based file lines, while l counts from 0.
        if (const auto it = headerLines.find(static_cast<std::int32_t>(l) + 1); it != headerLines.end()) ApplyToLine(line, it->second);
        header += line + "\r\n";
      }
      in.header = std::move(header);
    }
    for (auto& a : in.attributes) {
      const auto it = attributeLines.find(a.fileLine);
      if (it == attributeLines.end()) continue;
      ApplyToLine(a.text, it->second);
      int column = 0, length = 0;
      if (NameInAttribute(a.text, column, length)) {
        // The component's new name, as the project would read it.
        const size_t q = a.text.find('"');
        // The input carries the component's name apart from its attribute line, so both must
        // change together; otherwise the code would be bound under the old name.
        in.name = a.text.substr(q + 1, a.text.find('"', q + 1) - q - 1);
      }
    }
    changes.push_back(binder::Binder::ComponentChange{component, std::move(in)});
  }
  std::set<std::tuple<std::int32_t, std::int32_t>> renamedDecls;
  for (const NameEdit& e : edits) {
    if (!e.otherFile.empty()) continue;
    for (std::int32_t c : *index.ComponentsOf(index.KeyOf(e.component))) {
      const auto& decls = index.Symbols().components[static_cast<size_t>(c)].declarations;
      for (size_t k = 0; k < decls.size(); ++k) {
        // A declaration counts as renamed when an edit starts exactly at its place. This set only
        // chooses between the two messages at the end, not whether the rename is refused.
        if (decls[k].place.fileLine == e.place.fileLine && decls[k].place.column == e.place.column) {
          renamedDecls.emplace(c, static_cast<std::int32_t>(k));
        }
      }
    }
  }
  const std::vector<int> rebound = again->Update(std::move(changes));
  const binder::Symbols& before = index.Symbols();
  const binder::Symbols& after = again->Result();
  if (before.components.size() != after.components.size()) return "the new name changes which components the projects have";
  // Only the components bound again can bind otherwise (in the order of the components).
  for (const int bound : rebound) {
    const size_t c = static_cast<size_t>(bound);
    const auto& b = before.components[c];
    const auto& a = after.components[c];
    // Declarations and references are compared by their position in the lists, which makes sense
    // only while the counts agree. A different count means that the new name made the code read in
    // another way.
    if (b.declarations.size() != a.declarations.size()) return "the new name changes how the code of " + b.name + " reads";
    for (size_t k = 0; k < b.declarations.size(); ++k) {
      if (b.declarations[k].handles == a.declarations[k].handles &&
          b.declarations[k].handlesMember == a.declarations[k].handlesMember) {
        continue;
      }
      return "the new name would change which event or interface member " + a.declarations[k].name + " (" +
             Where(index, static_cast<std::int32_t>(c), b.declarations[k].place) + ") handles";
    }
    if (b.references.size() != a.references.size()) return "the new name changes how the code of " + b.name + " reads";
    for (size_t r = 0; r < b.references.size(); ++r) {
      const binder::Reference& x = b.references[r];
      const binder::Reference& y = a.references[r];
      // Both must match: the same declaration, or for an unbound name the same reason for being
      // unbound.
      if (x.declaration == y.declaration && x.unbound == y.unbound) continue;
      const std::string where = Where(index, static_cast<std::int32_t>(c), x.place);
      const bool ofRenamed = x.unbound == binder::Unbound::kBound &&
                             renamedDecls.count({x.declaration.component, x.declaration.index}) > 0;
      // A use of the renamed declaration now reaches something else, as when a local variable
      // already has the new name. The other message is for the reverse, where a use of something
      // else is drawn to the renamed declaration or away from its own.
      if (ofRenamed) {
        return "the use at " + where + " would be captured by another declaration: " +
               (y.unbound == binder::Unbound::kBound ? DeclWhere(index, y.declaration) : UnboundWords(y.unbound));
      }
      return "the new name would change what another use binds to: at " + where + ", now " +
             (x.unbound == binder::Unbound::kBound ? DeclWhere(index, x.declaration) : UnboundWords(x.unbound)) +
             ", then " + (y.unbound == binder::Unbound::kBound ? DeclWhere(index, y.declaration) : UnboundWords(y.unbound));
    }
  }
  return "";
}

RenameOutcome Rename(const BinderIndex& index, const BoundName& name, const std::string& newName,
                     PositionEncoding encoding,
                     const std::function<std::optional<std::int64_t>(const std::string& uri)>& versionOf) {
  RenameOutcome out;
  const DeclId id = Renamable(index, name, out.error);
  if (!id.Valid()) return out;
  std::vector<NameEdit> edits = RenameEdits(index, id, newName, out.error);
  if (!out.error.empty()) return out;
  // Runs before any answer is built, so a refused rename leaves the result unset and carries only
  // the error.
  out.error = CheckRebinding(index, edits);
  if (!out.error.empty()) {
    out.error = "cannot rename " + index.Symbols().Find(id)->name + " to " + newName + ": " + out.error;
    return out;
  }
  std::map<std::string, json> byUri;
  // byUri sorts its keys by text; this list keeps the order in which the documents first turn up,
  // and the answer follows it.
  std::vector<std::string> order;
  // Orders by component instead of by file key, so the documents come in the order of the
  // components and the edits of one document from top to bottom.
  std::sort(edits.begin(), edits.end(), [&](const NameEdit& a, const NameEdit& b) {
    return std::tie(a.component, a.place.fileLine, a.place.column) < std::tie(b.component, b.place.fileLine, b.place.column);
  });
  std::map<std::int32_t, std::string> uriOf;  // a component's URI, worked out once
  for (const NameEdit& e : edits) {
    std::string uri;
    if (e.otherFile.empty()) {
      auto [known, fresh] = uriOf.try_emplace(e.component);
      if (fresh) known->second = index.UriOf(e.component);
      uri = known->second;
    } else {
      uri = UriOfPath(CanonicalPath(e.otherFile));
    }
    auto [it, fresh] = byUri.try_emplace(uri, json::array());
    if (fresh) order.push_back(uri);
    json range;
    if (e.otherFile.empty()) {
      range = index.RangeOf(e.component, e.place, e.length, encoding);
    } else {
      const int line = e.place.fileLine - 1;
      range = json{{"start", {{"line", line}, {"character", CharacterOfColumn(e.otherLine, e.place.column, encoding)}}},
                   {"end", {{"line", line}, {"character", CharacterOfColumn(e.otherLine, e.place.column + e.length, encoding)}}}};
    }
    it->second.push_back({{"range", std::move(range)}, {"newText", e.text}});
  }
  json changes = json::array();
  for (const std::string& uri : order) {
    // The version is null where no lookup was given or the lookup knows none, which the protocol
    // allows for a document that is not open.
    const auto version = versionOf ? versionOf(uri) : std::nullopt;
    changes.push_back({{"textDocument", {{"uri", uri}, {"version", version ? json(*version) : json()}}},
                       {"edits", std::move(byUri[uri])}});
  }
  out.result = json{{"documentChanges", std::move(changes)}};
  return out;
}

}  // namespace lsp

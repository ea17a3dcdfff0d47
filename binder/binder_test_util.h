/*
 * The Bound constructor turns plain Project and Module values into the binder's input structures
 * and hands them to a Binder it owns. Tests then ask about a spot in the source by component name,
 * 1-based line and word, not by column. Ref turns that spot into a column and searches the
 * binder's result for a reference there, and What and UseOf turn the answer into text that is easy
 * to compare. Lookups by name take the first match across the whole group, so component names
 * should differ between projects.
 */
#pragma once
// Projects for the binder's tests: components written as text, bound in memory.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "binder/binder.h"
#include "host/text_chars.h"
#include "vbide/vbide.h"

namespace binder::testing {

struct Module {
  Module(std::string n, int t, std::string c, std::string h = "", std::vector<std::string> a = {})
      : name(std::move(n)), type(t), code(std::move(c)), header(std::move(h)), attributes(std::move(a)) {}
  std::string name;
  int type = vbide::kStdModule;
  std::string code;    ///< lines joined with '\n'
  std::string header;  ///< a form's Begin ... End block
  std::vector<std::string> attributes;  ///< before the code
};

struct Project {
  std::string name = "P";
  std::vector<Module> modules;
  std::string condComp;
  // Zero-based positions in the vector given to Bound, used unchecked, so each must be in range.
  std::vector<int> references;  ///< indices of other projects of the group
  bool libraries = false;       ///< references a type library beyond the language's own
};

class Bound {
 public:
  explicit Bound(std::vector<Project> projects, int threads = 2) {
    std::vector<ProjectInput> inputs;
    for (size_t pi = 0; pi < projects.size(); ++pi) {
      ProjectInput in;
      in.name = projects[pi].name;
      in.filePath = "/virtual/" + projects[pi].name + ".vbp";
      in.constants = ParseCondComp(projects[pi].condComp);
      in.outsideLibraries = projects[pi].libraries;
      for (const Module& m : projects[pi].modules) {
        auto text = std::make_unique<host::CodeText>();
        size_t pos = 0;
        // The <= makes empty code yield one empty line, and a trailing '\n' a last empty one:
        // "a\n" becomes "a" and "".
        while (pos <= m.code.size()) {
          size_t eol = m.code.find('\n', pos);
          if (eol == std::string::npos) eol = m.code.size();
          text->AddLine(std::string_view(m.code).substr(pos, eol - pos));
          pos = eol + 1;
        }
        ComponentInput ci;
        ci.name = m.name;
        ci.type = m.type;
        ci.filePath = "/virtual/" + m.name;
        ci.code = text.get();
        ci.header = m.header;
        int lines = 0;
        for (char c : m.header) lines += c == '\n';
        ci.headerLines = lines;
        int fileLine = lines;
        for (const std::string& a : m.attributes) ci.attributes.push_back({0, ++fileLine, a});
        // The component holds only a raw pointer to this text; texts_ keeps it alive.
        texts_.push_back(std::move(text));
        in.components.push_back(std::move(ci));
      }
      inputs.push_back(std::move(in));
    }
    // Group references by file name.
    for (size_t pi = 0; pi < projects.size(); ++pi) {
      // Needs a second pass because a project may refer to one that comes later in the list, whose
      // filePath is not set until the first loop ends.
      for (int r : projects[pi].references) inputs[pi].referencedFiles.push_back(inputs[static_cast<size_t>(r)].filePath);
    }
    projects_ = projects;
    binder_ = std::make_unique<Binder>(std::move(inputs), threads);
  }

  const Symbols& S() const { return binder_->Result(); }
  Binder& B() { return *binder_; }

  // An unknown name fails the test but still returns index 0, so the caller carries on with the
  // first component.
  int Component(const std::string& name) const {
    for (size_t i = 0; i < S().components.size(); ++i) {
      if (S().components[i].name == name) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no component " << name;
    return 0;
  }

  /// The reference to the nth whole-word `word` on code line `line` of `component`.
  const Reference* Ref(const std::string& component, int line, const std::string& word, int nth = 0) const {
    const int ci = Component(component);
    const std::string& code = CodeOf(component);
    std::string text = LineOf(code, line);
    size_t pos = 0;
    int seen = 0;
    while ((pos = FindWord(text, word, pos)) != std::string::npos) {
      if (seen++ == nth) break;
      pos += word.size();
    }
    if (pos == std::string::npos) {
      ADD_FAILURE() << word << " not on line " << line << " of " << component;
      return nullptr;
    }
    // pos is a byte offset, but columns count characters from 1, so the prefix is measured in
    // characters. In "x = y", y is at offset 4 and so at column 5.
    const int column = static_cast<int>(host::CountChars(std::string_view(text).substr(0, pos))) + 1;
    for (const Reference& r : S().components[static_cast<size_t>(ci)].references) {
      if (r.place.line == line && r.place.column == column) return &r;
    }
    return nullptr;
  }

  /// "Kind Component.Name" (with "Proc." before the name of a local) of what the reference
  /// binds to, or "unbound <reason>", or "no reference".
  std::string What(const std::string& component, int line, const std::string& word, int nth = 0) const {
    const Reference* r = Ref(component, line, word, nth);
    if (r == nullptr) return "no reference";
    return Describe(*r);
  }

  std::string Describe(const Reference& r) const {
    if (!r.declaration.Valid()) return std::string("unbound ") + UnboundName(r.unbound);
    const Declaration* d = S().Find(r.declaration);
    std::string out = KindName(d->kind);
    out += ' ';
    // A negative component index has no name to print, and a component's own declaration would
    // otherwise show its name twice. A local x in Main of M ends up as "M.Main.x" after its kind.
    if (r.declaration.component >= 0 && d->kind != DeclKind::kComponent) out += S().components[static_cast<size_t>(r.declaration.component)].name + ".";
    if (d->parent.Valid()) out += S().Find(d->parent)->name + ".";
    out += d->name;
    return out;
  }

  std::string UseOf(const std::string& component, int line, const std::string& word, int nth = 0) const {
    const Reference* r = Ref(component, line, word, nth);
    return r == nullptr ? "no reference" : UseName(r->use);
  }

  const Declaration* DeclNamed(const std::string& component, const std::string& name, int nth = 0) const {
    const int ci = Component(component);
    int seen = 0;
    for (const Declaration& d : S().components[static_cast<size_t>(ci)].declarations) {
      // seen advances only when the name matches, as && stops early otherwise.
      if (d.name == name && seen++ == nth) return &d;
    }
    return nullptr;
  }

 private:
  const std::string& CodeOf(const std::string& component) const {
    for (const Project& p : projects_) {
      for (const Module& m : p.modules) {
        if (m.name == component) return m.code;
      }
    }
    // Static because the function returns a reference, which must outlive the call.
    static const std::string none;
    return none;
  }
  static std::string LineOf(const std::string& code, int line) {
    size_t pos = 0;
    for (int i = 1; i < line; ++i) {
      pos = code.find('\n', pos);
      if (pos == std::string::npos) return "";
      ++pos;
    }
    const size_t eol = code.find('\n', pos);
    return code.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
  }
  static bool WordChar(char c) {
    // Bytes from 0x80 up count as word characters, so a multi-byte UTF-8 letter never ends a word.
    // The cast matters where char is signed and such bytes are negative.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  }
  static size_t FindWord(const std::string& text, const std::string& word, size_t from) {
    // Retries one byte further on after a rejected match: "n" in "nn n" is refused at 0 and 1 and
    // found at 3.
    for (size_t pos = text.find(word, from); pos != std::string::npos; pos = text.find(word, pos + 1)) {
      const bool before = pos == 0 || !WordChar(text[pos - 1]);
      const bool after = pos + word.size() >= text.size() || !WordChar(text[pos + word.size()]);
      if (before && after) return pos;
    }
    return std::string::npos;
  }

  std::vector<Project> projects_;
  // Declared before binder_, so destroyed after it: the binder's inputs point into these texts.
  // The unique_ptr keeps each address fixed while the vector grows.
  std::vector<std::unique_ptr<host::CodeText>> texts_;
  std::unique_ptr<Binder> binder_;
};

}  // namespace binder::testing

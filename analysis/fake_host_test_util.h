/*
 * Tests fill a FakeProject through Add and the chained setters of the FakeComponent that it
 * returns, then give the project to a FakeVBE; code written against the vbide interfaces reads it
 * back from there. Lines, procedures and members lie in plain vectors that are addressed from 1,
 * and a call that cannot be answered throws vbide::HostError. The text and the search belong to
 * the component's module. Its snapshot copies nothing and forwards to that module, so all data has
 * to be in place before another thread reads.
 */
#pragma once
// A small in-memory host for tests: components with code lines and members given
// directly, a plain-scan Find (whole word = not next to a letter or digit, any letter
// case), procedures given as line ranges.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vbide/vbide.h"

namespace plixo::testing {

class FakeMember : public vbide::Member {
 public:
  FakeMember(std::string name, int type, int scope, bool isStatic = false)
      : name_(std::move(name)), type_(type), scope_(scope), static_(isStatic) {}
  std::string Name() const override { return name_; }
  int Type() const override { return type_; }
  int Scope() const override { return scope_; }
  bool Static() const override { return static_; }

 private:
  std::string name_;
  int type_, scope_;
  bool static_;
};

class FakeMembers : public vbide::Members {
 public:
  int Count() const override { return static_cast<int>(members_.size()); }
  // The reference points into members_, so adding a member later may leave it dangling.
  const vbide::Member& Item(int index) const override {
    if (index < 1 || index > Count()) throw vbide::HostError(vbide::kErrSubscriptOutOfRange, "Subscript out of range");
    return members_[static_cast<size_t>(index - 1)];
  }
  std::vector<FakeMember> members_;
};

struct FakeProcedure {
  std::string name;
  int firstLine, lastLine;
};

// Declared ahead because the snapshot refers to the module while the module holds a snapshot by
// value; the snapshot's methods are therefore defined after both classes.
class FakeCodeModule;

/// The fake module's code for readers on other threads (offered when the module's
/// offerSnapshot_ is set); it answers from the module, which must not change meanwhile.
class FakeSnapshot : public vbide::CodeSnapshot {
 public:
  explicit FakeSnapshot(const FakeCodeModule& module) : module_(module) {}
  int CountOfLines() const override;
  std::string_view Line(int line) const override;
  bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine,
            int& endColumn, bool wholeWord, bool matchCase) const override;
  std::string_view ProcOfLine(int line, int& kind) const override;

 private:
  const FakeCodeModule& module_;
};

// The atomic counter makes this class neither copyable nor movable, and that keeps the reference
// inside snapshot_ pointing at its own module.
class FakeCodeModule : public vbide::CodeModule {
 public:
  int CountOfLines() const override { return static_cast<int>(lines_.size()); }
  std::string Lines(int startLine, int count) const override {
    std::string out;
    for (int i = startLine; i < startLine + count; ++i) {
      if (i < 1 || i > CountOfLines()) throw vbide::HostError(vbide::kErrInvalidArgument, "Invalid line");
      if (i > startLine) out += "\r\n";
      out += lines_[static_cast<size_t>(i - 1)];
    }
    return out;
  }
  // The start position is read and, on a match, overwritten; the end position is output only, so
  // it does not limit the search. Without a match all four stay as they were. Columns count code
  // points from 1, and endColumn is one past the match: "Calc" in "x = Calc(1)" gives 5 and 9. The
  // three flags are ignored.
  bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine,
            int& endColumn, bool, bool, bool) const override {
    // Counted before the throw, so failed calls are included.
    ++findCalls_;
    if (throwOnFind_) throw vbide::HostError(vbide::kErrInvalidArgument, "Find failed");
    for (int l = std::max(startLine, 1); l <= CountOfLines(); ++l) {
      const std::u32string line = Decode(lines_[static_cast<size_t>(l - 1)]);
      const std::u32string word = Decode(target);
      // startColumn applies to the start line alone; later lines are searched from their
      // beginning. A startLine below 1 never equals l, so its column is not used either.
      const size_t from = l == startLine ? static_cast<size_t>(std::max(startColumn, 1) - 1) : 0;
      // Adding on the left, rather than subtracting from line.size(), avoids unsigned wrap-around
      // when the word is longer than the line.
      for (size_t i = from; i + word.size() <= line.size(); ++i) {
        bool same = true;
        for (size_t k = 0; k < word.size() && same; ++k) same = Lower(line[i + k]) == Lower(word[k]);
        if (!same) continue;
        if (i > 0 && IsWord(line[i - 1])) continue;
        if (i + word.size() < line.size() && IsWord(line[i + word.size()])) continue;
        startLine = endLine = l;
        startColumn = static_cast<int>(i) + 1;
        endColumn = startColumn + static_cast<int>(word.size());
        return true;
      }
    }
    return false;
  }
  std::string ProcOfLine(int line, int& kind) const override { return std::string(Procedure(line, kind)); }
  // Both ProcOfLine methods end here. A line in failingLines_ throws before kind is set; otherwise
  // the first range that holds the line wins, and a line outside them gives "" with kind still
  // set. The view points into procedures_ and lasts until that vector changes.
  std::string_view Procedure(int line, int& kind) const {
    if (failingLines_.size() > 0) {
      for (int f : failingLines_) {
        if (f == line) throw vbide::HostError(vbide::kErrInvalidArgument, "No procedure");
      }
    }
    kind = vbide::kProcProc;
    for (const FakeProcedure& p : procedures_) {
      if (line >= p.firstLine && line <= p.lastLine) return p.name;
    }
    return "";
  }
  const vbide::CodeSnapshot* Snapshot() override { return offerSnapshot_ ? &snapshot_ : nullptr; }
  const vbide::Members& Members() const override { return members_; }
  vbide::CodePane& CodePane() override {
    throw vbide::HostError(vbide::kErrNotFound, "No code window");
  }

  std::vector<std::string> lines_;
  std::vector<FakeProcedure> procedures_;
  std::vector<int> failingLines_;
  FakeMembers members_;
  // Mutable since Find is const, atomic since snapshot readers on several threads may call it at
  // once.
  mutable std::atomic<int> findCalls_ = 0;
  bool throwOnFind_ = false;
  bool offerSnapshot_ = false;

 private:
  FakeSnapshot snapshot_{*this};
  // An underscore is no word character here, so "Command1" is found in "Command1_Click" but not in
  // "Command12". Testing for 0x80 first also keeps larger values away from isalnum, which takes
  // only the range of unsigned char.
  static bool IsWord(char32_t c) { return c >= 0x80 || std::isalnum(static_cast<int>(c)); }
  // Only ASCII letters are folded: "Ä" and "ä" stay different in Find.
  static char32_t Lower(char32_t c) { return c < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(c))) : c; }
  // Turns UTF-8 into code points so that columns count characters. The lead byte gives the length
  // n and the mask for its own bits: C3 A4 has n = 2, C3 & 1F = 3, then 3 << 6 | 24 = E4. A
  // sequence cut off by the end of the text yields one value from the bytes present.
  static std::u32string Decode(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
      for (int k = 1; k < n && i + static_cast<size_t>(k) < s.size(); ++k) {
        cp = cp << 6 | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
      }
      out += cp;
      i += static_cast<size_t>(n);
    }
    return out;
  }
};

inline int FakeSnapshot::CountOfLines() const { return module_.CountOfLines(); }
inline std::string_view FakeSnapshot::Line(int line) const {
  if (line < 1 || line > CountOfLines()) throw vbide::HostError(vbide::kErrInvalidArgument, "Invalid line");
  // The view refers to the module's own string, so it is valid only while lines_ is unchanged.
  return module_.lines_[static_cast<size_t>(line - 1)];
}
inline bool FakeSnapshot::Find(const std::string& target, int& startLine, int& startColumn, int& endLine,
                               int& endColumn, bool wholeWord, bool matchCase) const {
  // Such a search counts in findCalls_ and obeys throwOnFind_ just as a direct one does.
  return module_.Find(target, startLine, startColumn, endLine, endColumn, wholeWord, matchCase, false);
}
inline std::string_view FakeSnapshot::ProcOfLine(int line, int& kind) const {
  return module_.Procedure(line, kind);
}

class FakeComponent : public vbide::VBComponent {
 public:
  FakeComponent(std::string name, int type, bool hasCode = true)
      : name_(std::move(name)), type_(type), hasCode_(hasCode) {}
  std::string Name() const override { return name_; }
  int Type() const override { return type_; }
  vbide::CodeModule& CodeModule() override {
    // Only the interface call fails; Module() still reaches the fake's data.
    if (!hasCode_) throw vbide::HostError(vbide::kErrObjectRequired, "No code module");
    return module_;
  }
  FakeCodeModule& Module() { return module_; }
  /// Adds a member; returns this for chaining.
  FakeComponent& Member(std::string name, int type, int scope, bool isStatic = false) {
    module_.members_.members_.emplace_back(std::move(name), type, scope, isStatic);
    return *this;
  }
  // Replaces the lines given before, whereas Member and Procedure append.
  FakeComponent& Lines(std::vector<std::string> lines) {
    module_.lines_ = std::move(lines);
    return *this;
  }
  FakeComponent& Procedure(std::string name, int firstLine, int lastLine) {
    module_.procedures_.push_back({std::move(name), firstLine, lastLine});
    return *this;
  }

 private:
  std::string name_;
  int type_;
  bool hasCode_;
  FakeCodeModule module_;
};

class FakeComponents : public vbide::VBComponents {
 public:
  int Count() const override { return static_cast<int>(items_.size()); }
  vbide::VBComponent& Item(int index) override {
    if (index < 1 || index > Count()) throw vbide::HostError(vbide::kErrSubscriptOutOfRange, "Subscript out of range");
    return *items_[static_cast<size_t>(index - 1)];
  }
  // Held by pointer because a component cannot be moved, and so that references returned by Add
  // survive further additions.
  std::vector<std::unique_ptr<FakeComponent>> items_;
};

class FakeProject : public vbide::VBProject {
 public:
  explicit FakeProject(std::string name) : name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  bool IsDirty() const override { return false; }
  vbide::VBComponents& VBComponents() override { return components_; }
  FakeComponent& Add(std::string name, int type, bool hasCode = true) {
    components_.items_.push_back(std::make_unique<FakeComponent>(std::move(name), type, hasCode));
    return *components_.items_.back();
  }
  // index must lie between 1 and the component count; unlike Item, this does not check it.
  FakeComponent& Component(int index) { return *components_.items_[static_cast<size_t>(index - 1)]; }

 private:
  std::string name_;
  FakeComponents components_;
};

class FakeVBE : public vbide::VBE {
 public:
  explicit FakeVBE(vbide::VBProject* project) : project_(project) {}
  vbide::VBProject* ActiveVBProject() override { return project_; }
  std::shared_ptr<vbide::CommandBars> CommandBars() override {
    throw vbide::HostError(vbide::kErrNotFound, "No command bars");
  }
  std::shared_ptr<vbide::Events> Events() override {
    throw vbide::HostError(vbide::kErrNotFound, "No events");
  }

 private:
  vbide::VBProject* project_;
};

}  // namespace plixo::testing

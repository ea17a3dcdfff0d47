/*
 * Answers requests for lines, text searches, members and procedure ownership from structures
 * derived once from a module's text. Construction reads the outline from the text, then builds the
 * member list, the map from lines to procedures and the word index. The module and its snapshot
 * answer from these same structures, so their results agree. What sets them apart is that the
 * module's procedure lookup remembers its last answer, while the snapshot holds references and
 * changes nothing.
 */
#include "host/code_module.h"

#include <algorithm>
#include <cstdint>

#include "host/plain_find.h"
#include "host/word_index.h"

namespace host {

FileMembers::FileMembers(const std::vector<MemberDecl>& decls) {
  items_.reserve(decls.size());
  for (const MemberDecl& d : decls) items_.emplace_back(d);
}

const FileMember& FileMembers::Item(int index) const {
  // Indexes are 1-based, so with no members even index 1 throws.
  if (index < 1 || index > Count()) {
    throw vbide::HostError(vbide::kErrSubscriptOutOfRange,
                           "Members: no member " + std::to_string(index) + " (there are " +
                               std::to_string(Count()) + ")");
  }
  return items_[static_cast<size_t>(index - 1)];
}

namespace {

/// Which procedure owns which lines: ranges that tile the module, found by their first line.
class ProcedureMap {
 public:
  ProcedureMap(const ModuleOutline& outline, int lineCount) {
    const auto& procs = outline.procedures;
    if (procs.empty() || lineCount == 0) {
      starts_.push_back(1);
      owners_.push_back(-1);
      return;
    }
    if (outline.declarationsEnd >= 1) {
      starts_.push_back(1);
      owners_.push_back(-1);
    }
    int next = outline.declarationsEnd + 1;
    for (size_t i = 0; i < procs.size(); ++i) {
      // An endLine of 0 marks a procedure whose End was not found, so it takes the rest of the
      // module.
      const int end = procs[i].endLine == 0 ? lineCount : procs[i].endLine;
      // A procedure ending on a line that an earlier one already covers gets no range. This keeps
      // the starts strictly ascending, which the binary search in Owner relies on.
      if (next <= end) {
        starts_.push_back(next);
        owners_.push_back(static_cast<int>(i));
      }
      // The next range starts right after this End, so blank lines and comments between two
      // procedures belong to the later one.
      next = std::max(next, end + 1);
    }
    if (starts_.empty()) {  // only when every procedure shares one line with another
      starts_.push_back(1);
      owners_.push_back(0);
    }
  }

  /// Index of the procedure owning the line, -1 for the declarations section.
  int Owner(int line) const {
    // Finds the first range that starts after the line; the range before it holds the line.
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), line);
    return it == starts_.begin() ? owners_.front() : owners_[static_cast<size_t>(it - starts_.begin()) - 1];
  }

  size_t Bytes() const { return starts_.capacity() * sizeof(int) + owners_.capacity() * sizeof(int); }

 private:
  std::vector<int> starts_;
  std::vector<int> owners_;
};

/// The module's code for readers on several threads: nothing is kept between calls.
class FileCodeSnapshot : public vbide::CodeSnapshot {
 public:
  // Stores references only, so the four objects must outlive the snapshot and stay at the same
  // address.
  FileCodeSnapshot(const CodeText& text, const ModuleOutline& outline, const ProcedureMap& procedures,
                   const WordIndex& index)
      : text_(text), outline_(outline), procedures_(procedures), index_(index) {}
  int CountOfLines() const override { return text_.LineCount(); }
  std::string_view Line(int line) const override {
    if (line < 1 || line > text_.LineCount()) {
      throw vbide::HostError(vbide::kErrInvalidArgument,
                             "Lines: no line " + std::to_string(line) + " in a module of " +
                                 std::to_string(text_.LineCount()) + " lines");
    }
    return text_.Line(line);
  }
  bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine, int& endColumn,
            bool wholeWord, bool matchCase) const override {
    if (wholeWord) return index_.FindWholeWord(target, startLine, startColumn, endLine, endColumn, matchCase);
    return PlainFind(text_, target, startLine, startColumn, endLine, endColumn, false, matchCase);
  }
  bool Facts(int line, vbide::LineFacts& facts) const override {
    // Unlike Line, a line outside the module gives false here instead of throwing, and facts is
    // left untouched.
    if (line < 1 || line > text_.LineCount()) return false;
    const WordIndex::LineMarks marks = index_.MarksOf(line);
    if (!marks.known) return false;
    facts.commentStart = static_cast<int>(marks.commentStart);
    facts.ascii = marks.ascii;
    facts.quotes = marks.quotes;
    facts.dim = marks.dim;
    facts.isPrivate = marks.isPrivate;
    return true;
  }
  bool ForEachWord(
      const std::function<void(std::string_view folded, std::uint32_t count, std::uint32_t word)>& onWord) const override {
    index_.ForEachWord(onWord);
    return true;
  }
  bool FindWord(std::uint32_t word, const std::string& target, int& startLine, int& startColumn, int& endLine,
                int& endColumn) const override {
    return index_.FindWord(word, target, startLine, startColumn, endLine, endColumn);
  }
  // The name returned is a view into the outline, valid while the module lives.
  std::string_view ProcOfLine(int line, int& kind) const override {
    const int owner = OwnerOfLine(text_, procedures_, line);
    if (owner < 0) {
      kind = vbide::kProcProc;
      return {};
    }
    const ProcedureDecl& p = outline_.procedures[static_cast<size_t>(owner)];
    kind = p.kind;
    return p.name;
  }

  /// The procedure owning a line of the module, -1 for the declarations section; throws
  /// HostError for a line outside the module.
  static int OwnerOfLine(const CodeText& text, const ProcedureMap& procedures, int line) {
    const int lines = text.LineCount();
    if (line < 1 || line > lines) {
      throw vbide::HostError(vbide::kErrInvalidArgument,
                             "ProcOfLine: line " + std::to_string(line) + " is outside the module (" +
                                 std::to_string(lines) + " lines)");
    }
    return procedures.Owner(line);
  }

 private:
  const CodeText& text_;
  const ModuleOutline& outline_;
  const ProcedureMap& procedures_;
  const WordIndex& index_;
};

}  // namespace

struct FileCodeModule::Impl {
  // Members are initialized in the order they are declared below, and each step reads earlier
  // ones: the outline needs the text, the index needs the text, and the snapshot refers to four of
  // them. Reordering the fields would read objects not yet built.
  explicit Impl(CodeText t)
      : text(std::move(t)),
        outline(ReadOutline(text)),
        members(outline.members),
        procedures(outline, text.LineCount()),
        index(text),
        snapshot(text, outline, procedures, index) {}

  CodeText text;
  ModuleOutline outline;
  FileMembers members;
  ProcedureMap procedures;
  WordIndex index;
  FileCodeSnapshot snapshot;
  // The owner of the line asked for last: the analysis asks four times for each line.
  mutable int lastLine = 0;
  // Valid only together with lastLine, whose starting value 0 matches no real line.
  mutable int lastOwner = -1;
};

FileCodeModule::FileCodeModule(CodeText text) : impl_(std::make_unique<Impl>(std::move(text))) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
FileCodeModule::~FileCodeModule() = default;

int FileCodeModule::CountOfLines() const { return impl_->text.LineCount(); }

std::string FileCodeModule::Lines(int startLine, int count) const {
  const CodeText& text = impl_->text;
  const int lines = text.LineCount();
  if (startLine < 1 || count < 0 || startLine > lines + 1 ||
      static_cast<long long>(startLine) + count - 1 > lines) {
    throw vbide::HostError(vbide::kErrInvalidArgument,
                           "Lines: no lines " + std::to_string(startLine) + " to " +
                               std::to_string(static_cast<long long>(startLine) + count - 1) +
                               " in a module of " + std::to_string(lines) + " lines");
  }
  std::string out;
  for (int i = 0; i < count; ++i) {
    // The break goes between lines only, so the last line has none after it.
    if (i > 0) out += "\r\n";
    out += text.Line(startLine + i);
  }
  return out;
}

bool FileCodeModule::Find(const std::string& target, int& startLine, int& startColumn,
                          int& endLine, int& endColumn, bool wholeWord, bool matchCase,
                          bool patternSearch) const {
  if (patternSearch) {
    throw vbide::HostError(vbide::kErrInvalidArgument,
                           "Find: pattern search is not offered by a module read from files");
  }
  if (wholeWord) {
    return impl_->index.FindWholeWord(target, startLine, startColumn, endLine, endColumn, matchCase);
  }
  return PlainFind(impl_->text, target, startLine, startColumn, endLine, endColumn, false, matchCase);
}

std::string FileCodeModule::ProcOfLine(int line, int& kind) const {
  if (line != impl_->lastLine || line < 1) {
    // Runs before lastLine is set: if it throws, the remembered pair stays consistent and asking
    // for the same bad line again throws again.
    impl_->lastOwner = FileCodeSnapshot::OwnerOfLine(impl_->text, impl_->procedures, line);
    impl_->lastLine = line;
  }
  const int owner = impl_->lastOwner;
  if (owner < 0) {
    kind = vbide::kProcProc;
    return "";
  }
  const ProcedureDecl& p = impl_->outline.procedures[static_cast<size_t>(owner)];
  kind = p.kind;
  return p.name;
}

const FileMembers& FileCodeModule::Members() const { return impl_->members; }

vbide::CodePane& FileCodeModule::CodePane() {
  throw vbide::HostError(vbide::kErrObjectRequired,
                         "CodePane: a module read from files has no code window");
}

// The snapshot is part of Impl, so the pointer is never null and must not be used after the module
// is destroyed.
const vbide::CodeSnapshot* FileCodeModule::Snapshot() { return &impl_->snapshot; }

const CodeText& FileCodeModule::Text() const { return impl_->text; }
const ModuleOutline& FileCodeModule::Outline() const { return impl_->outline; }

size_t FileCodeModule::IndexBytes() const {
  return impl_->index.MemoryBytes() + impl_->procedures.Bytes();
}

}  // namespace host

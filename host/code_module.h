#pragma once
// A code module over the code lines of a component file: its members, its procedures
// and a word index for Find, all built once on construction and then only read.

#include <memory>
#include <string>
#include <vector>

#include "host/code_text.h"
#include "vbide/vbide.h"

namespace host {

class FileCodeModule : public vbide::CodeModule {
 public:
  explicit FileCodeModule(CodeText text);
  ~FileCodeModule() override;

  int CountOfLines() const override;
  std::string Lines(int startLine, int count) const override;
  bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine,
            int& endColumn, bool wholeWord, bool matchCase, bool patternSearch) const override;
  std::string ProcOfLine(int line, int& kind) const override;
  const vbide::Members& Members() const override;
  /// Throws: a module read from files has no code window; the environment supplies one.
  vbide::CodePane& CodePane() override;

  const CodeText& Text() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host

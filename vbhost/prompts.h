#pragma once
// What the environment says to the user and asks of them, behind a seam so that tests
// can answer instead of a person.

#include <string>
#include <vector>

class QWidget;

namespace vbhost {

class Prompts {
 public:
  virtual ~Prompts() = default;
  /// An error or warning the user must see (an add-in that cannot be loaded, an error
  /// that escaped from an add-in, a file that cannot be saved).
  virtual void Warn(const std::string& text) = 0;
  /// Whether to overwrite `path`, which was changed by someone else since it was read.
  virtual bool AskOverwrite(const std::string& path) = 0;
  /// Whether to save the project's changes before it is closed: 1 save, 0 discard,
  /// -1 cancel (keep the project open).
  virtual int AskSaveChanges(const std::string& projectName) = 0;
};

/// Message boxes parented to a window.
class MessageBoxPrompts : public Prompts {
 public:
  explicit MessageBoxPrompts(QWidget* parent) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  void Warn(const std::string& text) override;
  bool AskOverwrite(const std::string& path) override;
  int AskSaveChanges(const std::string& projectName) override;

 private:
  QWidget* parent_;
};

/// For running without anyone at the screen: warnings go to stderr, nothing is
/// overwritten and unsaved changes are kept on disk as they were (not saved).
class StderrPrompts : public Prompts {
 public:
  void Warn(const std::string& text) override;
  bool AskOverwrite(const std::string& path) override;
  int AskSaveChanges(const std::string& projectName) override;
};

/// Answers from a script and keeps what was shown; for tests and for running without
/// anyone at the screen.
class RecordingPrompts : public Prompts {
 public:
  void Warn(const std::string& text) override { warnings.push_back(text); }
  bool AskOverwrite(const std::string& path) override {
    asked.push_back(path);
    return overwrite;
  }
  int AskSaveChanges(const std::string& projectName) override {
    askedSave.push_back(projectName);
    return saveChanges;
  }

  std::vector<std::string> warnings;
  std::vector<std::string> asked;
  std::vector<std::string> askedSave;
  bool overwrite = false;
  int saveChanges = 0;
};

}  // namespace vbhost

#pragma once
// A VB6 project read from its files: the project side of the object model over a .vbp
// (or the projects of a .vbg) and its component files. Built once by ReadProjectFile and
// then only read.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/code_module.h"
#include "host/source_file.h"
#include "vbide/vbide.h"

namespace host {

class FileComponent : public vbide::VBComponent {
 public:
  /// A component with code; `source` must be set and gives the code module. Without
  /// keepCodeBytes the source's code bytes are dropped once the module is built (see
  /// SourceFile::DropCodeBytes).
  FileComponent(std::string name, int type, std::string filePath, SourceFile source,
                bool keepCodeBytes = true);
  /// A component without code (a resource file, a related document).
  FileComponent(std::string name, int type, std::string filePath);

  std::string Name() const override { return name_; }
  int Type() const override { return type_; }
  /// Throws vbide::HostError (kErrObjectRequired) for a component without code.
  vbide::CodeModule& CodeModule() override;

  /// The file on disk, as found (its folder and letter case as the disk has them).
  const std::string& FilePath() const { return filePath_; }
  /// The split file, for writing it back (when it kept its code bytes); nullptr for a
  /// component without code.
  const SourceFile* Source() const { return source_ ? &*source_ : nullptr; }
  /// nullptr for a component without code.
  FileCodeModule* Module() { return module_.get(); }
  const FileCodeModule* Module() const { return module_.get(); }

 private:
  std::string name_;
  int type_;
  std::string filePath_;
  std::optional<SourceFile> source_;
  std::unique_ptr<FileCodeModule> module_;
};

class FileComponents : public vbide::VBComponents {
 public:
  explicit FileComponents(std::vector<std::unique_ptr<FileComponent>> components)
      : components_(std::move(components)) {}
  int Count() const override { return static_cast<int>(components_.size()); }
  /// 1 to Count; throws vbide::HostError (kErrSubscriptOutOfRange) otherwise.
  FileComponent& Item(int index) override;
  const FileComponent& Item(int index) const;

 private:
  std::vector<std::unique_ptr<FileComponent>> components_;
};

class FileProject : public vbide::VBProject {
 public:
  FileProject(std::string name, std::string filePath, int codePage,
              std::vector<std::unique_ptr<FileComponent>> components)
      : name_(std::move(name)), filePath_(std::move(filePath)), codePage_(codePage),
        components_(std::move(components)) {}

  std::string Name() const override { return name_; }
  /// False: a project just read has no unsaved changes.
  bool IsDirty() const override { return false; }
  FileComponents& VBComponents() override { return components_; }
  const FileComponents& Components() const { return components_; }

  /// The .vbp file as found on disk.
  const std::string& FilePath() const { return filePath_; }
  /// The code page its files were read with (and are to be written in).
  int CodePage() const { return codePage_; }

 private:
  std::string name_;
  std::string filePath_;
  int codePage_;
  FileComponents components_;
};

struct ReadOptions {
  ReadOptions(int page = 1252) : codePage(page) {}  // NOLINT: ReadOptions{1251} reads well
  int codePage;  ///< the Windows code page of every file of the project
  /// When set, asked for every component file with code by its path as found on disk: the
  /// bytes to read instead of the file's (an editor's unsaved text, say), or nothing to
  /// read the file. Called from several threads at once.
  std::function<std::optional<std::string>(const std::string& path)> replacement;
  /// Whether every component keeps its code lines' own bytes beside the decoded code, so
  /// that it can be written back byte for byte. A reader that never saves turns it off:
  /// the bytes are about as large as the decoded code (SourceFile::DropCodeBytes).
  bool keepFileBytes = true;
  /// The threads that read the files, the calling one included: 0 for as many as help (the
  /// cores the process may use, at most 8), 1 for none besides the calling one.
  int threads = 0;
};

struct ReadResult {
  /// One project for a .vbp; the group's projects, in its order, for a .vbg.
  std::vector<std::unique_ptr<FileProject>> projects;
  int active = 0;  ///< index into projects: the group's start-up project, else 0
  /// What was skipped or assumed, each naming the file and, where it fits, the line.
  std::vector<std::string> warnings;
  std::string error;  ///< why nothing could be read; "" on success
  /// How many times project and group files (not component files) were read: each at
  /// most twice (as a member of the group and by the check for cycles), however often and
  /// however deep groups name each other.
  size_t projectFilesRead = 0;
  bool ok() const { return error.empty() && !projects.empty(); }
  FileProject* ActiveProject() const {
    return ok() ? projects[static_cast<size_t>(active)].get() : nullptr;
  }
};

/// Reads a .vbp or a .vbg (a file whose first line is VBGROUP is a group; a .vbg that does
/// not start so is an error) with every component file it names. Never throws for bad
/// files: a missing or unreadable project or group file fails the read, as does a project
/// file without a Type= line (it is some other text) and a group that leads back to itself
/// through its projects (the error names the cycle); a group's member that is another
/// group is left out with a warning. A component file that is missing or cannot be read is
/// left out with a warning, as is a file named a second time and a component whose
/// VB_Name (in any letter case) an earlier one has: the first stays. The component files of a
/// project are read and indexed on several threads when there are many of them; the
/// result (components, warnings and their order) is the same as when read one by one.
ReadResult ReadProjectFile(const std::string& path, const ReadOptions& options = {});

/// Finds a path written in a project file (backslashes or slashes, maybe "..\"),
/// relative to `baseDir`, on a case-sensitive file system: each part matches a name on
/// disk without regard to letter case. `rawPath` (the ANSI bytes) is tried where the
/// UTF-8 `path` matches nothing. nullopt when there is no such file or folder.
std::optional<std::string> ResolveProjectPath(const std::string& baseDir, const std::string& path,
                                              const std::string& rawPath);

}  // namespace host

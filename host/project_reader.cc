#include "host/project_reader.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "host/project_file.h"
#include "host/text_chars.h"
#include "platform/cores.h"
#include "platform/file_read.h"
#include "platform/path.h"
#include "platform/thread_pool.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using platform::PathFromUtf8;
using platform::Utf8FromPath;

constexpr size_t kMaxProjectFileBytes = 16 * 1024 * 1024;

/// Letter case folded the way file names compare on Windows, for the scripts of the
/// single-byte code pages: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic. Bytes that
/// are no valid UTF-8 stay as they are.
std::string FoldName(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    std::uint32_t c = p[i];
    size_t len = 1;
    if (c >= 0xC2 && c < 0xE0 && i + 1 < s.size() && (p[i + 1] & 0xC0) == 0x80) {
      c = (c & 0x1F) << 6 | (p[i + 1] & 0x3F);
      len = 2;
    }
    if (len == 1 && c >= 0x80) {  // longer sequences and stray bytes: copied unchanged
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c >= 'A' && c <= 'Z') c += 0x20;
    else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c += 0x20;                 // Latin-1
    else if (c == 0x178) c = 0xFF;
    else if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 &&
             c != 0x149 && c != 0x17F) {                                      // Latin Ext-A
      const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
      if (oddPairs ? (c % 2 == 1) : (c % 2 == 0)) ++c;
    } else if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) c += 0x20;             // Greek
    else if (c == 0x386) c = 0x3AC;
    else if (c >= 0x388 && c <= 0x38A) c += 0x25;
    else if (c == 0x38C) c = 0x3CC;
    else if (c == 0x38E || c == 0x38F) c += 0x3F;
    else if (c >= 0x410 && c <= 0x42F) c += 0x20;                             // Cyrillic
    else if (c >= 0x400 && c <= 0x40F) c += 0x50;
    AppendUtf8(c, out);
    i += len;
  }
  return out;
}

/// Whether something is at the path (through the system's own calls, which reach paths
/// longer than the classic 260 characters on Windows that std::filesystem may not).
bool Exists(const fs::path& path) { return platform::Exists(Utf8FromPath(path)); }

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

/// Resolves paths of one read, listing each folder at most once and looking up each
/// path once (a project file may name one file many times).
class Resolver {
 public:
  std::optional<std::string> Resolve(const std::string& baseDir, const std::string& path,
                                     const std::string& rawPath) {
    std::string key = baseDir;
    key += '\0';
    key += path;
    key += '\0';
    key += rawPath;
    auto it = resolved_.find(key);
    if (it == resolved_.end()) it = resolved_.emplace(std::move(key), Find(baseDir, path, rawPath)).first;
    return it->second;
  }

  /// The canonical form of a path that Resolve found, computed once.
  const std::string& Canonical(const std::string& path) {
    auto it = canonical_.find(path);
    if (it == canonical_.end()) {
      std::error_code ec;
      const fs::path c = fs::weakly_canonical(PathFromUtf8(path), ec);
      it = canonical_.emplace(path, ec ? Utf8FromPath(platform::NormalPath(PathFromUtf8(path)))
                                       : Utf8FromPath(c))
               .first;
    }
    return it->second;
  }

 private:
  std::optional<std::string> Find(const std::string& baseDir, const std::string& path,
                                  const std::string& rawPath) {
    const std::vector<std::string> parts = SplitPath(path);
    std::vector<std::string> rawParts = SplitPath(rawPath);
    if (rawParts.size() != parts.size()) rawParts = parts;  // a double-byte trail byte '\'
    fs::path cur = baseDir.empty() ? fs::path(".") : PathFromUtf8(baseDir);
    if (!path.empty() && (path[0] == '\\' || path[0] == '/')) cur = "/";
    // A drive letter or a \\server\share names a place of its own (Windows).
    std::string root;
    const size_t first = platform::RootOfSplitPath(parts, root);
    if (first > 0) cur = PathFromUtf8(root);
    for (size_t i = first; i < parts.size(); ++i) {
      const std::string& part = parts[i];
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        cur /= "..";
        continue;
      }
      if (Exists(cur / PathFromUtf8(part))) {
        // Where names compare without regard to case, keep the spelling on the disk, so
        // that a file named twice in two spellings is known as one.
        const std::string* onDisk = platform::FileNamesIgnoreCase() ? Match(cur, FoldName(part)) : nullptr;
        cur /= PathFromUtf8(onDisk ? *onDisk : part);
        continue;
      }
      if (rawParts[i] != part && Exists(cur / PathFromUtf8(rawParts[i]))) {
        cur /= PathFromUtf8(rawParts[i]);
        continue;
      }
      const std::string* found = Match(cur, FoldName(part));
      if (!found && rawParts[i] != part) found = Match(cur, FoldName(rawParts[i]));
      if (!found) return std::nullopt;
      cur /= PathFromUtf8(*found);
    }
    return Utf8FromPath(platform::NormalPath(cur));
  }

  /// The first name (in byte order) in folder `dir` whose folded form is `folded`.
  const std::string* Match(const fs::path& dir, const std::string& folded) {
    const std::string key = Utf8FromPath(platform::NormalPath(dir));
    auto it = listings_.find(key);
    if (it == listings_.end()) {
      std::vector<std::pair<std::string, std::string>> names;
      std::error_code ec;
      for (fs::directory_iterator d(dir, ec), end; !ec && d != end; d.increment(ec)) {
        const std::string name = Utf8FromPath(d->path().filename());
        names.emplace_back(FoldName(name), name);
      }
      std::sort(names.begin(), names.end());
      it = listings_.emplace(key, std::move(names)).first;
    }
    const auto& names = it->second;
    const auto found = std::lower_bound(
        names.begin(), names.end(), folded,
        [](const std::pair<std::string, std::string>& e, const std::string& v) { return e.first < v; });
    if (found == names.end() || found->first != folded) return nullptr;
    return &found->second;
  }

  std::map<std::string, std::vector<std::pair<std::string, std::string>>> listings_;
  std::unordered_map<std::string, std::optional<std::string>> resolved_;
  std::unordered_map<std::string, std::string> canonical_;
};

/// A file name without folder and extension, from a path as a project file writes it.
std::string Stem(const std::string& path) {
  const std::vector<std::string> parts = SplitPath(path);
  std::string name = parts.empty() ? path : parts.back();
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

bool HasExtension(const std::string& path, std::string_view ext) {
  std::string e = Utf8FromPath(PathFromUtf8(path).extension());
  std::transform(e.begin(), e.end(), e.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return e == ext;
}

std::string At(const std::string& file, int line) {
  return file + ": line " + std::to_string(line) + ": ";
}

/// One entry of a project file on its way to a component: what the sequential pass over
/// the entries decided, and what reading the file gave.
struct EntryResult {
  const VbpEntry* entry = nullptr;
  std::string path;      // the file as found
  bool read = false;     // a file with code, still to be read
  std::unique_ptr<FileComponent> component;
  std::vector<std::string> warnings;
  std::exception_ptr failure;  // anything but std::exception, passed on in entry order
};

void ReadComponent(EntryResult& r, const std::string& vbpPath,
                   const std::shared_ptr<const AnsiCodec>& codec, const ReadOptions& options) {
  const VbpEntry& entry = *r.entry;
  std::string readError;
  std::optional<std::string> replaced;
  if (options.replacement) replaced = options.replacement(r.path);
  auto source = replaced ? SourceFile::Parse(*replaced, r.path, codec, readError)
                         : SourceFile::Read(r.path, codec, readError);
  if (!source) {
    r.warnings.push_back(readError + "; the project opens without it (" + vbpPath + ", line " +
                         std::to_string(entry.line) + ")");
    return;
  }
  std::string name = source->VbName();
  if (name.empty()) {
    name = entry.name.empty() ? Stem(entry.path) : entry.name;
    r.warnings.push_back(r.path + ": no Attribute VB_Name; named " + name);
  }
  int type = entry.type;
  if (type == vbide::kVBForm && source->IsMdiForm()) type = vbide::kVBMDIForm;
  try {
    r.component = std::make_unique<FileComponent>(std::move(name), type, r.path, std::move(*source),
                                                  options.keepFileBytes);
  } catch (const std::exception& e) {  // the code module refused the file's code
    r.warnings.push_back(r.path + ": " + e.what() + "; the project opens without it (" +
                         vbpPath + ", line " + std::to_string(entry.line) + ")");
  }
}

/// Reads the files that the entries name, on several threads for a project of many files;
/// every result stays in its entry's place, so the outcome does not depend on the threads.
void ReadComponents(std::vector<EntryResult>& results, const std::string& vbpPath,
                    const std::shared_ptr<const AnsiCodec>& codec, const ReadOptions& options) {
  std::vector<EntryResult*> jobs;
  for (EntryResult& r : results) {
    if (r.read) jobs.push_back(&r);
  }
  auto work = [&](EntryResult& r) {
    try {
      ReadComponent(r, vbpPath, codec, options);
    } catch (...) {
      r.failure = std::current_exception();
    }
  };
  const size_t wanted = options.threads > 0 ? static_cast<size_t>(options.threads)
                                            : std::min<size_t>(platform::DefaultWorkerThreads(), 8);
  const size_t threads = std::min<size_t>(wanted, jobs.size() / 4);
  if (threads < 2) {
    for (EntryResult* r : jobs) work(*r);
    return;
  }
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i = next++; i < jobs.size(); i = next++) work(*jobs[i]);
  };
  // The process's pool's threads (those that come too late find nothing left to do).
  platform::ThreadPool::Shared().Team(threads - 1, [&](size_t) { run(); }, run);
}

std::unique_ptr<FileProject> ReadVbp(const std::string& vbpPath, const std::string& bytes,
                                     const std::shared_ptr<const AnsiCodec>& codec,
                                     const ReadOptions& options, Resolver& resolver,
                                     std::vector<std::string>& warnings, std::string& error) {
  VbpFile vbp;
  if (!ParseVbp(bytes, vbpPath, *codec, vbp, error)) return nullptr;
  if (vbp.type.empty()) {
    // Every project file the environment writes starts with one; without it the file is
    // some other text (a module, a README, /etc/passwd), not an empty project.
    error = vbpPath + ": not a project file: it has no Type= line";
    return nullptr;
  }
  const std::string baseDir = Utf8FromPath(PathFromUtf8(vbpPath).parent_path());
  std::map<std::string, int> seen;  // canonical path -> line of its first entry
  std::vector<EntryResult> results(vbp.entries.size());
  for (size_t i = 0; i < vbp.entries.size(); ++i) {
    const VbpEntry& entry = vbp.entries[i];
    EntryResult& r = results[i];
    r.entry = &entry;
    const std::string what = entry.key + "=" + entry.path;
    // The system may open a device wherever such a name stands, in any folder.
    if (platform::NamesADevice(entry.path)) {
      r.warnings.push_back(At(vbpPath, entry.line) + what +
                           ": the name of a device, not a file; the project opens without it");
      continue;
    }
    const auto resolved = resolver.Resolve(baseDir, entry.path, entry.rawPath);
    if (!resolved) {
      r.warnings.push_back(At(vbpPath, entry.line) + what +
                           ": file not found; the project opens without it");
      continue;
    }
    const auto [first, fresh] = seen.emplace(resolver.Canonical(*resolved), entry.line);
    if (!fresh) {
      r.warnings.push_back(At(vbpPath, entry.line) + what + ": the file of line " +
                           std::to_string(first->second) + " named a second time; read once");
      continue;
    }
    if (entry.type == vbide::kResFile || entry.type == vbide::kRelatedDocument) {
      std::error_code ec;
      if (!fs::is_regular_file(PathFromUtf8(*resolved), ec)) {
        r.warnings.push_back(At(vbpPath, entry.line) + what +
                             ": not a file; the project opens without it");
        continue;
      }
      r.component = std::make_unique<FileComponent>(Stem(entry.path), entry.type, *resolved);
      continue;
    }
    r.path = *resolved;
    r.read = true;
  }
  ReadComponents(results, vbpPath, codec, options);

  std::vector<std::unique_ptr<FileComponent>> components;
  components.reserve(results.size());
  // The environment refuses a project with two components of one name: the first stays.
  std::unordered_map<std::string, const EntryResult*> named;  // folded name -> first entry
  for (EntryResult& r : results) {
    if (r.failure) std::rethrow_exception(r.failure);
    for (std::string& w : r.warnings) warnings.push_back(std::move(w));
    if (!r.component) continue;
    if (r.component->Source()) {
      const auto [first, fresh] = named.emplace(FoldText(r.component->Name()), &r);
      if (!fresh) {
        warnings.push_back(At(vbpPath, r.entry->line) + r.path + ": the name " + r.component->Name() +
                           " is already the name of " + first->second->path + " (line " +
                           std::to_string(first->second->entry->line) +
                           "); the project opens without it");
        continue;
      }
    }
    components.push_back(std::move(r.component));
  }
  std::string name = vbp.name.empty() ? Utf8FromPath(PathFromUtf8(vbpPath).stem()) : vbp.name;
  return std::make_unique<FileProject>(std::move(name), vbpPath, codec->CodePage(),
                                       std::move(components));
}

/// The groups of one read, for the check for cycles: what each file names, read once, and
/// which groups were walked through.
class GroupWalk {
 public:
  GroupWalk(const AnsiCodec& codec, Resolver& resolver, size_t& reads)
      : codec_(codec), resolver_(resolver), reads_(reads) {}

  /// What the file at the canonical path `group` names (canonical paths, in its order);
  /// nothing for a file that is no group or cannot be read.
  const std::vector<std::string>& Named(const std::string& group) {
    const auto it = named_.find(group);
    if (it != named_.end()) return it->second;
    std::string bytes, error;
    ++reads_;
    const bool read = ReadFileBytes(group, kMaxProjectFileBytes, bytes, error);
    return Add(group, read ? &bytes : nullptr);
  }

  /// Takes in a file the caller has read (`bytes`; nullptr when it could not be read), so
  /// that the walk does not read it again.
  const std::vector<std::string>& Add(const std::string& file, const std::string* bytes) {
    const auto [at, fresh] = named_.try_emplace(file);
    std::vector<std::string>& out = at->second;
    std::string error;
    if (!fresh || !bytes) return out;
    VbgFile vbg;
    if (!LooksLikeVbg(*bytes) || !ParseVbg(*bytes, file, codec_, vbg, error)) return out;
    const std::string baseDir = Utf8FromPath(PathFromUtf8(file).parent_path());
    for (const VbgEntry& entry : vbg.projects) {
      if (const auto resolved = resolver_.Resolve(baseDir, entry.path, entry.rawPath)) {
        out.push_back(resolver_.Canonical(*resolved));
      }
    }
    return out;
  }

  /// Whether the group at the end of chain (canonical paths, chain[0] the group being read)
  /// leads back to chain[0] through the groups it names; on true, chain holds the cycle
  /// ending with chain[0] again. A depth-first walk without recursion, each group entered
  /// at most once for all calls of one read (chain[0] stays the same): linear time.
  bool Cycle(std::vector<std::string>& chain) {
    struct Step {
      const std::vector<std::string>* named;
      size_t next = 0;
    };
    if (!entered_.insert(chain.back()).second) return false;
    std::vector<Step> steps{{&Named(chain.back())}};
    while (!steps.empty()) {
      Step& step = steps.back();
      if (step.next == step.named->size()) {
        steps.pop_back();
        chain.pop_back();
        continue;
      }
      const std::string& next = (*step.named)[step.next++];
      if (next == chain.front()) {
        chain.push_back(next);
        return true;
      }
      // Entered before: on the chain now (a loop elsewhere), or walked through without
      // reaching chain[0].
      if (!entered_.insert(next).second) continue;
      chain.push_back(next);
      steps.push_back({&Named(next)});
    }
    return false;
  }

 private:
  const AnsiCodec& codec_;
  Resolver& resolver_;
  size_t& reads_;
  std::map<std::string, std::vector<std::string>> named_;
  std::set<std::string> entered_;
};

std::string Joined(const std::vector<std::string>& files) {
  std::string out;
  for (const std::string& file : files) out += (out.empty() ? "" : " -> ") + file;
  return out;
}

}  // namespace

FileComponent::FileComponent(std::string name, int type, std::string filePath, SourceFile source,
                             bool keepCodeBytes)
    : name_(std::move(name)), type_(type), filePath_(std::move(filePath)),
      source_(std::move(source)),
      module_(std::make_unique<FileCodeModule>(source_->DecodeCode())) {
  if (!keepCodeBytes) source_->DropCodeBytes();
}

FileComponent::FileComponent(std::string name, int type, std::string filePath)
    : name_(std::move(name)), type_(type), filePath_(std::move(filePath)) {}

vbide::CodeModule& FileComponent::CodeModule() {
  if (!module_) {
    throw vbide::HostError(vbide::kErrObjectRequired,
                           "Component " + name_ + " has no code module");
  }
  return *module_;
}

FileComponent& FileComponents::Item(int index) {
  return const_cast<FileComponent&>(std::as_const(*this).Item(index));
}

const FileComponent& FileComponents::Item(int index) const {
  if (index < 1 || index > Count()) {
    throw vbide::HostError(vbide::kErrSubscriptOutOfRange,
                           "Subscript out of range: component " + std::to_string(index) +
                               " of " + std::to_string(Count()));
  }
  return *components_[static_cast<size_t>(index - 1)];
}

std::optional<std::string> ResolveProjectPath(const std::string& baseDir, const std::string& path,
                                              const std::string& rawPath) {
  Resolver resolver;
  return resolver.Resolve(baseDir, path, rawPath);
}

ReadResult ReadProjectFile(const std::string& path, const ReadOptions& options) {
  ReadResult result;
  const auto codec = AnsiCodec::Get(options.codePage);
  if (!codec) {
    result.error = "Code page " + std::to_string(options.codePage) + " is not supported";
    return result;
  }
  std::string bytes;
  ++result.projectFilesRead;
  if (!ReadFileBytes(path, kMaxProjectFileBytes, bytes, result.error)) return result;
  Resolver resolver;
  if (!LooksLikeVbg(bytes) && HasExtension(path, ".vbg")) {
    result.error = path + ": not a project group: it does not start with VBGROUP";
    return result;
  }
  if (!LooksLikeVbg(bytes)) {
    auto project = ReadVbp(path, bytes, codec, options, resolver, result.warnings, result.error);
    if (project) result.projects.push_back(std::move(project));
    return result;
  }

  VbgFile vbg;
  if (!ParseVbg(bytes, path, *codec, vbg, result.error)) return result;
  if (vbg.projects.empty()) {
    result.error = path + ": the group names no project";
    return result;
  }
  const std::string baseDir = Utf8FromPath(PathFromUtf8(path).parent_path());
  // Each project once, in the group's order; the start-up mark may be on any mention.
  struct Member {
    std::string path;
    int line;
    bool startup;
  };
  std::vector<Member> members;
  std::map<std::string, size_t> seen;
  for (const VbgEntry& entry : vbg.projects) {
    const auto resolved = resolver.Resolve(baseDir, entry.path, entry.rawPath);
    if (!resolved) {
      result.warnings.push_back(At(path, entry.line) + "project " + entry.path +
                                " not found; the group opens without it");
      continue;
    }
    const auto [it, fresh] = seen.emplace(resolver.Canonical(*resolved), members.size());
    if (fresh) members.push_back({*resolved, entry.line, entry.startup});
    else members[it->second].startup = members[it->second].startup || entry.startup;
  }
  GroupWalk groups(*codec, resolver, result.projectFilesRead);
  for (const Member& member : members) {
    std::string projectBytes;
    std::string projectError;
    std::unique_ptr<FileProject> project;
    ++result.projectFilesRead;
    const bool readable = ReadFileBytes(member.path, kMaxProjectFileBytes, projectBytes, projectError);
    groups.Add(resolver.Canonical(member.path), readable ? &projectBytes : nullptr);
    if (readable && LooksLikeVbg(projectBytes)) {
      // A group is no project. When it leads back to this group, the group cannot be read.
      std::vector<std::string> chain{resolver.Canonical(path), resolver.Canonical(member.path)};
      if (chain[1] == chain[0] || groups.Cycle(chain)) {
        result.projects.clear();
        result.error = At(path, member.line) +
                       (chain.size() == 2 ? "the group names itself as one of its projects"
                                          : "the groups name each other in a cycle: " + Joined(chain));
        return result;
      }
      result.warnings.push_back(member.path + ": a project group, not a project; the group opens without it (" +
                                path + ", line " + std::to_string(member.line) + ")");
      continue;
    }
    if (readable) {
      project = ReadVbp(member.path, projectBytes, codec, options, resolver, result.warnings,
                        projectError);
    }
    if (!project) {
      result.warnings.push_back(projectError + "; the group opens without it (" + path +
                                ", line " + std::to_string(member.line) + ")");
      continue;
    }
    if (member.startup) result.active = static_cast<int>(result.projects.size());
    result.projects.push_back(std::move(project));
  }
  if (result.projects.empty()) result.error = path + ": none of the group's projects could be read";
  return result;
}

}  // namespace host

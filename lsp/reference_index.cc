#include "lsp/reference_index.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "analysis/color_key.h"
#include "host/encoding.h"
#include "host/text_chars.h"
#include "lsp/documents.h"
#include "platform/path.h"

namespace lsp {

namespace fs = std::filesystem;

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    char p = prefix[i];
    if (p >= 'A' && p <= 'Z') p = static_cast<char>(p + 32);
    if (c != p) return false;
  }
  return true;
}

/// Whether " " + line contains `text` (which starts with a blank).
bool LineContains(std::string_view line, std::string_view text) {
  return line.find(text) != std::string_view::npos || line.starts_with(text.substr(1));
}

/// Whether the four characters before column `column` are " As "; missing characters
/// before column 1 read as blanks.
bool PrecededByAs(std::string_view line, int column) {
  const std::vector<char32_t> chars = host::DecodeAll(line);
  char32_t before[4] = {' ', ' ', ' ', ' '};
  for (int k = 0; k < 4; ++k) {
    const int at = column - 4 + k;  // 1-based
    if (at >= 1 && at <= static_cast<int>(chars.size())) before[k] = chars[static_cast<size_t>(at - 1)];
  }
  return before[0] == ' ' && before[1] == 'A' && before[2] == 's' && before[3] == ' ';
}

}  // namespace

std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(platform::PathFromUtf8(path), ec);
  fs::path p = fs::weakly_canonical(absolute, ec);
  if (ec) p = absolute.lexically_normal();
  std::string text = platform::Utf8FromPath(p);
#ifdef _WIN32
  std::replace(text.begin(), text.end(), '\\', '/');
#endif
  return text;
}

std::string FileKey(const std::string& path) {
  std::string key = CanonicalPath(path);
#ifdef _WIN32
  // Names on Windows are the same file whatever their letter case.
  key = host::FoldText(key);
#endif
  return key;
}

std::shared_ptr<AnalysedProject> AnalyseProjectFile(const std::string& path,
                                                    const host::ReadOptions& options,
                                                    std::string& error) {
  auto result = std::make_shared<AnalysedProject>();
  result->path = path;
  result->read = host::ReadProjectFile(path, options);
  if (!result->read.ok()) {
    error = result->read.error.empty() ? path + ": no project" : result->read.error;
    return nullptr;
  }
  plixo::HeadlessVBE vbe(result->read.ActiveProject());
  try {
    result->analysis.AnalyseProject(vbe, result->view);
  } catch (const std::exception& e) {
    error = path + ": the analysis failed: " + e.what();
    return nullptr;
  }
  // Readers on other threads must not settle the display order themselves.
  result->view.Tree().Settle();
  return result;
}

std::string DuplicateReason(std::string_view line, int column, const std::string& name,
                            const std::string& procedure, const std::string& owner, bool inOwner) {
  const bool notAs = !PrecededByAs(line, column);
  std::string reason;
  if (!inOwner && (LineContains(line, " Dim ") || LineContains(line, " Private ")) && notAs) {
    reason = "declares " + name + " again outside " + owner + ", which declares the member";
  }
  if (LineContains(line, " Dim ") && notAs && !procedure.empty()) {
    if (!reason.empty()) reason += "; ";
    reason += "a local declaration of " + name + " in " + procedure + " hides the member " + owner +
              "." + name;
  }
  if (reason.empty()) {
    reason = "a use of the local " + name + (procedure.empty() ? "" : " of " + procedure) +
             ", which hides the member " + owner + "." + name;
  }
  return reason;
}

ReferenceIndex::ReferenceIndex(std::vector<std::shared_ptr<const AnalysedProject>> projects)
    : projects_(std::move(projects)) {
  size_t nodes = 0;
  for (const auto& p : projects_) nodes += static_cast<size_t>(p->view.Tree().Count());
  refs_.reserve(nodes);
  for (std::int32_t p = 0; p < static_cast<std::int32_t>(projects_.size()); ++p) AddProject(p);
  for (FileInfo& file : files_) {
    std::sort(file.uses.begin(), file.uses.end(), [&](std::int32_t a, std::int32_t b) {
      const Place& x = refs_[static_cast<size_t>(a)].place;
      const Place& y = refs_[static_cast<size_t>(b)].place;
      return x.codeLine != y.codeLine ? x.codeLine < y.codeLine
             : x.column != y.column   ? x.column < y.column
                                      : a < b;
    });
  }
}

std::int32_t ReferenceIndex::FileOf(const host::FileComponent& component) {
  const host::SourceFile* source = component.Source();
  if (!source || !component.Module()) return -1;
  std::string key = FileKey(component.FilePath());
  const auto [at, fresh] = fileByKey_.try_emplace(key, static_cast<std::int32_t>(files_.size()));
  if (!fresh) return at->second;
  FileInfo file;
  file.uri = UriOfPath(CanonicalPath(component.FilePath()));
  file.key = std::move(key);
  file.lines = LineMap(*source);
  file.module = component.Module();
  for (const host::AttributeLine& attribute : source->Attributes()) {
    if (!StartsWithNoCase(attribute.bytes, "Attribute VB_Name")) continue;
    std::string text;
    if (source->HasUtf8Bom()) host::AppendUtf8Checked(attribute.bytes, text);
    else source->Codec().AppendDecoded(attribute.bytes, text);
    const size_t open = text.find('"');
    if (open == std::string::npos) continue;
    size_t close = text.find('"', open + 1);
    if (close == std::string::npos) close = text.size();
    file.nameFileLine = attribute.fileLine - 1;
    file.nameColumn = static_cast<std::int32_t>(host::CountChars(std::string_view(text).substr(0, open))) + 2;
    file.nameLength = static_cast<std::int32_t>(
        host::CountChars(std::string_view(text).substr(open + 1, close - open - 1)));
    file.nameLine = std::move(text);
    break;
  }
  files_.push_back(std::move(file));
  return at->second;
}

void ReferenceIndex::AddProject(std::int32_t p) {
  const AnalysedProject& analysed = *projects_[static_cast<size_t>(p)];
  const plixo::ReferenceTree& tree = analysed.view.Tree();
  const host::FileComponents& components = analysed.Project().Components();
  std::unordered_map<std::string, std::int32_t> fileOfName;
  for (int c = 1; c <= components.Count(); ++c) {
    const std::int32_t file = FileOf(components.Item(c));
    fileOfName.emplace(components.Item(c).Name(), file);
    if (file >= 0) {
      std::vector<std::int32_t>& holders = files_[static_cast<size_t>(file)].projects;
      if (holders.empty() || holders.back() != p) holders.push_back(p);
    }
  }
  auto fileNamed = [&](const std::string& name) {
    const auto it = fileOfName.find(name);
    return it == fileOfName.end() ? -1 : it->second;
  };

  const size_t firstTarget = targets_.size();
  const host::FileComponent* component = nullptr;
  int componentOrdinal = 0;
  int memberOrdinal = 0;
  std::int32_t componentTarget = -1;
  std::int32_t memberTarget = -1;
  auto addReference = [&](std::int32_t target, plixo::NodeIndex node,
                          const plixo::ReferencePlace& place) {
    if (target < 0) return;
    Target& t = targets_[static_cast<size_t>(target)];
    if (t.refCount == 0) t.firstRef = static_cast<std::int32_t>(refs_.size());
    ++t.refCount;
    const std::int32_t file = fileNamed(place.component);
    refs_.push_back(Reference{Place{file, place.line, place.column, place.length}, target, node,
                              tree[node].backColor == plixo::kLightRed});
    if (file >= 0) files_[static_cast<size_t>(file)].uses.push_back(static_cast<std::int32_t>(refs_.size() - 1));
  };

  for (plixo::NodeIndex i = 1; i <= tree.Count(); ++i) {
    const plixo::Node& node = tree[i];
    if (node.level == 1) {
      memberTarget = -1;
      memberOrdinal = 0;
      componentTarget = -1;
      component = componentOrdinal < components.Count() ? &components.Item(++componentOrdinal) : nullptr;
      if (!component) continue;
      Target t;
      t.project = p;
      t.node = i;
      t.kind = TargetKind::kComponent;
      t.name = component->Name();
      t.component = t.name;
      t.componentType = component->Type();
      t.file = fileNamed(t.name);
      if (t.file >= 0) {
        const FileInfo& file = files_[static_cast<size_t>(t.file)];
        t.declaration = Place{t.file, 0, file.nameFileLine >= 0 ? file.nameColumn : 1,
                              file.nameFileLine >= 0 ? file.nameLength : 0};
      }
      componentTarget = static_cast<std::int32_t>(targets_.size());
      targets_.push_back(std::move(t));
      continue;
    }
    if (node.level == 2) {
      if (const auto place = analysed.analysis.PlaceOf(i)) {
        addReference(componentTarget, i, *place);
        continue;
      }
      memberTarget = -1;
      const host::FileCodeModule* module = component ? component->Module() : nullptr;
      if (!module || memberOrdinal >= module->Members().Count()) continue;
      const host::FileMember& member = module->Members().Item(++memberOrdinal);
      Target t;
      t.project = p;
      t.node = i;
      t.kind = TargetKind::kMember;
      t.name = member.Name();
      t.component = component->Name();
      t.componentType = component->Type();
      t.memberType = member.Type();
      t.file = fileNamed(t.component);
      t.declaration = Place{t.file, member.Line(), 1, 0};
      t.firstLine = t.lastLine = member.Line();
      t.unreferenced = node.backColor == plixo::kLightGrey;
      memberTarget = static_cast<std::int32_t>(targets_.size());
      targets_.push_back(std::move(t));
      continue;
    }
    if (node.level == 3) {
      if (const auto place = analysed.analysis.PlaceOf(i)) addReference(memberTarget, i, *place);
    }
  }

  // Declarations, procedure extents, and why the duplicated references were marked.
  struct Extent {
    int first = 0;
    int last = 0;
  };
  const host::FileCodeModule* extentsOf = nullptr;
  std::unordered_map<std::string, Extent> extents;
  for (size_t k = firstTarget; k < targets_.size(); ++k) {
    Target& t = targets_[k];
    if (t.file >= 0) files_[static_cast<size_t>(t.file)].declared.push_back(static_cast<std::int32_t>(k));
    for (std::int32_t r = t.firstRef; r < t.firstRef + t.refCount; ++r) {
      Reference& ref = refs_[static_cast<size_t>(r)];
      if (ref.duplicated && ref.place.file >= 0) {
        FileInfo& where = files_[static_cast<size_t>(ref.place.file)];
        std::string procedure;
        int kind = 0;
        try {
          procedure = where.module->ProcOfLine(ref.place.codeLine, kind);
        } catch (const std::exception&) {
        }
        const std::string reason =
            DuplicateReason(LineText(ref.place), ref.place.column, t.name, procedure, t.component,
                            ref.place.file == t.file);
        where.duplicates.emplace_back(r, reason);
      }
    }
    if (t.kind != TargetKind::kMember || t.file < 0) continue;
    for (std::int32_t r = t.firstRef; r < t.firstRef + t.refCount; ++r) {
      const Place& place = refs_[static_cast<size_t>(r)].place;
      if (place.file == t.file && place.codeLine == t.declaration.codeLine) {
        t.declarationRef = r;
        t.declaration = place;
        break;
      }
    }
    if (t.memberType != vbide::kMemberMethod && t.memberType != vbide::kMemberProperty) continue;
    const host::FileCodeModule* module = files_[static_cast<size_t>(t.file)].module;
    if (module != extentsOf) {
      extentsOf = module;
      extents.clear();
      for (const host::ProcedureDecl& procedure : module->Outline().procedures) {
        const int end = procedure.endLine > 0 ? procedure.endLine : module->CountOfLines();
        auto [at, fresh] = extents.try_emplace(host::FoldText(procedure.name),
                                               Extent{procedure.headerLine, end});
        if (!fresh) {
          at->second.first = std::min(at->second.first, procedure.headerLine);
          at->second.last = std::max(at->second.last, end);
        }
      }
    }
    const auto it = extents.find(host::FoldText(t.name));
    if (it != extents.end() && it->second.first <= t.firstLine && t.firstLine <= it->second.last) {
      t.firstLine = it->second.first;
      t.lastLine = it->second.last;
    }
  }
}

const FileInfo* ReferenceIndex::FindFile(const std::string& key) const {
  const auto it = fileByKey_.find(key);
  return it == fileByKey_.end() ? nullptr : &files_[static_cast<size_t>(it->second)];
}

std::vector<std::int32_t> ReferenceIndex::TargetsAt(const FileInfo& file, int codeLine, int column) const {
  std::vector<std::int32_t> found;
  auto add = [&](std::int32_t target) {
    if (std::find(found.begin(), found.end(), target) == found.end()) found.push_back(target);
  };
  if (codeLine == 0) {
    if (file.nameFileLine < 0 || column < file.nameColumn || column > file.nameColumn + file.nameLength) {
      return found;
    }
    for (std::int32_t t : file.declared) {
      if (targets_[static_cast<size_t>(t)].kind == TargetKind::kComponent) add(t);
    }
    return found;
  }
  const auto first = std::lower_bound(file.uses.begin(), file.uses.end(), codeLine,
                                      [&](std::int32_t r, int line) {
                                        return refs_[static_cast<size_t>(r)].place.codeLine < line;
                                      });
  for (int pass = 0; pass < 2 && found.empty(); ++pass) {
    for (auto it = first; it != file.uses.end(); ++it) {
      const Reference& ref = refs_[static_cast<size_t>(*it)];
      if (ref.place.codeLine != codeLine) break;
      const int start = ref.place.column;
      const int end = ref.place.column + ref.place.length;
      if (pass == 0 ? start <= column && column < end : column == end) add(ref.target);
    }
  }
  return found;
}

std::string_view ReferenceIndex::LineText(const Place& place) const {
  if (place.file < 0) return {};
  const FileInfo& file = files_[static_cast<size_t>(place.file)];
  if (place.codeLine == 0) return file.nameLine;
  if (place.codeLine < 1 || place.codeLine > file.module->Text().LineCount()) return {};
  return file.module->Text().Line(place.codeLine);
}

const std::string& ReferenceIndex::NodeText(const Target& target) const {
  return projects_[static_cast<size_t>(target.project)]->view.Tree()[target.node].text;
}

std::string_view ReferenceIndex::ClassLabel(const Target& target) {
  if (target.kind == TargetKind::kComponent) return "";
  return plixo::kColorKeyLabels[static_cast<size_t>(plixo::MemberClass(target.memberType))];
}

}  // namespace lsp

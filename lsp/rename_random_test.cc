// Randomised rename: random declarations of the sample project and of generated projects
// renamed to fresh names, the edits written to the files, the files read and bound again:
// every use binds to the declaration it bound to before (the renamed ones' uses to them,
// under their new names), and every bound use's text is its declaration's name.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "bench/generated_project.h"
#include "host/encoding.h"
#include "host/text_chars.h"
#include "lsp/binder_index.h"
#include "lsp/lsp_test_util.h"
#include "lsp/rename.h"
#include "platform/path.h"

namespace lsp {
namespace {

std::unique_ptr<BinderIndex> Bind(const std::string& vbp) {
  host::ReadOptions options;
  std::string error;
  auto analysed = AnalyseProjectFile(vbp, options, 2, error);
  EXPECT_TRUE(analysed) << error;
  if (!analysed) return nullptr;
  return std::make_unique<BinderIndex>(std::vector<std::shared_ptr<const ProjectState>>{StateOf(std::move(analysed))}, 2);
}

/// The edits written into the files: each file read (UTF-8 with a BOM, or code page 1252),
/// its lines edited by column, written back as UTF-8 with a BOM.
void WriteEdits(const BinderIndex& index, const std::vector<NameEdit>& edits) {
  std::map<std::string, std::vector<const NameEdit*>> byFile;
  for (const NameEdit& e : edits) {
    byFile[e.otherFile.empty() ? index.Symbols().components[static_cast<size_t>(e.component)].filePath : e.otherFile].push_back(&e);
  }
  for (const auto& [path, list] : byFile) {
    std::string bytes, error;
    ASSERT_TRUE(host::ReadFileBytes(path, 1u << 26, bytes, error)) << error;
    std::string_view view = bytes;
    std::string text;
    if (host::StripUtf8Bom(view)) text = std::string(view);
    else text = host::AnsiCodec::Get(1252)->Decode(view);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t eol = text.find_first_of("\r\n", pos);
      if (eol == std::string::npos) eol = text.size();
      lines.push_back(text.substr(pos, eol - pos));
      pos = eol;
      if (pos < text.size() && text[pos] == '\r') ++pos;
      if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    std::vector<const NameEdit*> sorted = list;
    std::sort(sorted.begin(), sorted.end(), [](const NameEdit* a, const NameEdit* b) {
      return std::tie(a->place.fileLine, a->place.column) > std::tie(b->place.fileLine, b->place.column);
    });
    for (const NameEdit* e : sorted) {
      std::string& line = lines.at(static_cast<size_t>(e->place.fileLine - 1));
      const std::vector<char32_t> chars = host::DecodeAll(line);
      ASSERT_LE(static_cast<size_t>(e->place.column - 1 + e->length), chars.size()) << path << ":" << e->place.fileLine;
      std::string out;
      for (size_t k = 0; k < chars.size(); ++k) {
        if (static_cast<int>(k) == e->place.column - 1) out += e->text;
        if (static_cast<int>(k) >= e->place.column - 1 && static_cast<int>(k) < e->place.column - 1 + e->length) continue;
        host::AppendUtf8(out, chars[k]);
      }
      line = out;
    }
    std::string joined(host::kUtf8Bom);
    for (const std::string& l : lines) joined += l + "\r\n";
    std::ofstream(platform::PathFromUtf8(path), std::ios::binary) << joined;
  }
}

/// Renames `rounds` random declarations of the project one after another, checking each.
void RenameRandomly(const std::string& vbp, unsigned seed, int rounds) {
  std::mt19937 random(seed);
  auto index = Bind(vbp);
  ASSERT_TRUE(index);
  int renamed = 0;
  for (int round = 0, tries = 0; round < rounds && tries < rounds * 20; ++tries) {
    const binder::Symbols& symbols = index->Symbols();
    std::vector<binder::DeclId> candidates;
    for (size_t c = 0; c < symbols.components.size(); ++c) {
      const auto& decls = symbols.components[c].declarations;
      for (size_t k = 0; k < decls.size(); ++k) {
        if (decls[k].place.fileLine > 0 && !decls[k].inactive) candidates.push_back({static_cast<std::int32_t>(c), static_cast<std::int32_t>(k)});
      }
    }
    ASSERT_FALSE(candidates.empty());
    const binder::DeclId id = candidates[random() % candidates.size()];
    const binder::Declaration before = *symbols.Find(id);
    const std::string fresh = "Zq" + std::to_string(seed % 1000) + "x" + std::to_string(tries);
    std::string error;
    const std::vector<NameEdit> edits = RenameEdits(*index, id, fresh, error);
    ASSERT_EQ(error, "") << before.name;
    const std::string refusal = CheckRebinding(*index, edits);
    if (before.handles.Valid() || before.handlesMember.Valid()) {
      // An event handler or an interface implementation under another name handles nothing.
      EXPECT_NE(refusal.find("handles"), std::string::npos) << before.name << ": " << refusal;
      continue;
    }
    // A fresh name captures nothing and is captured by nothing.
    ASSERT_EQ(refusal, "") << before.name;
    WriteEdits(*index, edits);
    auto after = Bind(vbp);
    ASSERT_TRUE(after);
    const binder::Symbols& a = after->Symbols();
    ASSERT_EQ(a.components.size(), symbols.components.size());
    for (size_t c = 0; c < symbols.components.size(); ++c) {
      const auto& x = symbols.components[c];
      const auto& y = a.components[c];
      ASSERT_EQ(x.declarations.size(), y.declarations.size()) << x.name << " after renaming " << before.name;
      ASSERT_EQ(x.references.size(), y.references.size()) << x.name << " after renaming " << before.name;
      for (size_t r = 0; r < x.references.size(); ++r) {
        EXPECT_EQ(x.references[r].declaration, y.references[r].declaration)
            << x.name << " reference " << r << " after renaming " << before.name << " to " << fresh;
        EXPECT_EQ(x.references[r].unbound, y.references[r].unbound);
      }
      for (size_t r = 0; r < y.references.size(); ++r) {
        const binder::Reference& ref = y.references[r];
        if (!ref.declaration.Valid() || ref.place.line == 0) continue;
        const binder::Declaration* d = a.Find(ref.declaration);
        const std::vector<char32_t> chars =
            host::DecodeAll(after->LineText(static_cast<std::int32_t>(c), ref.place));
        std::string text;
        for (int k = 0; k < ref.length && static_cast<size_t>(ref.place.column - 1 + k) < chars.size(); ++k) {
          host::AppendUtf8(text, chars[static_cast<size_t>(ref.place.column - 1 + k)]);
        }
        // A handler's use of its control or variable is the first part of its name.
        if (ref.use == binder::Use::kHandler) continue;
        EXPECT_EQ(host::FoldText(text), host::FoldText(d->name)) << y.name << ":" << ref.place.fileLine;
      }
    }
    EXPECT_EQ(a.Find(id)->name, fresh);
    index = std::move(after);
    ++round;
    ++renamed;
  }
  EXPECT_EQ(renamed, rounds);
}

TEST(RenameRandomTest, TheSampleProject) {
  for (unsigned seed : {1u, 2u, 3u}) {
    TempFolder folder;
    folder.CopySample();
    RenameRandomly((folder.Path() / "Sample.vbp").string(), seed, 8);
  }
}

TEST(RenameRandomTest, GeneratedProjects) {
  for (unsigned seed : {11u, 12u}) {
    TempFolder folder;
    bench::ProjectWriter(2400 + static_cast<int>(seed)).Write(folder.Path());
    RenameRandomly((folder.Path() / "P.vbp").string(), seed, 8);
  }
}

}  // namespace
}  // namespace lsp

// Resolver cases: small VB6 projects written from the language's rules, each asking the
// server (default options) for the references of one declaration at one position and
// holding the exact set of locations it must answer. The cases are the files of
// lsp/testdata/resolver_cases/ (their format is described in README.txt there).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "lsp/lsp_test_util.h"

namespace lsp {
namespace {

/// (file, line from 0, start character, end character)
using Spot = std::tuple<std::string, int, int, int>;

struct ResolverCase {
  std::string name;    ///< unique over all case files: the file's stem, then the case's name
  std::string source;  ///< file:line of the case's === line, for messages
  std::string known;   ///< a known disagreement: why the server answers otherwise today
  std::vector<std::pair<std::string, std::string>> files;  ///< (name, text without markers, CR LF)
  Spot cursor;
  std::set<Spot> uses;         ///< the expected locations but the declaration's
  std::set<Spot> declarations;  ///< the declaration (with includeDeclaration; a control array's Begin lines)
};
void PrintTo(const ResolverCase& c, std::ostream* out) { *out << c.name; }

std::string Stem(const std::string& file) { return std::filesystem::path(file).stem().string(); }
std::string Extension(const std::string& file) {
  std::string e = std::filesystem::path(file).extension().string();
  for (char& ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return e;
}
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

/// A file's lines as written in the case, completed where it leaves things out (unless it
/// has its attributes written out): a module gets `Attribute VB_Name` (its name is the
/// file's stem, or that of a VB_Name line the case writes), a class a class's header and
/// attributes, a form its attributes after the header's last `End`.
std::vector<std::string> Completed(const std::string& file, std::vector<std::string> lines) {
  const std::string ext = Extension(file);
  if (ext != ".bas" && ext != ".cls" && ext != ".frm" && ext != ".ctl") return lines;
  for (const std::string& l : lines) {
    if (StartsWith(l, "Attribute VB_GlobalNameSpace")) return lines;  // written out whole
  }
  // A VB_Name line written in the case (to mark the component's declaration) takes the
  // place of the one made here.
  std::string attribute = "Attribute VB_Name = \"" + Stem(file) + "\"";
  for (size_t k = 0; k < lines.size(); ++k) {
    if (StartsWith(lines[k], "Attribute VB_Name")) {
      attribute = lines[k];
      lines.erase(lines.begin() + static_cast<long>(k));
      break;
    }
  }
  if (ext == ".bas") {
    lines.insert(lines.begin(), attribute);
  } else if (ext == ".cls") {
    const bool headed = !lines.empty() && StartsWith(lines[0], "VERSION");
    std::vector<std::string> head;
    if (!headed) head = {"VERSION 1.0 CLASS", "BEGIN", "  MultiUse = -1  'True", "END"};
    for (const char* a : {"", "Attribute VB_GlobalNameSpace = False", "Attribute VB_Creatable = True",
                          "Attribute VB_PredeclaredId = False", "Attribute VB_Exposed = False"}) {
      head.push_back(*a ? std::string(a) : attribute);
    }
    size_t at = 0;
    if (headed) {
      while (at < lines.size() && lines[at] != "END") ++at;
      if (at < lines.size()) ++at;
    }
    lines.insert(lines.begin() + static_cast<long>(at), head.begin(), head.end());
  } else {
    size_t end = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
      if (lines[k] == "End") end = k + 1;
      if (!lines[k].empty() && lines[k][0] != ' ' && lines[k] != "End" && !StartsWith(lines[k], "Begin") &&
          !StartsWith(lines[k], "VERSION") && !StartsWith(lines[k], "Object")) {
        break;
      }
    }
    const std::vector<std::string> head = {attribute, "Attribute VB_GlobalNameSpace = False",
                                           "Attribute VB_Creatable = False",
                                           ext == ".ctl" ? "Attribute VB_PredeclaredId = False" : "Attribute VB_PredeclaredId = True",
                                           "Attribute VB_Exposed = False"};
    lines.insert(lines.begin() + static_cast<long>(end), head.begin(), head.end());
  }
  return lines;
}

/// The project file for a case that gives none: every module, class, form and user control
/// of the case in it.
std::string ProjectOf(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string vbp = "Type=Exe\r\n";
  for (const auto& [file, text] : files) {
    const std::string ext = Extension(file);
    if (ext == ".bas") vbp += "Module=" + Stem(file) + "; " + file + "\r\n";
    if (ext == ".cls") vbp += "Class=" + Stem(file) + "; " + file + "\r\n";
    if (ext == ".frm") vbp += "Form=" + file + "\r\n";
    if (ext == ".ctl") vbp += "UserControl=" + file + "\r\n";
  }
  return vbp + "Name=\"Cases\"\r\n";
}

struct Parsed {
  std::vector<ResolverCase> cases;
  std::vector<std::string> errors;
};

/// Reads one case file. Markers: [[name]] a use, [[@name]] the declaration, [[&name]] both
/// (a variable declared by its first use), a ^ before any of them the cursor ([[^name]]);
/// [[^!name]] the cursor at a place the answer does not hold.
void ReadCaseFile(const std::filesystem::path& path, Parsed& out) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int number = 0;
  ResolverCase* current = nullptr;
  std::vector<std::string>* lines = nullptr;
  std::vector<std::pair<std::string, std::vector<std::string>>> raw;
  auto finish = [&] {
    if (!current) return;
    bool haveProject = false;
    bool haveCursor = false;
    for (auto& [file, fileLines] : raw) {
      haveProject = haveProject || Extension(file) == ".vbp" || Extension(file) == ".vbg";
      std::string text;
      const std::vector<std::string> completed = Completed(file, fileLines);
      for (size_t l = 0; l < completed.size(); ++l) {
        std::string plain;
        const std::string& marked = completed[l];
        for (size_t p = 0; p < marked.size();) {
          if (marked.compare(p, 2, "[[") != 0 || marked.compare(p, 3, "[[[") == 0) {
            plain += marked[p++];  // ([[[x]]]: a bracketed name [x], marked)
            continue;
          }
          const size_t close = marked.find("]]", p);
          if (close == std::string::npos) {
            out.errors.push_back(current->source + ": an unclosed [[ in " + file);
            break;
          }
          std::string word = marked.substr(p + 2, close - p - 2);
          const bool cursor = !word.empty() && word[0] == '^';
          if (cursor) word.erase(0, 1);
          const bool only = cursor && !word.empty() && word[0] == '!';  // the cursor, not answered
          if (only) word.erase(0, 1);
          const bool both = !word.empty() && word[0] == '&';
          const bool declaration = both || (!word.empty() && word[0] == '@');
          if (declaration) word.erase(0, 1);
          const Spot spot{file, static_cast<int>(l), static_cast<int>(plain.size()),
                          static_cast<int>(plain.size() + word.size())};
          if (!only) (declaration ? current->declarations : current->uses).insert(spot);
          if (both) current->uses.insert(spot);
          if (cursor) {
            if (haveCursor) out.errors.push_back(current->source + ": two cursors");
            current->cursor = spot;
            haveCursor = true;
          }
          plain += word;
          p = close + 2;
        }
        text += plain + "\r\n";
      }
      current->files.emplace_back(file, text);
    }
    if (!haveCursor) out.errors.push_back(current->source + ": no cursor ([[^...]])");
    if (current->declarations.empty()) out.errors.push_back(current->source + ": no declaration ([[@...]])");
    if (!haveProject) current->files.emplace_back("Cases.vbp", ProjectOf(current->files));
    raw.clear();
    current = nullptr;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (StartsWith(line, "=== ")) {
      finish();
      out.cases.emplace_back();
      current = &out.cases.back();
      current->name = Stem(path.string()) + "_" + line.substr(4);
      current->source = path.filename().string() + ":" + std::to_string(number);
      lines = nullptr;
    } else if (!current) {
      continue;  // the file's own comments before its first case
    } else if (StartsWith(line, "known: ") && !lines) {
      current->known = line.substr(7);
    } else if (StartsWith(line, "--- ")) {
      raw.emplace_back(line.substr(4), std::vector<std::string>{});
      lines = &raw.back().second;
    } else if (lines) {
      lines->push_back(line);
    } else if (!line.empty() && !StartsWith(line, "#")) {
      out.errors.push_back(path.filename().string() + ":" + std::to_string(number) + ": text before the first file");
    }
  }
  finish();
}

const Parsed& AllCases() {
  static const Parsed parsed = [] {
    Parsed p;
    const std::filesystem::path folder = std::filesystem::path(PLIXO_SOURCE_DIR) / "lsp" / "testdata" / "resolver_cases";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".txt" && entry.path().filename() != "README.txt") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) ReadCaseFile(f, p);
    return p;
  }();
  return parsed;
}

std::vector<ResolverCase> Cases() { return AllCases().cases; }

/// The locations as spots, their files relative to the case's folder (a/b.bas).
std::set<Spot> Spots(const json& locations, const std::filesystem::path& folder) {
  std::set<Spot> out;
  if (!locations.is_array()) return out;
  const std::filesystem::path base = std::filesystem::weakly_canonical(folder);
  for (const json& l : locations) {
    const std::filesystem::path path = std::filesystem::weakly_canonical(*PathOfUri(l["uri"].get<std::string>()));
    out.emplace(path.lexically_relative(base).generic_string(), l["range"]["start"]["line"],
                l["range"]["start"]["character"], l["range"]["end"]["character"]);
  }
  return out;
}

std::string Describe(const std::set<Spot>& spots) {
  std::string out;
  for (const auto& [file, line, start, end] : spots) {
    out += "  " + file + ":" + std::to_string(line + 1) + ":" + std::to_string(start + 1) + "-" + std::to_string(end + 1) + "\n";
  }
  return out.empty() ? "  (none)\n" : out;
}

/// The server's references at the case's cursor, with and without the declaration.
std::pair<std::set<Spot>, std::set<Spot>> Answer(const ResolverCase& c, json options = json::object()) {
  TempFolder folder;
  for (const auto& [file, text] : c.files) folder.Write(file, text);
  Driver driver;
  driver.Initialize(folder.Uri(), std::move(options));
  driver.WaitIdle();
  json params = Driver::At(folder.UriOf(std::get<0>(c.cursor)), std::get<1>(c.cursor), std::get<2>(c.cursor));
  params["context"] = {{"includeDeclaration", true}};
  const std::set<Spot> with = Spots(driver.Result("textDocument/references", params), folder.Path());
  // Anywhere on the name up to just after it: the same answer.
  for (int character = std::get<2>(c.cursor) + 1; character <= std::get<3>(c.cursor); ++character) {
    json at = Driver::At(folder.UriOf(std::get<0>(c.cursor)), std::get<1>(c.cursor), character);
    at["context"] = {{"includeDeclaration", true}};
    EXPECT_EQ(Spots(driver.Result("textDocument/references", at), folder.Path()), with) << c.source << ": at character " << character;
  }
  params["context"] = {{"includeDeclaration", false}};
  const std::set<Spot> without = Spots(driver.Result("textDocument/references", params), folder.Path());
  return {with, without};
}

TEST(ResolverCasesTest, TheCaseFilesAreWellFormed) {
  const Parsed& parsed = AllCases();
  EXPECT_THAT(parsed.errors, ::testing::IsEmpty());
  EXPECT_GE(parsed.cases.size(), 150u);
  std::set<std::string> names;
  int known = 0;
  for (const ResolverCase& c : parsed.cases) {
    EXPECT_TRUE(names.insert(c.name).second) << "two cases named " << c.name;
    if (!c.known.empty()) ++known;
  }
  // The known disagreements stay few: at least 140 of every 147 cases agree.
  EXPECT_LE(known * 147, static_cast<int>(parsed.cases.size()) * 7) << known << " known disagreements";
}

const ResolverCase& CaseNamed(const std::string& name) {
  for (const ResolverCase& c : AllCases().cases) {
    if (c.name == name) return c;
  }
  ADD_FAILURE() << "no case " << name;
  static const ResolverCase none;
  return none;
}

// The option references: "tree" keeps the tree's answers by name: every word of the name
// that the tree lists under the member, beyond the uses that bind to the declaration.
TEST(ResolverCasesTest, TheTreeOptionAnswersByNameAsBefore) {
  for (const char* name : {"properties_LetIsItsAssignments", "shadowing_LocalHidesModuleVariableModuleSide"}) {
    const ResolverCase& c = CaseNamed(name);
    std::set<Spot> all = c.uses;
    all.insert(c.declarations.begin(), c.declarations.end());
    EXPECT_EQ(Answer(c, {{"references", "binder"}}).first, all) << name;
    const std::set<Spot> tree = Answer(c, {{"references", "tree"}}).first;
    EXPECT_TRUE(std::includes(tree.begin(), tree.end(), all.begin(), all.end())) << name << ":\n" << Describe(tree);
    EXPECT_GT(tree.size(), all.size()) << name << ":\n" << Describe(tree);
  }
}

class ResolverCaseTest : public ::testing::TestWithParam<ResolverCase> {};

TEST_P(ResolverCaseTest, ReferencesAreTheUsesThatBindToTheDeclaration) {
  const ResolverCase& c = GetParam();
  std::set<Spot> all = c.uses;
  all.insert(c.declarations.begin(), c.declarations.end());
  const auto [with, without] = Answer(c);
  if (!c.known.empty()) {
    // A known disagreement: the server still answers otherwise (when it agrees, the mark goes).
    EXPECT_TRUE(with != all || without != c.uses)
        << c.source << ": agrees now; remove its known: line (" << c.known << ")";
    return;
  }
  EXPECT_EQ(with, all) << c.source << ": with the declaration, expected\n"
                       << Describe(all) << "got\n"
                       << Describe(with);
  EXPECT_EQ(without, c.uses) << c.source << ": without the declaration, expected\n"
                             << Describe(c.uses) << "got\n"
                             << Describe(without);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResolverCaseTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ResolverCase>& c) { return c.param.name; });

}  // namespace
}  // namespace lsp

// End to end with Emacs's eglot, in emacs --batch, running the configuration the README
// gives against plixo-lsp on the sample project, compared with what plixo-xref --json prints.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "host/project_reader.h"
#include "host/source_file.h"
#include "lsp/lsp_test_util.h"

namespace lsp {
namespace {

std::string Program(const char* variable, const std::string& fallback) {
  const char* set = std::getenv(variable);
  return set && *set ? set : std::string(PLIXO_BINARY_DIR) + fallback;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

using Use = std::tuple<std::string, int, int>;  // component, code line, column

/// Why Emacs with eglot cannot run here, or empty when it can.
std::string EmacsMissing() {
  if (std::system("command -v emacs >/dev/null 2>&1") != 0) return "emacs is not installed";
  if (std::system("timeout 60 emacs --batch --eval '(progn (package-initialize) (require (quote eglot)))' "
                  ">/dev/null 2>&1") != 0) {
    return "eglot is not installed for emacs";
  }
  return {};
}

TEST(EmacsEndToEndTest, TheReadmesConfigurationAnswersReferencesAndTheDefinition) {
  const std::string missing = EmacsMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const std::string configuration = ReadmeBlock("Emacs (28 with eglot", "```elisp");
  ASSERT_FALSE(configuration.empty()) << "the README has no such configuration";

  TempFolder folder;
  folder.CopySample();
  folder.Write("config/init.el", configuration);
  // plixo-lsp found on the PATH, as the configuration names it; Emacs started elsewhere.
  ServerOnPath(folder, Program("PLIXO_LSP", "/lsp/plixo-lsp"));
  const std::string root = FileKey(folder.Path().string());
  const std::string out = root + "/emacs.json";
  const std::string xref = root + "/xref.json";
  const std::string script = std::string(PLIXO_SOURCE_DIR) + "/lsp/emacs_end_to_end.el";
  const std::string run = "cd " + Quoted(root + "/bin") + " && PATH=" + Quoted(root + "/bin") + ":\"$PATH\"" +
                          " PLIXO_CONFIG=" + Quoted(root + "/config/init.el") + " PLIXO_FILE=" +
                          Quoted(root + "/mSample.bas") + " PLIXO_WORD=gCounter PLIXO_OUT=" + Quoted(out) +
                          " timeout 120 emacs --batch -l " + Quoted(script) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0) << run;
  const std::string xrefRun = Quoted(Program("PLIXO_XREF", "/xref/plixo-xref")) + " --json " +
                              Quoted(root + "/Sample.vbp") + " > " + Quoted(xref);
  ASSERT_EQ(std::system(xrefRun.c_str()), 0) << xrefRun;
  const json client = json::parse(folder.Read("emacs.json"));
  ASSERT_FALSE(client.contains("failure")) << client["failure"];
  const json tree = json::parse(folder.Read("xref.json"));

  // What the configuration chose: its mode, the project's code page, one server whose
  // project is the folder of the .vbp.
  EXPECT_EQ(client["mode"], "plixo-vb-mode");
  EXPECT_EQ(client["coding"], "windows-1252-dos");
  EXPECT_EQ(client["root"], root);
  EXPECT_EQ(client["servers"], 1);
  EXPECT_EQ(client["initializationOptions"], json::parse(R"({"codePage": 1252})"));

  // The project's files: file line from 0 -> code line as the tree counts them (the header
  // and the Attribute lines are no code lines), by file name and by component.
  const host::ReadResult read = host::ReadProjectFile(root + "/Sample.vbp");
  ASSERT_TRUE(read.ok());
  std::map<std::string, std::string> componentOfFile;
  std::map<std::string, std::map<int, int>> codeLineOf;
  std::set<std::string> components;
  for (int c = 1; c <= read.ActiveProject()->Components().Count(); ++c) {
    const host::FileComponent& component = read.ActiveProject()->Components().Item(c);
    components.insert(component.Name());
    if (!component.Source()) continue;
    const std::string file = std::filesystem::path(component.FilePath()).filename().string();
    componentOfFile[file] = component.Name();
    const std::string bytes = folder.Read(file);
    int fileLine = 0, codeLine = 0;
    size_t from = 0;
    while (from < bytes.size()) {
      const size_t stop = bytes.find('\n', from);
      const std::string line = bytes.substr(from, stop == std::string::npos ? std::string::npos : stop - from);
      if (fileLine >= component.Source()->HeaderLineCount() && line.rfind("Attribute ", 0) != 0) {
        codeLineOf[component.Name()][fileLine] = ++codeLine;
      }
      ++fileLine;
      if (stop == std::string::npos) break;
      from = stop + 1;
    }
  }
  auto useOf = [&](const json& place) -> Use {
    const std::string path = place["file"];
    const std::string component = componentOfFile.at(path.substr(path.rfind('/') + 1));
    return {component, codeLineOf[component].at(place["line"].get<int>()), place["character"].get<int>() + 1};
  };

  // The tree: gCounter's node under mSample and the references under it.
  const json& nodes = tree["nodes"];
  int module = 0, member = 0;
  for (const json& node : nodes) {
    if (node["level"] == 1 && node["text"] == "mSample (Module)") module = node["index"];
    if (node["level"] == 2 && node["parent"] == module && module != 0 &&
        node["text"].get<std::string>().rfind("gCounter (", 0) == 0) {
      member = node["index"];
    }
  }
  ASSERT_NE(member, 0);
  auto parse = [&](const std::string& label, const std::string& owner) -> Use {
    const size_t at = label.rfind("(L");
    std::string prefix = label.substr(0, at);
    while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
    std::string component = owner;
    if (prefix.find('.') != std::string::npos) component = prefix.substr(0, prefix.find('.'));
    else if (components.count(prefix)) component = prefix;
    return {component, std::stoi(label.substr(at + 2, 4)), std::stoi(label.substr(label.find(" C", at) + 2))};
  };
  std::set<Use> expected;
  std::string owner;
  for (const json& node : nodes) {
    const std::string label = node["text"];
    if (node["level"] == 1) owner = label.substr(0, label.find(" ("));
    if (node["level"] == 3 && node["parent"] == member) expected.insert(parse(label, owner));
  }
  std::set<std::string> inFiles;
  for (const Use& use : expected) inFiles.insert(std::get<0>(use));
  ASSERT_GE(inFiles.size(), 2u);  // uses in other components too

  std::set<Use> references;
  for (const json& place : client["references"]) references.insert(useOf(place));
  EXPECT_EQ(references, expected);

  // The definition: the declaration line of mSample.
  ASSERT_EQ(client["definition"].size(), 1u);
  const Use definition = useOf(client["definition"][0]);
  EXPECT_EQ(std::get<0>(definition), "mSample");
  EXPECT_THAT(expected, ::testing::Contains(definition));
  const std::string sample = folder.Read("mSample.bas");
  const size_t declaration = sample.find("Global gCounter As cCounter");
  ASSERT_NE(declaration, std::string::npos);
  const int fileLine = static_cast<int>(std::count(sample.begin(), sample.begin() + static_cast<long>(declaration), '\n'));
  EXPECT_EQ(std::get<1>(definition), codeLineOf["mSample"].at(fileLine));
}

}  // namespace
}  // namespace lsp

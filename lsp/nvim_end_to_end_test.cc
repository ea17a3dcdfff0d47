// End to end with a language client nobody here wrote: Neovim's own, headless, against
// plixo-lsp on the sample project, compared with what plixo-xref --json prints.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "host/project_reader.h"
#include "host/source_file.h"
#include "lsp/lsp_test_util.h"

namespace lsp {
namespace {

// Runs headless Neovim through the shell on a temporary copy of the sample project and checks what
// the run leaves in that folder. The first three tests pass their settings to a Lua script in
// environment variables, read back its JSON, and compare it with the JSON of a plixo-xref run on
// the same copy. The two sides count lines and columns differently, so positions are converted
// before they are compared, mostly as sets, where order does not matter. The last test runs the
// README's configuration instead and reads a one-line report. The programs come from environment
// variables or, when those are unset or empty, from the build folder.
std::string Program(const char* variable, const std::string& fallback) {
  const char* set = std::getenv(variable);
  return set && *set ? set : std::string(PLIXO_BINARY_DIR) + fallback;
}

// Quotes for the shell without escaping, so s must hold no single quote: one would end the quoted
// word early.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

using Use = std::tuple<std::string, int, int>;  // component, code line, column

TEST(NeovimEndToEndTest, ReferencesDefinitionSymbolsAndDiagnosticsAgreeWithTheCommand) {
  TempFolder folder;
  folder.CopySample();
  const std::string root = FileKey(folder.Path().string());
  const std::string out = (folder.Path() / "nvim.json").string();
  const std::string xref = (folder.Path() / "xref.json").string();
  const std::string script = std::string(PLIXO_SOURCE_DIR) + "/lsp/nvim_end_to_end.lua";
  // The variables are set for this one command only. Neovim's own output is thrown away, because
  // the answer comes back in the PLIXO_OUT file; timeout turns a client that hangs into a failing
  // status after 120 seconds.
  const std::string run = "cd " + Quoted(root) + " && PLIXO_LSP=" + Quoted(Program("PLIXO_LSP", "/lsp/plixo-lsp")) +
                          " PLIXO_ROOT=" + Quoted(root) + " PLIXO_FILE=" + Quoted(root + "/mSample.bas") +
                          " PLIXO_WORD=gCounter PLIXO_OUT=" + Quoted(out) +
                          " timeout 120 nvim --headless --clean -c " + Quoted("luafile " + script) +
                          " >/dev/null 2>&1";
  // Fatal, because the parsing below needs the file that this run writes.
  ASSERT_EQ(std::system(run.c_str()), 0) << run;
  const std::string xrefRun = Quoted(Program("PLIXO_XREF", "/xref/plixo-xref")) + " --json " +
                              Quoted(root + "/Sample.vbp") + " > " + Quoted(xref);
  ASSERT_EQ(std::system(xrefRun.c_str()), 0) << xrefRun;
  const json client = json::parse(folder.Read("nvim.json"));
  // The message after << is evaluated only when the assertion fails, so the key is there whenever
  // it is read.
  ASSERT_FALSE(client.contains("failure")) << client["failure"];
  const json tree = json::parse(folder.Read("xref.json"));

  // The project's files: protocol line -> code line as the tree counts them (the header
  // and the Attribute lines are no code lines), by file name and by component.
  const host::ReadResult read = host::ReadProjectFile(root + "/Sample.vbp");
  ASSERT_TRUE(read.ok());
  std::map<std::string, std::string> componentOfFile;
  std::map<std::string, std::map<int, int>> codeLineOf;
  std::set<std::string> components;
  // Components are counted from 1. The name is kept even for a component without source, so that
  // parse below recognises it; only those with source get a line table.
  for (int c = 1; c <= read.ActiveProject()->Components().Count(); ++c) {
    const host::FileComponent& component = read.ActiveProject()->Components().Item(c);
    components.insert(component.Name());
    if (!component.Source()) continue;
    const std::string file = std::filesystem::path(component.FilePath()).filename().string();
    componentOfFile[file] = component.Name();
    std::string bytes = folder.Read(file);
    int fileLine = 0, codeLine = 0;
    size_t start = 0;
    while (start < bytes.size()) {
      const size_t end = bytes.find('\n', start);
      const std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (fileLine >= component.Source()->HeaderLineCount() && line.rfind("Attribute ", 0) != 0) {
        codeLineOf[component.Name()][fileLine] = ++codeLine;
      }
      ++fileLine;
      // A last line without a newline has been counted by now. A file that does end in a newline
      // leaves through the loop's condition, with no empty line added.
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // Turns a protocol location into a Use. The file is found by the last part of its URI, and at()
  // throws for a file outside the project or a line that is no code line. Character 0 becomes
  // column 1.
  auto useOf = [&](const json& location) -> Use {
    const std::string uri = location["uri"];
    const std::string file = uri.substr(uri.rfind('/') + 1);
    const std::string component = componentOfFile.at(file);
    const int line = location["range"]["start"]["line"];
    return {component, codeLineOf[component].at(line), location["range"]["start"]["character"].get<int>() + 1};
  };

  // The tree: mSample's node, its members, gCounter's references.
  const json& nodes = tree["nodes"];
  // Index 0 stands for "not found yet" in both.
  int module = 0, member = 0;
  std::set<std::string> memberNames;
  std::set<int> unreferencedLines;
  for (const json& node : nodes) {
    if (node["level"] == 1 && node["text"] == "mSample (Module)") module = node["index"];
    // The module's node has to come before its members, as this is a single pass. Without the test
    // for 0, nodes whose parent is 0 would be taken for members while the module is still unknown.
    if (node["level"] == 2 && node["parent"] == module && module != 0 && node["foreColor"] != 0x008080) {
      const std::string text = node["text"];
      // The name is the text before the first " (", or the whole text when there is none.
      memberNames.insert(text.substr(0, text.find(" (")));
      if (text.rfind("gCounter (", 0) == 0) member = node["index"];
    }
  }
  ASSERT_NE(member, 0);
  auto parse = [&](const std::string& text, const std::string& owner) -> Use {
    const size_t at = text.rfind("(L");
    std::string prefix = text.substr(0, at);
    while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
    std::string component = owner;
    // A prefix with a dot names its component before the dot, and a prefix that is itself a
    // component's name stands for that component. Any other prefix, or none, leaves the reference
    // with the owner.
    if (prefix.find('.') != std::string::npos) component = prefix.substr(0, prefix.find('.'));
    else if (components.count(prefix)) component = prefix;
    return {component, std::stoi(text.substr(at + 2, 4)), std::stoi(text.substr(text.find(" C", at) + 2))};
  };
  std::set<Use> expected;
  std::set<Use> duplicated;
  std::string currentOwner;
  for (const json& node : nodes) {
    // The owner holds for the nodes that follow, up to the next level 1 node, so this pass too
    // relies on the tree's order.
    if (node["level"] == 1) currentOwner = node["text"].get<std::string>().substr(0, node["text"].get<std::string>().find(" ("));
    if (node["level"] != 3) continue;
    const Use use = parse(node["text"], currentOwner);
    if (node["parent"] == member) expected.insert(use);
    // Collected from under every member, not just gCounter; these are the places where an
    // information diagnostic is expected in mSample.
    if (node["backColor"] == 0xE0E0FF && std::get<0>(use) == "mSample") duplicated.insert(use);
  }
  for (const json& node : nodes) {
    if (node["parent"] == module && node["backColor"] == 0xE0E0E0) {
      // Its declaration: the reference under it on the member's own line in mSample.
      for (const json& child : nodes) {
        if (child["parent"] == node["index"]) {
          const Use use = parse(child["text"], "mSample");
          if (std::get<0>(use) == "mSample") {
            // Only the first child in mSample counts, hence the break: later ones would add lines
            // that are not the declaration's.
            unreferencedLines.insert(std::get<1>(use));
            break;
          }
        }
      }
    }
  }
  std::set<std::string> inFiles;
  for (const Use& use : expected) inFiles.insert(std::get<0>(use));
  // Guards the sample itself: if gCounter were used in one component only, the comparison below
  // would not show that references cross files.
  ASSERT_GE(inFiles.size(), 2u);  // uses in other components too

  std::set<Use> references;
  for (const json& l : client["references"]) references.insert(useOf(l));
  // The sets must be equal, so a missing use fails as much as an extra one. The declaration
  // belongs to them too, since the definition is looked for in the same set below.
  EXPECT_EQ(references, expected);

  // Fatal, as element 0 is read next.
  ASSERT_EQ(client["definition"].size(), 1u);
  const Use definition = useOf(client["definition"][0]);
  EXPECT_THAT(expected, ::testing::Contains(definition));
  EXPECT_EQ(std::get<0>(definition), "mSample");
  // The declaration line.
  const std::string text = folder.Read("mSample.bas");
  const size_t declaration = text.find("Global gCounter As cCounter");
  ASSERT_NE(declaration, std::string::npos);
  const int fileLine = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(declaration), '\n'));
  EXPECT_EQ(std::get<1>(definition), codeLineOf["mSample"].at(fileLine));

  // Neovim shows symbols nested: the module, and in it the tree's members and the Type and
  // the Enum that the tree does not list.
  ASSERT_EQ(client["symbols"].size(), 1u);
  EXPECT_EQ(client["symbols"][0]["name"], "mSample");
  std::set<std::string> symbols;
  for (const json& s : client["symbols"][0]["children"]) symbols.insert(s["name"]);
  std::set<std::string> members = memberNames;
  members.insert({"CountMode", "TallyRecord"});
  EXPECT_EQ(symbols, members);

  std::set<int> hints;
  std::set<Use> infos;
  for (const json& d : client["diagnostics"]) {
    // Looked up before the severity is tested, so a diagnostic of whatever severity on a header or
    // Attribute line throws here.
    const int line = codeLineOf["mSample"].at(d["line"].get<int>());
    // In the protocol severity 4 is a hint and 3 is information. Hints are compared by line alone,
    // information by line and column.
    if (d["severity"] == 4) hints.insert(line);
    if (d["severity"] == 3) infos.emplace("mSample", line, d["character"].get<int>() + 1);
  }
  // The hints come from the binding: Sub Main is the start-up procedure, and a function
  // that only assigns its own result is used by nothing (the tree finds its name twice).
  auto codeLineAt = [&](const std::string& what) {
    // Takes the first occurrence, so the text passed in must not appear earlier in the file than
    // the declaration it is meant for.
    const size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return codeLineOf["mSample"].at(static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n')));
  };
  std::set<int> unused = unreferencedLines;
  // Erasing must remove exactly one line, which also checks that the tree did mark Sub Main as
  // unreferenced; otherwise the correction would be hiding nothing.
  EXPECT_EQ(unused.erase(codeLineAt("Sub Main()")), 1u);
  for (const char* f : {"Public Function Elapsed", "Public Static Function NextTicket", "Public Function Describe"}) unused.insert(codeLineAt(f));
  EXPECT_EQ(hints, unused);
  EXPECT_EQ(infos, duplicated);
  // Two empty sets would also be equal, so these last checks make sure that the comparisons above
  // had something to compare.
  EXPECT_FALSE(hints.empty());
  EXPECT_FALSE(infos.empty());
}

TEST(NeovimEndToEndTest, ReferencesOfALocalAndARenameAcrossModulesWithItsHandler) {
  TempFolder folder;
  folder.CopySample();
  const std::string root = FileKey(folder.Path().string());
  const std::string out = (folder.Path() / "nvim.json").string();
  const std::string symbols = (folder.Path() / "symbols.json").string();
  // The binder's own answer first, from the files as they are.
  const std::string xrefRun = Quoted(Program("PLIXO_XREF", "/xref/plixo-xref")) + " --symbols " +
                              Quoted(root + "/Sample.vbp") + " > " + Quoted(symbols);
  // Has to finish before Neovim starts: the rename rewrites cCounter.cls and fMain.frm on disk,
  // and the command would then read the new names.
  ASSERT_EQ(std::system(xrefRun.c_str()), 0) << xrefRun;
  const std::string script = std::string(PLIXO_SOURCE_DIR) + "/lsp/nvim_end_to_end.lua";
  const std::string run = "cd " + Quoted(root) + " && PLIXO_LSP=" + Quoted(Program("PLIXO_LSP", "/lsp/plixo-lsp")) +
                          " PLIXO_ROOT=" + Quoted(root) + " PLIXO_FILE=" + Quoted(root + "/mSample.bas") +
                          " PLIXO_WORD=gCounter PLIXO_LOCAL=ticket PLIXO_RENAME_FILE=" + Quoted(root + "/cCounter.cls") +
                          " PLIXO_RENAME_AT=" + Quoted("Public Event ") + " PLIXO_RENAME_WORD=Changed PLIXO_NEW_NAME=Updated" +
                          " PLIXO_OUT=" + Quoted(out) + " timeout 120 nvim --headless --clean -c " +
                          Quoted("luafile " + script) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0) << run;
  const json client = json::parse(folder.Read("nvim.json"));
  ASSERT_FALSE(client.contains("failure")) << client["failure"];

  // The local's references: its declaration and every reference the binder binds to it,
  // as (file line from 0, character from 0) of mSample.bas.
  const json bound = json::parse(folder.Read("symbols.json"));
  // -1 means "not found", because 0 is accepted as an index.
  int component = -1;
  for (const json& c : bound["components"]) {
    if (c["name"] == "mSample") component = c["index"];
  }
  ASSERT_GE(component, 0);
  std::set<std::pair<int, int>> expected;
  int id = -1;
  for (const json& d : bound["declarations"]) {
    if (d["name"] == "ticket" && d["component"] == component && d["kind"] == "variable") {
      // The sample must declare only one such variable in mSample. A second would replace id,
      // while the first one's position stayed in expected without its references.
      id = d["id"];
      expected.emplace(d["fileLine"].get<int>() - 1, d["column"].get<int>() - 1);
    }
  }
  ASSERT_GE(id, 0);
  for (const json& r : bound["references"]) {
    // A reference bound to nothing has no declaration key and reads as -1, which cannot match, as
    // id is at least 0 here.
    if (r.value("declaration", -1) == id) expected.emplace(r["fileLine"].get<int>() - 1, r["column"].get<int>() - 1);
  }
  // The declaration and at least two references, so that an answer of the declaration alone cannot
  // pass.
  EXPECT_GT(expected.size(), 2u);
  std::set<std::pair<int, int>> got;
  for (const json& l : client["localReferences"]) {
    // A local cannot be used outside its file, so each location must be in the file the client had
    // open.
    EXPECT_EQ(l["uri"], client["uri"]);
    got.emplace(l["range"]["start"]["line"], l["range"]["start"]["character"]);
  }
  EXPECT_EQ(got, expected);

  // The event renamed in its class, its RaiseEvent statements and the form's handler, as
  // the client wrote them.
  EXPECT_EQ(client["prepared"]["placeholder"], "Changed");
  EXPECT_EQ(client["renamed"], 2);
  const std::string counter = folder.Read("cCounter.cls");
  const std::string form = folder.Read("fMain.frm");
  // Both files are read from disk, so the edits must have been saved and not just made in the
  // editor's buffers.
  EXPECT_THAT(counter, ::testing::HasSubstr("Public Event Updated(ByVal NewValue As Long)"));
  EXPECT_THAT(counter, ::testing::Not(::testing::HasSubstr("Changed")));
  // Visual Basic ties a handler to its event by name, variable then underscore then event. Only
  // the part after the underscore may change; a handler left as mCounter_Changed would no longer
  // be called.
  EXPECT_THAT(form, ::testing::HasSubstr("Private Sub mCounter_Updated(ByVal NewValue As Long)"));
  EXPECT_THAT(form, ::testing::Not(::testing::HasSubstr("mCounter_Changed")));
  size_t raised = 0;
  // Each search starts one past the last match; starting at the match itself would find it again
  // for ever.
  for (size_t at = counter.find("RaiseEvent Updated(mValue)"); at != std::string::npos; at = counter.find("RaiseEvent Updated(mValue)", at + 1)) ++raised;
  EXPECT_EQ(raised, 2u);
}

// The kind of token the legend gives a declaration of the binder's JSON (a procedure of a
// class or form is a method, of a standard module a function).
std::string TokenTypeOf(const json& declaration, const json& components) {
  const std::string kind = declaration["kind"];
  // The null test comes first because a declaration may belong to no component. The component's
  // number is used as a position in the array, so the array must be in index order.
  const bool inModule = !declaration["component"].is_null() &&
                        components[declaration["component"].get<size_t>()]["type"] == "Module";
  if (kind == "project") return "namespace";
  if (kind == "component") return inModule ? "namespace" : "class";
  if (kind == "control" || kind == "variable" || kind == "constant") return "variable";
  if (kind == "parameter") return "parameter";
  if (kind == "sub" || kind == "function") return inModule ? "function" : "method";
  // Unlike a plain sub or function, these are functions in a class or form as well.
  if (kind == "declareSub" || kind == "declareFunction") return "function";
  if (kind == "propertyGet" || kind == "propertyLet" || kind == "propertySet" || kind == "typeField") return "property";
  if (kind == "event") return "event";
  if (kind == "type") return "struct";
  if (kind == "enum") return "enum";
  if (kind == "enumMember") return "enumMember";
  return "";  // a label: no token
}

TEST(NeovimEndToEndTest, CompletionOnAUdtVariableAndSemanticTokensAgreeWithTheBinder) {
  TempFolder folder;
  folder.CopySample();
  const std::string root = FileKey(folder.Path().string());
  const std::string out = (folder.Path() / "nvim.json").string();
  const std::string symbols = (folder.Path() / "symbols.json").string();
  const std::string xrefRun = Quoted(Program("PLIXO_XREF", "/xref/plixo-xref")) + " --symbols " +
                              Quoted(root + "/Sample.vbp") + " > " + Quoted(symbols);
  ASSERT_EQ(std::system(xrefRun.c_str()), 0) << xrefRun;
  const std::string script = std::string(PLIXO_SOURCE_DIR) + "/lsp/nvim_end_to_end.lua";
  const std::string run = "cd " + Quoted(root) + " && PLIXO_LSP=" + Quoted(Program("PLIXO_LSP", "/lsp/plixo-lsp")) +
                          " PLIXO_ROOT=" + Quoted(root) + " PLIXO_FILE=" + Quoted(root + "/mSample.bas") +
                          " PLIXO_WORD=gCounter PLIXO_TOKENS=1 PLIXO_COMPLETE_AFTER=" + Quoted("Dim record As TallyRecord") +
                          " PLIXO_COMPLETE_TEXT=" + Quoted("    record.") + " PLIXO_OUT=" + Quoted(out) +
                          " timeout 120 nvim --headless --clean -c " + Quoted("luafile " + script) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0) << run;
  const json client = json::parse(folder.Read("nvim.json"));
  ASSERT_FALSE(client.contains("failure")) << client["failure"];
  const json bound = json::parse(folder.Read("symbols.json"));
  int component = -1;
  for (const json& c : bound["components"]) {
    if (c["name"] == "mSample") component = c["index"];
  }
  ASSERT_GE(component, 0);

  // Completion after "record.": the fields of its Type, as the binder declares them.
  int type = -1;
  for (const json& d : bound["declarations"]) {
    if (d["component"] == component && d["kind"] == "type" && d["name"] == "TallyRecord") type = d["id"];
  }
  ASSERT_GE(type, 0);
  std::set<std::string> fields;
  for (const json& d : bound["declarations"]) {
    // A declaration without a parent reads as -1 and cannot match, since type is at least 0 here.
    if (d.value("parent", -1) == type && d["kind"] == "typeField") fields.insert(d["name"]);
  }
  EXPECT_EQ(fields.size(), 2u);
  std::set<std::string> labels;
  for (const json& item : client["completion"]) labels.insert(item["label"]);
  // Equality also rules out extra labels: no keywords or names from outside the Type may be
  // offered after the dot.
  EXPECT_EQ(labels, fields);

  // Semantic tokens of mSample: one at every declaration (with the modifier declaration)
  // and every bound reference of the module, typed by what it binds to; none for labels.
  std::map<int, json> byId;
  // Holds the declarations of all components, because a reference in mSample may bind to one in
  // another.
  for (const json& d : bound["declarations"]) byId[d["id"]] = d;
  std::map<std::pair<int, int>, std::pair<std::string, bool>> expected;  // (line, char) -> (type, declaration)
  for (const json& d : bound["declarations"]) {
    // A declaration whose fileLine is 0 or less has no place in the file, so no token can stand
    // for it.
    if (d["component"] != component || d["fileLine"].get<int>() <= 0) continue;
    const std::string t = TokenTypeOf(d, bound["components"]);
    if (!t.empty()) expected[{d["fileLine"].get<int>() - 1, d["column"].get<int>() - 1}] = {t, true};
  }
  for (const json& r : bound["references"]) {
    if (r["component"] != component || !r.contains("declaration")) continue;
    const std::string t = TokenTypeOf(byId.at(r["declaration"]), bound["components"]);
    // emplace leaves an existing entry alone. Where a reference has the position of a declaration,
    // the declaration's entry with its true flag stays, so declarations must be entered first.
    expected.emplace(std::make_pair(r["fileLine"].get<int>() - 1, r["column"].get<int>() - 1), std::make_pair(t, false));
  }
  // References to labels were entered with an empty type and go here. erase returns the next
  // entry, as an erased iterator must not be advanced.
  for (auto it = expected.begin(); it != expected.end();) it = it->second.first.empty() ? expected.erase(it) : std::next(it);
  std::map<std::pair<int, int>, std::pair<std::string, bool>> got;
  for (const json& token : client["tokens"]) {
    bool declaration = false;
    // True if the modifier is anywhere in the token's list, whatever others stand beside it.
    for (const json& m : token["modifiers"]) declaration = declaration || m == "declaration";
    got[{token["line"].get<int>(), token["character"].get<int>()}] = {token["type"], declaration};
  }
  EXPECT_GT(expected.size(), 50u);
  EXPECT_EQ(got, expected);
}

// The configuration the README gives for Neovim, run as a user would: three files of one
// project opened from another folder share one server, whose workspace is the project's.
TEST(NeovimEndToEndTest, TheReadmesConfigurationStartsOneServerPerWorkspace) {
  const std::string configuration = ReadmeBlock("Neovim (0.7 and later", "```lua");
  // ReadmeBlock returns an empty string when the heading or the fence is missing; an empty
  // configuration would start no server and fail less clearly.
  ASSERT_FALSE(configuration.empty()) << "the README has no such configuration";

  TempFolder folder;
  folder.CopySample();
  folder.Write("config/init.lua", configuration);
  // plixo-lsp found on the PATH, as the configuration names it.
  ServerOnPath(folder, Program("PLIXO_LSP", "/lsp/plixo-lsp"));
  const std::string root = FileKey(folder.Path().string());
  const std::string out = root + "/clients.txt";
  // Writes the number of clients, then each one's root folder and count of attached buffers. The
  // Lua text uses single quotes, so it goes into the command between double quotes and not through
  // Quoted.
  const std::string report =
      "lua local c = vim.lsp.get_active_clients(); local f = io.open('" + out + "', 'w'); "
      "f:write(#c); for _, x in ipairs(c) do f:write(' ', x.config.root_dir, ' ', "
      "vim.tbl_count(x.attached_buffers)) end; f:close()";
  // Neovim starts in bin, so a workspace taken from the current folder would be bin and not the
  // project's. bin comes first on the PATH so that its plixo-lsp is the one found, and the old
  // PATH stays for timeout and nvim. The commands run in order: configuration, three files, a
  // second for the server to start and attach, then the report.
  const std::string run = "cd " + Quoted(root + "/bin") + " && PATH=" + Quoted(root + "/bin") + ":\"$PATH\"" +
                          " timeout 120 nvim --headless --clean -c " + Quoted("luafile " + root + "/config/init.lua") +
                          " -c " + Quoted("edit " + root + "/mSample.bas") + " -c " +
                          Quoted("edit " + root + "/cCounter.cls") + " -c " + Quoted("edit " + root + "/fMain.frm") +
                          " -c 'sleep 1' -c \"" + report + "\" -c 'qa!' >/dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0) << run;
  // One client, the project's folder, three buffers. A server for each file would make the first
  // number 3.
  EXPECT_EQ(folder.Read("clients.txt"), "1 " + root + " 3");
}

}  // namespace
}  // namespace lsp

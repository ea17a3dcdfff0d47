// Document symbols through the protocol: nested under the component for a client that
// shows a hierarchy, the old list of members for one that does not.

#include "lsp/document_symbols.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/lsp_test_util.h"

namespace lsp {
namespace {

// Handed to Initialize as the client's capabilities; a driver started without it gets the flat
// list, as the last test shows.
const json kHierarchical = {{"textDocument", {{"documentSymbol", {{"hierarchicalDocumentSymbolSupport", true}}}}}};

/// Each symbol as "depth name kind [detail]", depth first, in the answer's order.
void Outline(const json& symbols, int depth, std::vector<std::string>& out) {
  // Besides writing the lines, this checks each child against its parent, so every call also tests
  // the ranges. Starts are compared by line and character, ends by line only.
  for (const json& s : symbols) {
    // Two spaces for each level, then the name and the kind as a number: a field of a Type at
    // depth 2 gives `    X 8 [As Long]`.
    std::string line = std::string(static_cast<size_t>(depth) * 2, ' ') + s["name"].get<std::string>() + " " +
                       std::to_string(s["kind"].get<int>());
    if (s.contains("detail")) line += " [" + s["detail"].get<std::string>() + "]";
    out.push_back(line);
    // A child's ranges lie in its parent's.
    for (const json& child : s.value("children", json::array())) {
      EXPECT_LE(std::make_pair(s["range"]["start"]["line"].get<int>(), s["range"]["start"]["character"].get<int>()),
                std::make_pair(child["range"]["start"]["line"].get<int>(), child["range"]["start"]["character"].get<int>()))
          << child.dump();
      EXPECT_GE(s["range"]["end"]["line"].get<int>(), child["range"]["end"]["line"].get<int>()) << child.dump();
    }
    Outline(s.value("children", json::array()), depth + 1, out);
  }
}

// Writes a small project anew for each test; the tests start their own drivers, because they
// differ in the capabilities they announce.
class DocumentSymbolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("P.vbp", "Type=Exe\r\nForm=fMain.frm\r\nModule=mShapes; mShapes.bas\r\nName=\"P\"\r\n");
    // The two optMode blocks share a name and differ in Index, which makes them a control array
    // inside a frame; the menu item inside a menu gives a second kind of nesting. Neither optMode
    // nor mnuFileExit may appear directly under the form.
    folder_.Write("fMain.frm",
                  "VERSION 5.00\r\nBegin VB.Form fMain\r\n"
                  "   Begin VB.Frame fraMode\r\n"
                  "      Begin VB.OptionButton optMode\r\n         Index = 0\r\n      End\r\n"
                  "      Begin VB.OptionButton optMode\r\n         Index = 1\r\n      End\r\n"
                  "   End\r\n"
                  "   Begin VB.Menu mnuFile\r\n      Begin VB.Menu mnuFileExit\r\n      End\r\n   End\r\n"
                  "End\r\nAttribute VB_Name = \"fMain\"\r\nAttribute VB_GlobalNameSpace = False\r\n"
                  "Attribute VB_Creatable = False\r\nAttribute VB_PredeclaredId = True\r\nAttribute VB_Exposed = False\r\n"
                  "Private Sub optMode_Click(Index As Integer)\r\n    Dim k As Long\r\n    k = Index\r\nEnd Sub\r\n");
    folder_.Write("mShapes.bas",
                  "Attribute VB_Name = \"mShapes\"\r\nPublic Type tPoint\r\n    X As Long\r\n    Y As Long\r\nEnd Type\r\n"
                  "Public Enum eSide\r\n    esLeft = 1\r\n    esRight\r\nEnd Enum\r\n"
                  "Public Function Width(p As tPoint) As Long\r\n    Const Pad = 2\r\n    Width = p.X + Pad\r\nEnd Function\r\n");
  }
  // Returns the raw answer, an array in both modes: one component symbol for a client with the
  // hierarchy, the members themselves for one without.
  json Symbols(Driver& driver, const std::string& file) {
    return driver.Result("textDocument/documentSymbol", {{"textDocument", Driver::Doc(folder_.UriOf(file))}});
  }
  TempFolder folder_;
};

// Compares whole outlines, so the order counts as well as the nesting.
TEST_F(DocumentSymbolsTest, TheComponentHoldsItsControlsMembersTypesAndEnums) {
  Driver driver;
  driver.Initialize(folder_.Uri(), json::object(), kHierarchical);
  driver.WaitIdle();
  std::vector<std::string> form, module;
  Outline(Symbols(driver, "fMain.frm"), 0, form);
  Outline(Symbols(driver, "mShapes.bas"), 0, module);
  // The controls come before optMode_Click because their Begin lines stand above the code. optMode
  // is listed once, although the file has two blocks of that name.
  EXPECT_EQ(form, (std::vector<std::string>{"fMain 5 [Form]",
                                            "  fraMode 19 [VB.Frame]",
                                            "    optMode 19 [VB.OptionButton (control array)]",
                                            "  mnuFile 19 [VB.Menu]",
                                            "    mnuFileExit 19 [VB.Menu]",
                                            "  optMode_Click 12 [optMode_Click (Private)]",
                                            "    Index 13 [parameter As Integer]",
                                            "    k 13 [As Long]"}));
  // tPoint, eSide and the Enum members have no detail, since a detail is added only for a
  // declaration with a type. Width, its parameter and its constant come from the members handed
  // in, and take their place after eSide by line.
  EXPECT_EQ(module, (std::vector<std::string>{"mShapes 2 [Module]",
                                              "  tPoint 23",
                                              "    X 8 [As Long]",
                                              "    Y 8 [As Long]",
                                              "  eSide 10",
                                              "    esLeft 22",
                                              "    esRight 22",
                                              "  Width 12 [Width (Public)]",
                                              "    p 13 [parameter As tPoint]",
                                              "    Pad 14"}));
  // The component's range is the whole file, its name where VB_Name gives it; a Type's range
  // its block.
  const json root = Symbols(driver, "mShapes.bas")[0];
  EXPECT_EQ(root["range"]["start"], (json{{"line", 0}, {"character", 0}}));
  EXPECT_EQ(root["range"]["end"]["line"], 12);  // End Function
  // `Attribute VB_Name = "` is 21 characters long, so the name starts at character 21.
  EXPECT_EQ(root["selectionRange"]["start"], (json{{"line", 0}, {"character", 21}}));
  EXPECT_EQ(root["children"][0]["range"]["start"], (json{{"line", 1}, {"character", 0}}));
  EXPECT_EQ(root["children"][0]["range"]["end"]["line"], 4);
  // The selection is the name alone, after the 12 characters of `Public Type `, while the range
  // above starts at character 0.
  EXPECT_EQ(root["children"][0]["selectionRange"]["start"], (json{{"line", 1}, {"character", 12}}));
}

// Neither the component nor tPoint and eSide appear here, as they are added only for the
// hierarchy. The parameter and the constant are still nested under Width, because the members
// bring their own children.
TEST_F(DocumentSymbolsTest, AClientWithoutAHierarchyGetsTheMembersAsBefore) {
  Driver driver;
  driver.Initialize(folder_.Uri());
  driver.WaitIdle();
  std::vector<std::string> module;
  Outline(Symbols(driver, "mShapes.bas"), 0, module);
  EXPECT_EQ(module, (std::vector<std::string>{"Width 12 [Width (Public)]", "  p 13 [parameter As tPoint]", "  Pad 14"}));
}

}  // namespace
}  // namespace lsp

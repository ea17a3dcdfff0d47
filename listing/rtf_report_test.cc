#include "listing/rtf_report.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/color_key.h"
#include "platform/portable_test_util.h"

namespace plixo {

void PrintTo(const RtfDocument::Run& run, std::ostream* stream) {
  std::ostream& out = *stream;
  std::string shown;
  for (char c : run.text) shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
  char color[16];
  std::snprintf(color, sizeof color, "%06X", run.color);
  out << "{\"" << shown << "\"" << (run.bold ? " b" : "") << (run.italic ? " i" : "")
             << (run.underline ? " u" : "") << " " << color << "}";
}

namespace {

/// Sets `category` to `name`, one of the locales that the build makes for the tests (CTest
/// hands them its folder as LOCPATH): false where the C library has no such locale
/// (Windows' names differ), a failure where the build's folder should hold it.
bool SetTestLocale(int category, const char* name) {
  if (std::setlocale(category, name) != nullptr) return true;
#ifndef _WIN32
  if (const char* made = std::getenv("LOCPATH")) ADD_FAILURE() << "no " << name << " locale in " << made;
#endif
  return false;
}

using TextRun = RtfDocument::Run;

std::vector<TextRun> RunsOf(const RtfDocument& document) { return document.Runs(); }

/// root, two components; the first with a component reference and a grey member that has
/// one reference.
void BuildTree(ReferenceTree& tree) {
  tree.Add("", "X0Root", "P (Project)");
  tree.Mutable(1).sorted = true;
  NodeIndex a = tree.Add("X0Root", "X1.000001", "A (Module)");
  tree.Mutable(a).foreColor = kRed;
  tree.Mutable(a).sorted = true;
  NodeIndex ref = tree.Add("X1.000001", "X2.000001", "B (L0001 C0005)");
  tree.Mutable(ref).foreColor = ClassColor(6);
  NodeIndex foo = tree.Add("X1.000001", "X2.000002", "Foo (Public)");
  tree.Mutable(foo).foreColor = ClassColor(1);
  tree.Mutable(foo).backColor = kLightGrey;
  tree.Mutable(foo).sorted = true;
  NodeIndex use = tree.Add("X2.000002", "X3.000001", "(L0003 C0012)");
  tree.Mutable(use).foreColor = ClassColor(6);
  NodeIndex b = tree.Add("X0Root", "X1.000002", "B (Class)");
  tree.Mutable(b).foreColor = kRed;
}

const std::string kCreated = std::string("\r\nCreated by Zarno's Cross Reference Version 1.1.6\r\n") +
                             kVersion.legalCopyright;

TEST(ComposeReportTest, TheRunsInOrder) {
  ReferenceTree tree;
  BuildTree(tree);
  ReportInput input;
  input.tree = &tree;
  input.colorkeyLabels[1] = "Sub or Function";
  input.colorkeyLabels[6] = "Reference";
  input.hasComponents = true;
  input.hasMarkedNodes = true;
  input.dateTime = "12/22/26 03:19:59";
  RtfDocument document;
  std::vector<float> progress;
  ComposeReport(document, input, [&](float value) { progress.push_back(value); });
  EXPECT_EQ(RunsOf(document),
            (std::vector<TextRun>{
                {"Cross Reference Listing for P (Project)", true, false, true, kBlack},
                {"     12/22/26 03:19:59\r\n", false, false, false, kBlack},
                {"\r\nColor Key", true, false, false, kBlack},
                {"\tComponent\r\n", false, false, false, kRed},
                {"\t\tSub or Function\r\n", false, false, false, 0x800000},
                {"\t\tReference\r\n", false, false, false, 0x008080},
                {"\t\tItalic = Unreferenced or Duplicated\r\n", false, true, false, kGrey},
                {"\r\n\tA (Module)\r\n", true, false, false, kRed},
                {"\t\tB (L1 C5)\r\n", false, false, false, 0x008080},
                {"\t\tFoo (Public)\r\n", false, true, false, 0x800000},
                {"\t\t\t(L3 C12)\r\n", false, false, false, 0x008080},
                {"\r\n\tB (Class)\r\n", true, false, false, kRed},
                {"\r\nEnd of Cross Reference Listing for P ", true, false, false, kBlack},
                {kCreated, false, false, false, kBlack},
            }));
  EXPECT_EQ(progress, (std::vector<float>{static_cast<float>(100.0 / 6), static_cast<float>(200.0 / 6),
                                          50.0f, static_cast<float>(400.0 / 6),
                                          static_cast<float>(500.0 / 6)}));
}

TEST(ComposeReportTest, UnreferencedAndDuplicatedNodesAreItalic) {
  // A node's back colour marks it: light grey unreferenced, light red duplicated.
  const std::pair<Color, bool> cases[] = {{kWhite, false}, {kLightGrey, true}, {kLightRed, true}};
  for (const auto& [back, italic] : cases) {
    ReferenceTree tree;
    tree.Add("", "X0Root", "P (Project)");
    tree.Add("X0Root", "X1.000001", "A (Module)");
    const NodeIndex member = tree.Add("X1.000001", "X2.000001", "Foo (Public)");
    tree.Mutable(member).foreColor = ClassColor(1);
    tree.Mutable(member).backColor = back;
    const NodeIndex use = tree.Add("X2.000001", "X3.000001", "Foo (L0003 C0012)");
    tree.Mutable(use).foreColor = ClassColor(6);
    tree.Mutable(use).backColor = back;
    ReportInput input;
    input.tree = &tree;
    input.hasComponents = true;
    input.hasMarkedNodes = back != kWhite;
    RtfDocument document;
    ComposeReport(document, input);
    const std::vector<TextRun> runs = RunsOf(document);
    const auto run = [&](const std::string& text) {
      for (const TextRun& r : runs) {
        if (r.text == text) return r;
      }
      ADD_FAILURE() << "no run " << text;
      return TextRun{};
    };
    EXPECT_EQ(run("\t\tFoo (Public)\r\n"), (TextRun{"\t\tFoo (Public)\r\n", false, italic, false, 0x800000}))
        << std::hex << back;
    EXPECT_EQ(run("\t\t\tFoo (L3 C12)\r\n"),
              (TextRun{"\t\t\tFoo (L3 C12)\r\n", false, italic, false, 0x008080}))
        << std::hex << back;
  }
}

TEST(ComposeReportTest, WithoutComponentsTheColourStaysTheRootsAndNothingIsItalic) {
  ReferenceTree tree;
  tree.Add("", "X0Root", "Empty (Project)");
  tree.Mutable(1).foreColor = 0x123456;
  ReportInput input;
  input.tree = &tree;
  input.dateTime = "now";
  RtfDocument document;
  ComposeReport(document, input);
  EXPECT_EQ(RunsOf(document),
            (std::vector<TextRun>{
                {"Cross Reference Listing for Empty (Project)", true, false, true, 0x123456},
                {"     now\r\n\r\n", false, false, false, 0x123456},
                {"\r\nEnd of Cross Reference Listing for Empty ", true, false, false, kBlack},
                {kCreated, false, false, false, kBlack},
            }));
}

TEST(ComposeReportTest, AColourKeyWithoutLabelsStandsAlone) {
  ReferenceTree tree;
  tree.Add("", "X0Root", "P (Project)");
  tree.Add("X0Root", "X1.000001", "A (Module)");
  ReportInput input;
  input.tree = &tree;
  input.hasComponents = true;
  RtfDocument document;
  ComposeReport(document, input);
  const std::vector<TextRun> runs = RunsOf(document);
  ASSERT_GE(runs.size(), 5u);
  EXPECT_EQ(runs[3], (TextRun{"\tComponent\r\n", false, false, false, kRed}));
  // The component line and the "End of" line share their styles: one run.
  EXPECT_EQ(runs[4], (TextRun{"\r\n\tA (Module)\r\n\r\nEnd of Cross Reference Listing for P ", true,
                              false, false, kBlack}));
}

TEST(RtfDocumentTest, EscapesEverythingANameCouldHold) {
  RtfDocument document;
  document.Append("a{\\b}c\\par\tx\r\ny \xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80 \xFF z");
  const std::string rtf = document.ToRtf();
  EXPECT_NE(rtf.find("a\\{\\\\b\\}c\\\\par\\tab x\\par\r\ny \\u233\\'e9 \\u8364\\'80 \\u20013? "
                     "\\u-10179?\\u-8704? \\u-3? z"),
            std::string::npos)
      << rtf;
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u);
  EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}"), std::string::npos);
  EXPECT_NE(rtf.find("\\fs18 "), std::string::npos);
  // Every group that opens closes: no brace of the text is left bare.
  int depth = 0;
  for (size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') {
      ++i;
      continue;
    }
    if (rtf[i] == '{') ++depth;
    if (rtf[i] == '}') {
      ASSERT_GT(depth--, 0);
    }
  }
  EXPECT_EQ(depth, 0);
}

TEST(RtfDocumentTest, TheFontTableHoldsTheComposingFont) {
  RtfDocument document;
  document.SetFont("Courier; New{x}", 10.5);
  document.Append("t");
  const std::string rtf = document.ToRtf();
  EXPECT_NE(rtf.find("{\\f0\\fnil\\fcharset0 Courier New\\{x\\};}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\fs21 "), std::string::npos);
}

// ---- files ----

class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("plixo-rtf-" + std::to_string(platform::portable::ProcessId()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir;
};

TEST_F(ReportFileTest, SaveReplacesTheFileAndLeavesNothingElse) {
  const std::filesystem::path path = dir / "report.rtf";
  { std::ofstream(path) << "old"; }
  RtfDocument document;
  document.Append("new");
  EXPECT_EQ(document.SaveFile(path.string()), "");
  EXPECT_EQ(Read(path), document.ToRtf());
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(ReportFileTest, AFailedSaveNamesTheFileAndWritesNothing) {
  RtfDocument document;
  document.Append("x");
  const std::string missing = (dir / "no-such-folder" / "r.rtf").string();
  const std::string message = document.SaveFile(missing);
  EXPECT_NE(message.find(missing), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(missing));

  std::filesystem::create_directories(dir / "taken.rtf");
  std::filesystem::create_directories(dir / "taken.rtf" / "inside");
  const std::string folder = (dir / "taken.rtf").string();
  EXPECT_NE(document.SaveFile(folder), "");
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);  // only the folder; no temporary file left behind
}

TEST_F(ReportFileTest, ThroughALinkOnlyARegularFileThatMayBeWrittenIsReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX: symbolic links and named pipes (Windows: ReadOnlyFilesAreRefused)";
#else
  RtfDocument document;
  document.Append("new");
  const std::filesystem::path target = dir / "kept.rtf";
  { std::ofstream(target) << "old"; }
  std::filesystem::create_symlink(target, dir / "link.rtf");
  EXPECT_EQ(document.SaveFile((dir / "link.rtf").string()), "");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.rtf"));
  EXPECT_EQ(Read(target), document.ToRtf());

  const std::filesystem::path fifo = dir / "pipe.rtf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(document.SaveFile(fifo.string()),
            "Cannot write the report \"" + fifo.string() + "\": it is a named pipe (FIFO), not a file; it is left as it is");
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));

  const std::filesystem::path locked = dir / "locked.rtf";
  { std::ofstream(locked) << "checked in"; }
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  EXPECT_EQ(document.SaveFile(locked.string()),
            "Cannot write the report \"" + locked.string() + "\": the file is read-only (no write permission); it is left as it is");
  EXPECT_EQ(Read(locked), "checked in");
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 4u);
#endif
}

TEST_F(ReportFileTest, ReadOnlyFilesAndDevicesAreRefused) {
  RtfDocument document;
  document.Append("new");
  const std::filesystem::path locked = dir / "locked.rtf";
  { std::ofstream(locked) << "checked in"; }
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
  EXPECT_EQ(document.SaveFile(locked.string()),
            "Cannot write the report \"" + locked.string() + "\": the file is read-only (no write permission); it is left as it is");
  EXPECT_EQ(Read(locked), "checked in");
  std::filesystem::permissions(locked, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
#ifdef _WIN32
  // A device name stands for the device in every folder.
  const std::string device = (dir / "NUL.rtf").string();
  EXPECT_EQ(document.SaveFile(device),
            "Cannot write the report \"" + device + "\": it is a device, not a file; it is left as it is");
#endif
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);
}

/// The text of unrtf's HTML with, per character, the styles in force.
struct Styled {
  std::string text;
  struct Style {
    bool bold, italic, underline;
    std::string color;
  };
  std::vector<Style> styles;

  /// The style of every character of the first occurrence of `phrase`; fails if mixed.
  ::testing::AssertionResult Has(const std::string& phrase, bool bold, bool italic, bool underline,
                                 const std::string& color) const {
    const size_t at = text.find(phrase);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "no \"" << phrase << "\" in\n" << text;
    for (size_t i = at; i < at + phrase.size(); ++i) {
      const Style& s = styles[i];
      if (text[i] == ' ' || text[i] == '\t' || text[i] == '\n') continue;
      if (s.bold != bold || s.italic != italic || s.underline != underline || s.color != color) {
        return ::testing::AssertionFailure()
               << "\"" << phrase << "\" at '" << text[i] << "': b" << s.bold << " i" << s.italic
               << " u" << s.underline << " " << s.color;
      }
    }
    return ::testing::AssertionSuccess();
  }
};

Styled ParseUnrtfHtml(const std::string& html) {
  Styled out;
  int bold = 0, italic = 0, underline = 0;
  std::vector<std::string> colors{"#000000"};
  std::vector<bool> fontPushed;
  const size_t body = html.find("<body>");
  for (size_t i = body == std::string::npos ? 0 : body + 6; i < html.size();) {
    auto add = [&](char c) {
      out.text += c;
      out.styles.push_back({bold > 0, italic > 0, underline > 0, colors.back()});
    };
    if (html.compare(i, 6, "&nbsp;") == 0) {
      // unrtf writes a tab as blanks up to the next tab stop and a line break.
      int blanks = 0;
      while (html.compare(i, 6, "&nbsp;") == 0) {
        ++blanks;
        i += 6;
      }
      if (i < html.size() && html[i] == '\n') {
        add('\t');
        ++i;
      } else {
        while (blanks-- > 0) add(' ');
      }
      continue;
    }
    if (html[i] == '<') {
      const size_t end = html.find('>', i);
      const std::string tag = html.substr(i + 1, end - i - 1);
      i = end + 1;
      if (tag == "b") ++bold;
      if (tag == "/b") --bold;
      if (tag == "i") ++italic;
      if (tag == "/i") --italic;
      if (tag == "u") ++underline;
      if (tag == "/u") --underline;
      if (tag == "br") add('\n');
      if (tag.rfind("font", 0) == 0) {
        const size_t c = tag.find("color=\"");
        fontPushed.push_back(c != std::string::npos);
        if (c != std::string::npos) colors.push_back(tag.substr(c + 7, 7));
      }
      if (tag == "/font" && !fontPushed.empty()) {
        if (fontPushed.back()) colors.pop_back();
        fontPushed.pop_back();
      }
      continue;
    }
    if (html[i] == '&') {
      const size_t end = html.find(';', i);
      const std::string entity = html.substr(i, end - i + 1);
      i = end + 1;
      if (entity == "&amp;") {
        add('&');
      } else if (entity == "&lt;") {
        add('<');
      } else if (entity == "&gt;") {
        add('>');
      } else if (entity == "&quot;") {
        add('"');
      } else if (entity == "&eacute;") {
        add('\xC3');
        add('\xA9');
      } else {
        add('?');
      }
      continue;
    }
    if (html[i] != '\n') add(html[i]);
    ++i;
  }
  return out;
}

TEST_F(ReportFileTest, AnIndependentReaderSeesTextsStylesColoursTabsAndParagraphs) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX: the independent reader is the Linux program unrtf";
#endif
  if (std::system("command -v unrtf >/dev/null 2>&1") != 0) GTEST_SKIP() << "unrtf is missing";
  ReferenceTree tree;
  BuildTree(tree);
  tree.SetText(1, "P{\\b} & <caf\xC3\xA9> (Project)");
  ReportInput input;
  input.tree = &tree;
  input.colorkeyLabels[1] = "Sub or Function";
  input.colorkeyLabels[6] = "Reference";
  input.hasComponents = true;
  input.hasMarkedNodes = true;
  input.dateTime = "12/22/26 03:19:59";
  RtfDocument document;
  ComposeReport(document, input);
  const std::filesystem::path path = dir / "report.rtf";
  ASSERT_EQ(document.SaveFile(path.string()), "");

  const std::filesystem::path html = dir / "report.html";
  const std::string command = "unrtf --html '" + path.string() + "' > '" + html.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Styled styled = ParseUnrtfHtml(Read(html));

  EXPECT_TRUE(styled.Has("Cross Reference Listing for P{\\b} & <caf\xC3\xA9> (Project)", true, false, true, "#000000"));
  EXPECT_TRUE(styled.Has("12/22/26 03:19:59", false, false, false, "#000000"));
  EXPECT_TRUE(styled.Has("Color Key", true, false, false, "#000000"));
  EXPECT_TRUE(styled.Has("\tComponent\n", false, false, false, "#ff0000"));
  EXPECT_TRUE(styled.Has("\t\tSub or Function\n", false, false, false, "#000080"));
  EXPECT_TRUE(styled.Has("\t\tReference\n", false, false, false, "#808000"));
  EXPECT_TRUE(styled.Has("\t\tItalic = Unreferenced or Duplicated\n", false, true, false, "#808080"));
  EXPECT_TRUE(styled.Has("\n\n\tA (Module)\n", true, false, false, "#ff0000"));
  EXPECT_TRUE(styled.Has("\t\tB (L1 C5)\n", false, false, false, "#808000"));
  EXPECT_TRUE(styled.Has("\t\tFoo (Public)\n", false, true, false, "#000080"));
  EXPECT_TRUE(styled.Has("\t\t\t(L3 C12)\n", false, false, false, "#808000"));
  EXPECT_TRUE(styled.Has("\n\n\tB (Class)\n", true, false, false, "#ff0000"));
  EXPECT_TRUE(styled.Has("\nEnd of Cross Reference Listing for P{\\b} ", true, false, false, "#000000"));
  EXPECT_TRUE(styled.Has("Created by Zarno's Cross Reference Version 1.1.6\n", false, false, false, "#000000"));
  const std::string copyright = kVersion.legalCopyright;
  EXPECT_TRUE(styled.Has(copyright, false, false, false, "#000000"));
  EXPECT_EQ(styled.text.find(copyright) + copyright.size(), styled.text.size()) << styled.text;
}

// ---- the size message ----

/// A report of many nodes whose texts hold what escaping could split: CR LF pairs, a
/// lone CR, characters beyond ASCII (two, three and four bytes), a broken UTF-8 sequence,
/// braces and backslashes; long enough that the written text goes out in many pieces.
void BuildAwkwardTree(ReferenceTree& tree, int components) {
  tree.Add("", "X0Root", "P\xC3\xA9 (Project)");
  tree.Mutable(1).sorted = true;
  const char* texts[] = {"a\r\nb", "c\rd", "\xE2\x82\xAC{x}\\y", "\xF0\x9F\x98\x80 z", "\xC3(", "plain (L0001 C0002)"};
  int key = 0;
  for (int c = 0; c < components; ++c) {
    const std::string componentKey = "X1." + std::to_string(++key);
    const NodeIndex component = tree.Add("X0Root", componentKey, "M" + std::to_string(c) + " (Module)");
    tree.Mutable(component).foreColor = kRed;
    tree.Mutable(component).sorted = true;
    // The first of many components: one run of nodes in the same style, of many pieces.
    const bool oneRun = c == 0 && components > 100;
    for (int m = 0; m < (oneRun ? 8000 : 40); ++m) {
      const NodeIndex node = tree.Add(componentKey, "X2." + std::to_string(++key), texts[(c + m) % 6]);
      tree.Mutable(node).foreColor = oneRun ? ClassColor(6) : ClassColor(1 + (m % 6));
      if (!oneRun && m % 5 == 0) tree.Mutable(node).backColor = kLightRed;
    }
  }
}

TEST_F(ReportFileTest, WrittenAsItGoesTheReportIsTheComposedDocumentByteForByte) {
  struct Case {
    int components;
    bool hasComponents;
    bool hasMarkedNodes;
  };
  for (const Case& c : {Case{0, false, false}, Case{1, true, false}, Case{3, true, true}, Case{600, true, true}}) {
    ReferenceTree tree;
    BuildAwkwardTree(tree, c.components);
    ReportInput input;
    input.tree = &tree;
    for (int i = 1; i <= 6; ++i) input.colorkeyLabels[static_cast<size_t>(i)] = i % 2 ? "Label\xC3\xA4 " + std::to_string(i) : "";
    input.hasComponents = c.hasComponents;
    input.hasMarkedNodes = c.hasMarkedNodes;
    input.dateTime = "01/02/27 10:00:00";
    RtfDocument document;
    ComposeReport(document, input);
    const std::filesystem::path path = dir / "streamed.rtf";
    EXPECT_EQ(SaveReport(path.string(), input), "");
    const std::string written = Read(path);
    EXPECT_EQ(written, document.ToRtf()) << c.components << " components";
    if (c.components == 600) {
      EXPECT_GT(written.size(), 4u << 16);  // many pieces
    }
  }
}

TEST_F(ReportFileTest, AReportThatCannotBeWrittenNamesTheFileAndLeavesNothing) {
  ReferenceTree tree;
  BuildAwkwardTree(tree, 2);
  ReportInput input;
  input.tree = &tree;
  const std::string missing = (dir / "no-such-folder" / "r.rtf").string();
  RtfDocument document;
  ComposeReport(document, input);
  EXPECT_EQ(SaveReport(missing, input), document.SaveFile(missing));
  EXPECT_NE(SaveReport(missing, input).find(missing), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(missing));
  std::filesystem::create_directories(dir / "taken.rtf" / "inside");
  EXPECT_NE(SaveReport((dir / "taken.rtf").string(), input), "");
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);  // only the folder; no temporary file left behind
}

TEST(SizeMessageTest, TheWorkedExamples) {
  struct Case {
    std::uintmax_t bytes;
    const char* size;
  };
  const Case cases[] = {
      {0, "00 Bytes"},
      {5, "05 Bytes"},
      {850, "850 Bytes"},
      {1023, "1,023 Bytes"},
      {1024, "01.0 kB (1,024 Bytes)"},
      {1075, "01.0 kB (1,075 Bytes)"},  // 1.0498...
      {1076, "01.1 kB (1,076 Bytes)"},  // 1.0507...: halves and above go up
      {1280, "01.3 kB (1,280 Bytes)"},
      {5000, "04.9 kB (5,000 Bytes)"},
      {12345, "12.1 kB (12,345 Bytes)"},
      {1500000, "1,464.8 kB (1,500,000 Bytes)"},
      {1048524, "1,023.9 kB (1,048,524 Bytes)"},
      {1048525, "1,024.0 kB (1,048,525 Bytes)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SizeMessage("/tmp/x.rtf", c.bytes), std::string("File X.RTF saved; ") + c.size) << c.bytes;
  }
  EXPECT_EQ(SizeMessage("/home/me/Docs/report.rtf", 5000),
            "File REPORT.RTF saved; 04.9 kB (5,000 Bytes)");
  EXPECT_EQ(SizeMessage("report.rtf", 1500000, '.', ','), "File REPORT.RTF saved; 1.464,8 kB (1.500.000 Bytes)");
  EXPECT_EQ(SizeMessage("r.rtf", 1500000, std::string_view("\xE2\x80\xAF"), std::string_view(",")),
            "File R.RTF saved; 1\xE2\x80\xAF" "464,8 kB (1\xE2\x80\xAF" "500\xE2\x80\xAF" "000 Bytes)");
  EXPECT_EQ(SizeMessage("r.rtf", 1500000, std::string_view(), std::string_view(".")),
            "File R.RTF saved; 1464.8 kB (1500000 Bytes)");
}

TEST(SizeMessageTest, EveryLetterOfTheNameInCapitalsInTheUsersLocale) {
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  const struct {
    const char* name;
    const char* capitals;
  } cases[] = {
      {"\xC3\xBC" "bersicht.rtf", "\xC3\x9C" "BERSICHT.RTF"},                    // übersicht
      {"caf\xC3\xA9 cr\xC3\xA8me.rtf", "CAF\xC3\x89 CR\xC3\x88ME.RTF"},          // café crème
      {"\xCE\xB1\xCE\xBD\xCE\xB1\xCF\x86\xCE\xBF\xCF\x81\xCE\xAC.rtf",          // αναφορά
       "\xCE\x91\xCE\x9D\xCE\x91\xCE\xA6\xCE\x9F\xCE\xA1\xCE\x86.RTF"},
      {"\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.rtf", "\xD0\x9E\xD0\xA2\xD0\xA7\xD0\x81\xD0\xA2.RTF"},  // отчёт
      {"stra\xC3\x9F" "e.rtf", "STRA\xC3\x9F" "E.RTF"},  // ß has no one-letter capital
      {"\xE6\x8A\xA5\xE5\x91\x8A-1.rtf", "\xE6\x8A\xA5\xE5\x91\x8A-1.RTF"},     // 报告: no letters to change
      {"bad\xFF" "byte.rtf", "BAD\xFF" "BYTE.RTF"},                               // not UTF-8: kept
  };
#ifdef _WIN32
  // Windows: the user's regional settings decide, whatever the C library's locale.
  for (const char* locale : {"C"}) {
#else
  for (const char* locale : {"C", "C.UTF-8"}) {
#endif
    ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
    for (const auto& c : cases) {
      EXPECT_EQ(SizeMessage(std::string("/home/me/") + c.name, 5), std::string("File ") + c.capitals + " saved; 05 Bytes")
          << locale << ": " << c.name;
    }
  }
  // The locale's own rules: a Turkish dotted capital I.
  if (SetTestLocale(LC_CTYPE, "tr_TR.UTF-8")) {
    EXPECT_EQ(SizeMessage("liste.rtf", 5), "File L\xC4\xB0STE.RTF saved; 05 Bytes");
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(SizeMessageTest, TheCLocaleHasNoGrouping) {
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(LocaleSizeMessage("a.rtf", 12345), "File A.RTF saved; 12.1 kB (12345 Bytes)");
  if (SetTestLocale(LC_NUMERIC, "en_US.UTF-8")) {
    EXPECT_EQ(LocaleSizeMessage("a.rtf", 12345), "File A.RTF saved; 12.1 kB (12,345 Bytes)");
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(LocaleDateTimeTest, TheCLocalesShortDateAndTime) {
  const std::string saved = std::setlocale(LC_TIME, nullptr);
  std::setlocale(LC_TIME, "C");
  const std::string text = LocaleDateTime();
  std::setlocale(LC_TIME, saved.c_str());
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)"))) << text;
}

}  // namespace
}  // namespace plixo

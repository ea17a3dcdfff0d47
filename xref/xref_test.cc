#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/headless_view.h"
#include "analysis/project_analysis.h"
#include "host/project_reader.h"
#include "listing/listing.h"
#include "platform/portable_test_util.h"
#include "shared/mplixo.h"

namespace {

namespace fs = std::filesystem;

std::string ToolPath() {
  if (const char* path = std::getenv("PLIXO_XREF")) return path;
#ifdef _WIN32
  return std::string(PLIXO_BINARY_DIR) + "/xref/plixo-xref.exe";
#else
  return std::string(PLIXO_BINARY_DIR) + "/xref/plixo-xref";
#endif
}

const std::string kSample = std::string(PLIXO_SOURCE_DIR) + "/examples/Sample/Sample.vbp";

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class XrefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(ToolPath())) GTEST_SKIP() << "no " << ToolPath();
    dir = platform::portable::MakeTemporaryFolder("xref-test");
    platform::portable::SetEnv("LC_ALL", "C");
  }
  void TearDown() override {
    platform::portable::UnsetEnv("LC_ALL");
    fs::remove_all(dir);
  }

  Outcome Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ToolPath());
    const fs::path io = dir / "io";
    fs::create_directories(io);
    const platform::portable::ProcessOutcome run = platform::portable::RunProgram(arguments, io);
    return Outcome{run.status, run.out, run.err};
  }

  fs::path dir;
};

/// The sample's tree, analysed in this process.
struct Analysed {
  host::ReadResult read;
  plixo::HeadlessView view;
  Analysed() {
    read = host::ReadProjectFile(kSample);
    mPlixo::ResetAll();
    plixo::ProjectAnalysis analysis;
    plixo::HeadlessVBE vbe(read.ActiveProject());
    analysis.AnalyseProject(vbe, view);
  }
};

TEST_F(XrefTest, PrintsTheListingExactly) {
  const Outcome run = Run({kSample});
  ASSERT_EQ(run.status, 0) << run.err;
  Analysed expected;
  EXPECT_EQ(run.out, plixo::ListingText(expected.view.Tree()));
  EXPECT_NE(run.out.find("\r\n'\tmSample (Module)\r\n"), std::string::npos);
  EXPECT_NE(run.out.back(), '\n');
  EXPECT_EQ(run.err, "");
}

TEST_F(XrefTest, PrintsTheTreeAsJson) {
  const Outcome run = Run({"--json", kSample});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  Analysed expected;
  const plixo::ReferenceTree& tree = expected.view.Tree();
  EXPECT_EQ(doc["project"], "Sample");
  EXPECT_EQ(doc["hasComponents"], true);
  EXPECT_EQ(doc["hasMarkedNodes"], mPlixo::HasMarkedNodes);
  ASSERT_EQ(doc["colorKey"].size(), 6u);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(doc["colorKey"][i - 1], expected.view.ColorkeyLabel(i));
  ASSERT_EQ(doc["nodes"].size(), static_cast<size_t>(tree.Count()));
  const nlohmann::json& root = doc["nodes"][0];
  EXPECT_EQ(root["index"], 1);
  EXPECT_EQ(root["key"], "X0Root");
  EXPECT_EQ(root["level"], 0);
  EXPECT_TRUE(root["parent"].is_null());
  EXPECT_EQ(root["text"], "Sample (Project)");
  EXPECT_EQ(root["foreColor"], 0);
  EXPECT_EQ(root["backColor"], 16777215);
  for (plixo::NodeIndex i = 1; i <= tree.Count(); ++i) {
    const nlohmann::json& node = doc["nodes"][static_cast<size_t>(i - 1)];
    ASSERT_EQ(node.size(), 8u);
    EXPECT_EQ(node["index"], i);
    EXPECT_EQ(node["key"], tree[i].key);
    EXPECT_EQ(node["level"], tree[i].level);
    if (i > 1) {
      EXPECT_EQ(node["parent"], tree[i].parent);
    }
    EXPECT_EQ(node["text"], tree[i].text);
    EXPECT_EQ(node["foreColor"], tree[i].foreColor);
    EXPECT_EQ(node["backColor"], tree[i].backColor);
    std::vector<int> children;
    for (plixo::NodeIndex c = tree.Child(i); c != 0; c = tree.Next(c)) children.push_back(c);
    EXPECT_EQ(node["children"].get<std::vector<int>>(), children);
  }
}

TEST_F(XrefTest, WritesTheReportAndPrintsItsSize) {
  const fs::path report = dir / "Report.rtf";
  const Outcome run = Run({"--rtf", report.string(), kSample});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(fs::exists(report));
  const auto size = fs::file_size(report);
  EXPECT_EQ(Slurp(report).rfind("{\\rtf1", 0), 0u);
  // The C locale groups no digits.
  const std::string kb = std::to_string((size * 10 + 512) / 1024 / 10) + "." +
                         std::to_string((size * 10 + 512) / 1024 % 10);
  EXPECT_EQ(run.out, "File REPORT.RTF saved; " + (kb.size() < 4 ? "0" + kb : kb) + " kB (" +
                         std::to_string(size) + " Bytes)\n");
}

TEST_F(XrefTest, AReportThatCannotBeWrittenFails) {
  const std::string report = (dir / "missing" / "r.rtf").string();
  const Outcome run = Run({"--rtf", report, kSample});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(report), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(report));
}

TEST_F(XrefTest, AnUnreadableProjectNamesTheFile) {
  const std::string missing = (dir / "Nothing.vbp").string();
  Outcome run = Run({missing});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Nothing.vbp"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");

  fs::create_directories(dir / "Folder.vbp");
  run = Run({(dir / "Folder.vbp").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Folder.vbp"), std::string::npos) << run.err;
}

TEST_F(XrefTest, WrongCallsExitWithTwo) {
  const std::vector<std::string> cases[] = {
      {},
      {"--no-such-option", kSample},
      {"--json", "--rtf", "x.rtf", kSample},
      {"--codepage", "99999", kSample},
      {"--codepage", "abc", kSample},
      {kSample, "second"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    const Outcome run = Run(arguments);
    const std::string call = arguments.empty() ? std::string() : arguments[0];
    EXPECT_EQ(run.status, 2) << call;
    EXPECT_NE(run.err, "") << call;
    EXPECT_EQ(run.out, "") << call;
  }
}

TEST_F(XrefTest, HelpAndVersion) {
  Outcome run = Run({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("--rtf"), std::string::npos);
  EXPECT_NE(run.out.find("--codepage"), std::string::npos);
  run = Run({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("1.01.0006"), std::string::npos) << run.out;
}

TEST_F(XrefTest, OtherCodePagesAndWarnings) {
  // A Greek module name in code page 1253, and a component file that is missing.
  std::ofstream(dir / "G.vbp", std::ios::binary)
      << "Type=Exe\r\nModule=mGreek; mGreek.bas\r\nModule=mGone; mGone.bas\r\nName=\"G\"\r\n";
  std::ofstream(dir / "mGreek.bas", std::ios::binary)
      << "Attribute VB_Name = \"mGreek\"\r\nPublic \xE1\xE2\xE3 As Long\r\n";
  const Outcome run = Run({"--codepage", "1253", (dir / "G.vbp").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("'\t\t\xCE\xB1\xCE\xB2\xCE\xB3 (Public)"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("warning"), std::string::npos);
  EXPECT_NE(run.err.find("mGone.bas"), std::string::npos) << run.err;
}

}  // namespace

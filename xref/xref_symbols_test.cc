// plixo-xref --symbols: the bound declarations and references of a project as JSON.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/portable_test_util.h"

namespace {

namespace fs = std::filesystem;

std::string Tool() {
  if (const char* path = std::getenv("PLIXO_XREF")) return path;
#ifdef _WIN32
  return std::string(PLIXO_BINARY_DIR) + "/xref/plixo-xref.exe";
#else
  return std::string(PLIXO_BINARY_DIR) + "/xref/plixo-xref";
#endif
}

// Each test starts the program found by Tool() and gets a temporary folder of its own. When the
// program is not there, GTEST_SKIP leaves SetUp before the folder is made, and the test body does
// not run.
class XrefSymbolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(Tool())) GTEST_SKIP() << "no " << Tool();
    dir_ = platform::portable::MakeTemporaryFolder("xref-symbols-test");
  }
  void TearDown() override { fs::remove_all(dir_); }
  platform::portable::ProcessOutcome Run(const std::vector<std::string>& args) {
    // The program's path must come first and its arguments after it. The "io" folder may already
    // exist from an earlier call in the same test, which create_directories accepts.
    std::vector<std::string> all{Tool()};
    all.insert(all.end(), args.begin(), args.end());
    fs::create_directories(dir_ / "io");
    return platform::portable::RunProgram(all, dir_ / "io");
  }
  fs::path dir_;
};

TEST_F(XrefSymbolsTest, WritesTheExamplesDeclarationsAndReferences) {
  const auto run = Run({"--symbols", std::string(PLIXO_SOURCE_DIR) + "/examples/Sample/Sample.vbp"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  ASSERT_EQ(doc["projects"].size(), 1u);
  EXPECT_EQ(doc["projects"][0]["name"], "Sample");
  ASSERT_EQ(doc["components"].size(), 6u);
  std::map<long long, nlohmann::json> byId;
  // A repeated id would overwrite the earlier entry and leave the map shorter than the array,
  // which the size check below detects.
  for (const auto& d : doc["declarations"]) byId[d["id"].get<long long>()] = d;
  ASSERT_EQ(byId.size(), doc["declarations"].size()) << "ids are unique";
  // Every component's own declaration, every bound reference's name.
  for (const auto& c : doc["components"]) {
    // at() throws for an id without a declaration, so a dangling link fails the test instead of
    // adding an empty entry.
    const auto& self = byId.at(c["declaration"].get<long long>());
    EXPECT_EQ(self["name"], c["name"]);
    EXPECT_EQ(self["kind"], "component");
  }
  size_t bound = 0;
  for (const auto& r : doc["references"]) {
    ASSERT_TRUE(r.contains("use"));
    ASSERT_GE(r["line"].get<int>(), 1);
    ASSERT_GE(r["fileLine"].get<int>(), r["line"].get<int>());
    // A reference has either a declaration id or an "unbound" reason, and the reason must be one
    // of three known words.
    if (r.contains("declaration")) {
      ++bound;
      const auto& d = byId.at(r["declaration"].get<long long>());
      // Copies are lowered before the comparison because Visual Basic names ignore case: a use
      // written MCALLS still matches mCalls. The cast to unsigned char is needed because tolower
      // is undefined for negative values.
      std::string a = r["name"], b = d["name"];
      for (char& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      for (char& ch : b) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(a, b);
    } else {
      const std::string why = r["unbound"];
      EXPECT_TRUE(why == "outsideLibrary" || why == "lateBound" || why == "unknownName") << why;
    }
  }
  // Without a lower bound, the loop above would also pass if no reference were bound at all.
  EXPECT_GT(bound, 50u);
  // The local that hides the module's mCalls in mSample.Pause.
  bool hidden = false;
  for (const auto& d : doc["declarations"]) {
    // The order of the conditions matters: the parent is looked up only once the declaration is
    // known to be a local named mCalls.
    if (d["name"] == "mCalls" && d["scope"] == "local" && byId.at(d["parent"].get<long long>())["name"] == "Pause") hidden = true;
  }
  EXPECT_TRUE(hidden);
}

TEST_F(XrefSymbolsTest, GoesWithNoOtherOutput) {
  // Two output forms in one call are a wrong call and give status 2; a project that cannot be read
  // gives status 1 and is named on stderr.
  const auto run = Run({"--symbols", "--json", std::string(PLIXO_SOURCE_DIR) + "/examples/Sample/Sample.vbp"});
  EXPECT_EQ(run.status, 2);
  const auto missing = Run({"--symbols", (dir_ / "missing.vbp").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("missing.vbp"), std::string::npos) << missing.err;
}

}  // namespace

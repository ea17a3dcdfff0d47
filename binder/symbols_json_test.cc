/*
 * Binds a small project, writes its symbols as JSON and parses the text back, checking separators,
 * names outside ASCII, ids and equal output for different thread counts.
 */
#include "binder/symbols_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "binder/binder_test_util.h"

namespace binder {
namespace {

using testing::Bound;
using testing::Project;

std::string Json(const Bound& b, const std::vector<const host::CodeText*>& texts, int threads) {
  std::string out;
  WriteSymbolsJson(b.S(), texts, [&](std::string_view piece) { out += piece; }, threads);
  return out;
}

TEST(SymbolsJsonTest, IsValidWhateverComponentsHoldNoReferencesAndOnAnyNumberOfThreads) {
  Project p;
  // Empty modules stand on both sides of the one with references, so a misplaced comma around a
  // component that writes nothing would make the parse fail.
  p.modules = {{"mEmpty", vbide::kStdModule, ""},
               {"mUse", vbide::kStdModule, "Dim \xC3\xA4 As Long\nSub S()\n  \xC3\xA4 = \"q\"\"\": Debug.Print \xC3\xA4\nEnd Sub"},
               {"mAlsoEmpty", vbide::kStdModule, ""}};
  Bound b({p});
  host::CodeText empty, code, alsoEmpty;
  empty.AddLine("");
  // Repeats the source of mUse, because the writer cuts reference names out of these texts.
  for (const char* l : {"Dim \xC3\xA4 As Long", "Sub S()", "  \xC3\xA4 = \"q\"\"\": Debug.Print \xC3\xA4", "End Sub"}) code.AddLine(l);
  alsoEmpty.AddLine("");
  const std::vector<const host::CodeText*> texts{&empty, &code, &alsoEmpty};
  const std::string one = Json(b, texts, 1);
  // With three components, 5 threads come down to the caller and at most two helpers.
  EXPECT_EQ(Json(b, texts, 5), one) << "the same text on any number of threads";
  const nlohmann::json doc = nlohmann::json::parse(one);
  ASSERT_EQ(doc["components"].size(), 3u);
  ASSERT_EQ(doc["references"].size(), b.S().components[1].references.size());
  const nlohmann::json& first = doc["references"][0];
  EXPECT_EQ(first["name"], "\xC3\xA4");
  EXPECT_EQ(first["use"], "write");
  // Two spaces precede the name.
  EXPECT_EQ(first["column"], 3);
  // Uses the id as an array position, which holds only while ids follow the writing order.
  const nlohmann::json& decl = doc["declarations"][first["declaration"].get<size_t>()];
  EXPECT_EQ(decl["name"], "\xC3\xA4");
  EXPECT_EQ(decl["kind"], "variable");
  EXPECT_EQ(decl["scope"], "private");
  EXPECT_EQ(decl["type"], "Long");
  EXPECT_EQ(decl["id"], first["declaration"]);
  const nlohmann::json& print = doc["references"][2];
  EXPECT_EQ(print["name"], "Print");
  EXPECT_EQ(print["unbound"], "outsideLibrary");
  EXPECT_FALSE(print.contains("declaration"));
}

}  // namespace
}  // namespace binder

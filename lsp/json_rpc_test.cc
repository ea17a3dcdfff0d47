// A message's JSON read within limits: nesting and the count of values, refused before
// they are built, with the request's id kept for the answer where it can be read.

#include "lsp/json_rpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace lsp {
namespace {

using nlohmann::json;

std::string Nested(int depth, const std::string& inner = "") {
  return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

/// An array of n zeros (n + 1 values with the array).
std::string Zeros(size_t n) {
  std::string out = "[";
  for (size_t i = 0; i < n; ++i) out += i == 0 ? "0" : ",0";
  return out + "]";
}

struct LimitCase {
  const char* name;
  std::string body;
  bool ok;
  json id;              // of a refused message
  const char* because;  // part of the error
};
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

const int kDepth = MessageLimits::kMaxDepth;
const size_t kValues = MessageLimits::kMaxValues;

const LimitCase kLimits[] = {
    {"AsDeepAsAllowed", Nested(kDepth), true, nullptr, ""},
    {"OneLevelTooDeep", Nested(kDepth + 1), false, nullptr, "deeper than 128 levels"},
    {"ObjectsTooDeep",
     [] {
       std::string s;
       for (int i = 0; i <= kDepth; ++i) s += "{\"a\":";
       s += "1";
       for (int i = 0; i <= kDepth; ++i) s += "}";
       return s;
     }(),
     false, nullptr, "deeper than 128 levels"},
    // The faults as found: a cancel's id 70,000 deep, and 200,000 deep in any field.
    {"CancelWithADeepId", R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":)" + Nested(70000) + "}}",
     false, nullptr, "deeper than"},
    {"RequestWithADeepFieldKeepsItsId",
     R"({"jsonrpc":"2.0","id":5,"method":"textDocument/hover","params":{"x":)" + Nested(200000) + "}}", false, 5,
     "deeper than"},
    {"TheIdAfterTheDeepPart", R"({"params":)" + Nested(20000) + R"(,"id":"after","method":"x"})", false, "after",
     "deeper than"},
    {"ADeepIdIsNoId", R"({"id":)" + Nested(kDepth + 1) + "}", false, nullptr, "deeper than"},
    {"TheIdOfANestedObjectIsNotTheMessages", R"({"params":{"id":7,"x":)" + Nested(kDepth) + "}}", false, nullptr,
     "deeper than"},
    {"AsManyValuesAsAllowed", Zeros(kValues - 1), true, nullptr, ""},
    {"OneValueTooMany", Zeros(kValues), false, nullptr, "more than 1000000 values"},
    {"ManyEmptyArraysKeepTheId", R"({"id":3,"method":"x","params":[)" + [] {
       std::string s;
       for (size_t i = 0; i < kValues; ++i) s += i == 0 ? "[]" : ",[]";
       return s;
     }() + "]}",
     false, 3, "more than 1000000 values"},
    {"NoJson", "{not json", false, nullptr, "not JSON"},
    {"CutOffAfterTheLimit", Nested(kDepth + 1).substr(0, kDepth + 5), false, nullptr, "deeper than"},
};

class LimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitTest, DeepOrLargeMessagesAreRefusedBeforeTheyAreBuilt) {
  const LimitCase& c = GetParam();
  json message, id = "unset";
  std::string error;
  EXPECT_EQ(ParseMessage(c.body, message, id, error), c.ok) << error;
  if (c.ok) {
    EXPECT_EQ(message, json::parse(c.body));
    EXPECT_TRUE(error.empty());
    return;
  }
  EXPECT_EQ(id, c.id);
  EXPECT_THAT(error, ::testing::HasSubstr(c.because));
  EXPECT_TRUE(message.is_null() || message.is_discarded());
}

INSTANTIATE_TEST_SUITE_P(Limits, LimitTest, ::testing::ValuesIn(kLimits),
                         [](const ::testing::TestParamInfo<LimitCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace lsp

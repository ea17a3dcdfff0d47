// plixo-lsp as a process (plixo-lsp.exe under Wine on Windows): hostile input on its
// standard input is answered, logged, and the server goes on to shutdown and exit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/json_rpc.h"
#include "lsp/lsp_test_util.h"
#include "platform/portable_test_util.h"

namespace lsp {
namespace {

// Feeds the server process one prepared input file and judges it by exit status, framed answers
// and error output. The server is the one PLIXO_LSP names, or the built one when that variable is
// unset or empty. Broken and good messages share one stream, so the later good ones are answered
// only if reading found its place again after the broken ones.
std::string ServerPath() {
  if (const char* path = std::getenv("PLIXO_LSP"); path && *path) return path;
  return std::string(PLIXO_BINARY_DIR) + "/lsp/plixo-lsp";
}

// Nested(2) gives [[]]: valid JSON, so only its depth can be objected to.
std::string Nested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

TEST(LspMainTest, DeepMessagesAndDisagreeingLengthsAreAnsweredAndTheServerGoesOn) {
  if (!std::filesystem::exists(ServerPath())) GTEST_SKIP() << "no " << ServerPath();
  TempFolder folder;
  // The faults as found: a cancel whose id is 70,000 deep, 200,000 levels in another
  // field (the 32-bit program fell at 20,000), and a header with two lengths.
  const std::string wrong = R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{}})";
  const std::string input =
      Frame(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":)" + Nested(70000) + "}}") +
      Frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"x":)" + Nested(200000) + "}}") +
      Frame(R"({"jsonrpc":"2.0","method":"x","params":)" + Nested(20000) + "}") +
      "Content-Length: " + std::to_string(wrong.size()) + "\r\nContent-Length: " + std::to_string(wrong.size() + 9) +
      "\r\n\r\n" + wrong +
      Frame(R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"capabilities":{}}})") +
      Frame(R"({"jsonrpc":"2.0","id":4,"method":"shutdown"})") + Frame(R"({"jsonrpc":"2.0","method":"exit"})");
  folder.Write("in", input);
  const platform::portable::ProcessOutcome run =
      platform::portable::RunProgram({ServerPath()}, folder.Path(), {}, folder.Path() / "in");
  // Status 0 depends on the shutdown request ahead of exit; the protocol has a server that gets
  // exit alone end with 1.
  EXPECT_EQ(run.status, 0) << run.err;

  std::istringstream out(run.out);
  MessageReader reader(out);
  std::string body, error;
  std::vector<json> responses;
  while (reader.Next(body, error) == MessageReader::Status::kMessage) {
    const json message = json::parse(body);
    // A message with a method is the server's own, not an answer, and would shift the positions
    // checked below.
    if (!message.contains("method")) responses.push_back(message);
  }
  ASSERT_EQ(responses.size(), 6u) << run.out;
  // In input order: the cancel and x have no id at the top level and get null, the deep initialize
  // still gets its 1, and the body under two lengths gets null, not its id 2.
  const json expectedIds[] = {nullptr, 1, nullptr, nullptr, 3, 4};
  for (size_t k = 0; k < responses.size(); ++k) {
    EXPECT_EQ(responses[k]["id"], expectedIds[k]) << k;
    EXPECT_EQ(responses[k].contains("error"), k < 4) << responses[k].dump();
    if (k < 4) {
      EXPECT_EQ(responses[k]["error"]["code"], kParseError) << k;
    }
  }
  EXPECT_THAT(responses[0]["error"]["message"].get<std::string>(), ::testing::HasSubstr("deeper than"));
  EXPECT_THAT(responses[3]["error"]["message"].get<std::string>(), ::testing::HasSubstr("disagree"));
  EXPECT_THAT(run.err, ::testing::HasSubstr("bad message: two Content-Length headers that disagree"));
  EXPECT_EQ(responses[4]["result"]["serverInfo"]["name"], "plixo-lsp");
}

}  // namespace
}  // namespace lsp

// The work after an edit (the binding made anew, the diagnostics) runs on the analysis
// thread: a request sent meanwhile is answered at once from what is known, and the
// diagnostics follow when they are ready.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>

#include "lsp/lsp_test_util.h"
#include "lsp/server.h"

namespace lsp {
namespace {

int LineOf(const std::string& text, size_t at) { return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')); }

TEST(ServerThreadsTest, ARequestDuringTheBindingAfterAnEditIsAnsweredAndTheDiagnosticsFollow) {
  TempFolder folder;
  folder.CopySample();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> holding;
  std::atomic<bool> held{false};
  ServerOptions options;
  options.beforeBinding = [&] {
    if (held.exchange(true)) return;  // the first edit's binding only
    holding.set_value();
    released.wait();
  };
  Driver driver(options);
  driver.Initialize(folder.Uri());
  driver.WaitIdle();
  const std::string uri = folder.UriOf("mSample.bas");
  std::string text = folder.Read("mSample.bas");
  driver.Notify("textDocument/didOpen", {{"textDocument", {{"uri", uri}, {"languageId", "vb"}, {"version", 1}, {"text", text}}}});
  const size_t published = driver.Notifications("textDocument/publishDiagnostics").size();

  // A new local with one use, and a procedure nothing calls (a new diagnostic).
  const std::string header = "Private Sub Pause(ByVal ms As Long)\r\n";
  const size_t at = text.find(header);
  ASSERT_NE(at, std::string::npos);
  text.insert(at + header.size(), "    Dim waited As Long\r\n    waited = ms\r\n");
  text += "\r\nPrivate Sub NobodyCallsThis()\r\nEnd Sub\r\n";
  driver.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", {{{"text", text}}}}});
  holding.get_future().wait();  // the edit is analysed; its binding and diagnostics are held

  const size_t use = text.find("    waited = ms") + 4;
  const json atUse = {{"textDocument", Driver::Doc(uri)},
                      {"position", {{"line", LineOf(text, use)}, {"character", 4}}},
                      {"context", {{"includeDeclaration", true}}}};
  // Answered now, from what is known: the binding before the edit (which has no such local).
  const json during = driver.Request("textDocument/references", atUse);
  EXPECT_TRUE(during.contains("result")) << during.dump();
  EXPECT_TRUE(driver.Request("textDocument/documentSymbol", {{"textDocument", Driver::Doc(uri)}}).contains("result"));
  EXPECT_EQ(driver.Notifications("textDocument/publishDiagnostics").size(), published)
      << "the edit's diagnostics come after its binding";

  release.set_value();
  driver.WaitIdle();
  const json after = driver.Result("textDocument/references", atUse);
  EXPECT_EQ(after.size(), 2u) << "the local's declaration and its use, from the new binding: " << after.dump();
  const json diagnostics = driver.Diagnostics(uri);
  EXPECT_TRUE(std::any_of(diagnostics.begin(), diagnostics.end(), [&](const json& d) {
    return d["range"]["start"]["line"] == LineOf(text, text.find("NobodyCallsThis"));
  })) << diagnostics.dump();
}

}  // namespace
}  // namespace lsp

// Randomised edits of open documents: after every round the server's answers equal those
// of a fresh server over the same project with the edited texts saved to disk.

#include <gtest/gtest.h>

#include <random>

#include "host/encoding.h"
#include "lsp/lsp_test_util.h"

namespace lsp {
namespace {

// The fragments include declarations, an unclosed quote, comment starts, bare line ends, and UTF-8
// sequences of two and four bytes. The four-byte one takes two UTF-16 units, so byte, character
// and unit counts all differ after it.
const char* const kSnippets[] = {
    "Elapsed", " Call Pause(1)\n", "Dim mCalls As Long\n", "\n    gStarted = Elapsed() + MAX_COUNT\n",
    "Public Sub Added()\nEnd Sub\n", "' Elapsed\n", "\"", "mTitle", "\xC3\xA9", "\xF0\x9F\x98\x80",
    "\t", "\r\n", "Private Dim gCounter\n", "Attribute VB_Name = \"mOther\"\n", "Value", "cCounter", "NextTicket ", "_", " Rem x ",
};

// Splits at the same line ends as OffsetOf, so line numbers agree. There is at least one line, and
// a final line end adds an empty one: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

/// Every answer of a server over the folder, with the folder's URI taken out.
std::string Answers(Driver& driver, const TempFolder& folder, const std::vector<std::string>& files) {
  // Edits are sent as notifications, which get no reply, so the wait comes before the first
  // request.
  driver.WaitIdle();
  json all;
  all["symbols"] = driver.Result("workspace/symbol", {{"query", ""}});
  for (const std::string& file : files) {
    const std::string uri = UriOfPath(CanonicalPath((folder.Path() / file).string()));
    json& entry = all[file];
    entry["diagnostics"] = driver.Diagnostics(uri);
    entry["lenses"] = driver.Result("textDocument/codeLens", {{"textDocument", Driver::Doc(uri)}});
    entry["symbols"] = driver.Result("textDocument/documentSymbol", {{"textDocument", Driver::Doc(uri)}});
    // Positions for references and hover come from the server's own symbol list, so a wrong
    // selection range also shows up in these answers.
    for (const json& symbol : entry["symbols"]) {
      json params = Driver::At(uri, symbol["selectionRange"]["start"]["line"], symbol["selectionRange"]["start"]["character"]);
      params["context"] = {{"includeDeclaration", true}};
      entry["references"].push_back(driver.Result("textDocument/references", params));
      entry["hover"].push_back(driver.Result("textDocument/hover", params));
    }
  }
  std::string text = all.dump(1);
  const std::string prefix = UriOfPath(CanonicalPath(folder.Path().string()));
  // The compared servers run over different temporary folders, so the folder's URI must go before
  // the texts can be equal. Each search restarts at the beginning and still ends, as the
  // replacement doesn't contain the prefix.
  for (size_t at; (at = text.find(prefix)) != std::string::npos;) text.replace(at, prefix.size(), "<folder>");
  return text;
}

class RandomEditTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomEditTest, AnswersAfterRandomEditsEqualAFreshAnalysisOfTheEditedProject) {
  TempFolder edited;
  edited.CopySample();
  const std::vector<std::string> files = {"mSample.bas", "cCounter.cls", "fMain.frm", "fFrame.frm", "ucGauge.ctl", "ppGauge.pag"};
  const std::vector<std::string> opened = {"mSample.bas", "cCounter.cls", "fMain.frm"};
  const auto codec = host::AnsiCodec::Get(1252);
  // The test's own copy of each opened text. Every edit goes both here and to the server, and the
  // two must stay in step.
  std::map<std::string, std::string> texts;
  Driver driver;
  driver.Initialize(edited.Uri());
  for (const std::string& file : opened) {
    texts[file] = codec->Decode(edited.Read(file));
    driver.Notify("textDocument/didOpen", {{"textDocument", {{"uri", edited.UriOf(file)}, {"languageId", "vb"}, {"version", 1}, {"text", texts[file]}}}});
  }
  // A seed repeats its edits on the same standard library; the distribution's results may differ
  // between libraries.
  std::mt19937 random(GetParam());
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  int version = 1;
  const std::string unedited = Answers(driver, edited, files);
  int changedRounds = 0;
  for (int round = 0; round < 16; ++round) {
    for (int edit = 0; edit < 4; ++edit) {
      const std::string& file = opened[static_cast<size_t>(pick(static_cast<int>(opened.size())))];
      std::string& text = texts[file];
      const std::vector<std::string> lines = Lines(text);
      auto position = [&] {
        const int line = pick(static_cast<int>(lines.size()) + 1);  // one beyond the end too
        const int length = line < static_cast<int>(lines.size())
                               ? UnitLength(lines[static_cast<size_t>(line)], PositionEncoding::kUtf16) : 0;
        // Reaches one unit beyond the line's end: a length of 5 gives 0 to 6. It can also fall
        // between the two units of a four-byte character.
        return TextPosition{line, pick(length + 2)};
      };
      TextPosition start = position();
      // About one edit in three spans a range; the others insert at a single point.
      TextPosition end = pick(3) == 0 ? position() : start;
      // ReplaceRange refuses an end before the start, which would fail the assertion below.
      if (end.line < start.line || (end.line == start.line && end.character < start.character)) std::swap(start, end);
      if (end.line > start.line + 3) end = start;
      // A quarter of the edits insert nothing, which makes them deletions, or no change at all
      // when the range is empty.
      const std::string replacement = pick(4) == 0 ? "" : kSnippets[pick(std::size(kSnippets))];
      ASSERT_TRUE(ReplaceRange(text, start, end, replacement, PositionEncoding::kUtf16));
      json change;
      change["range"]["start"] = {{"line", start.line}, {"character", start.character}};
      change["range"]["end"] = {{"line", end.line}, {"character", end.character}};
      change["text"] = replacement;
      json params;
      // One counter serves all files, so each document sees rising version numbers with gaps.
      params["textDocument"] = {{"uri", edited.UriOf(file)}, {"version", ++version}};
      params["contentChanges"] = json::array({change});
      driver.Notify("textDocument/didChange", params);
    }
    // The same project with the edited texts on disk (UTF-8, marked so), read afresh.
    TempFolder saved;
    // The sample is copied first and the opened files are then overwritten, so files that were
    // never opened keep their sample content.
    saved.CopySample();
    for (const auto& [file, text] : texts) saved.Write(file, std::string(host::kUtf8Bom) + text);
    Driver fresh;
    fresh.Initialize(saved.Uri());
    // The edited server lives through all rounds, so an error left by an early edit can still
    // surface later, while its counterpart starts anew each round.
    const std::string answers = Answers(driver, edited, files);
    ASSERT_EQ(answers, Answers(fresh, saved, files)) << "round " << round;
    // Without this count the test could pass although the edits had no effect on any answer.
    if (answers != unedited) ++changedRounds;
  }
  EXPECT_GE(changedRounds, 12);  // the edits changed what the server answers
  // Closing the documents goes back to the files on disk.
  for (const std::string& file : opened) driver.Notify("textDocument/didClose", {{"textDocument", Driver::Doc(edited.UriOf(file))}});
  // The edits were never written to the first folder, so after closing, the server must match one
  // that reads an untouched sample.
  TempFolder original;
  original.CopySample();
  Driver fresh;
  fresh.Initialize(original.Uri());
  EXPECT_EQ(Answers(driver, edited, files), Answers(fresh, original, files));
}

// (Seeds 2 and 5 once took a file out of its project and back.)
INSTANTIATE_TEST_SUITE_P(Seeds, RandomEditTest, ::testing::Values(20261222u, 2u, 5u),
                         [](const ::testing::TestParamInfo<unsigned>& seed) { return "Seed" + std::to_string(seed.param); });

}  // namespace
}  // namespace lsp

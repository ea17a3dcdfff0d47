// plixo-xref: the cross reference of a project without a window.
//
//   plixo-xref PROJECT              the listing, as it goes to the clipboard
//   plixo-xref --rtf FILE PROJECT   writes the report, prints the size message
//   plixo-xref --json PROJECT       the whole tree as JSON
//   plixo-xref --symbols PROJECT    every declaration and every reference, bound, as JSON
//   --threads N                     threads of the reading and the analysis (PLIXO_THREADS; the cores it may use)
//
// Exit status: 0 done; 1 the project cannot be read, or the report or its size message
// cannot be written; 2 a wrong call (an empty --rtf file name among them). Interrupted by
// SIGINT or SIGTERM, it ends by that signal (status 130 or 143 in a shell) and leaves no
// temporary file.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "shared/version_record.h"
#include "analysis/headless_view.h"
#include "analysis/parallel.h"
#include "analysis/project_analysis.h"
#include "binder/symbols_json.h"
#include "host/encoding.h"
#include "host/project_reader.h"
#include "listing/listing.h"
#include "listing/rtf_report.h"
#include "platform/console.h"
#include "platform/path.h"
#include "platform/thread_pool.h"

namespace {

constexpr const char* kTool = "plixo-xref";

/// The headless view with a progress bar on stderr, drawn at most every 50 ms.
class TerminalView : public plixo::HeadlessView {
 public:
  explicit TerminalView(bool draw) : draw_(draw) {}

  void SetProgressValue(float value) override {
    HeadlessView::SetProgressValue(value);
    Draw(false);
  }
  void SetStatusCaption(const std::string& caption) override {
    HeadlessView::SetStatusCaption(caption);
    Draw(false);
  }
  void SetProgressVisible(bool visible) override {
    HeadlessView::SetProgressVisible(visible);
    if (!visible && drawn_) {
      std::fputs("\r\033[K", stderr);
      drawn_ = false;
    }
  }
  void Draw(bool force) {
    if (!draw_ || !State().progressVisible) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && drawn_ && now - last_ < std::chrono::milliseconds(50)) return;
    last_ = now;
    const float value = State().progressValue;
    const int max = ProgressMax() > 0 ? ProgressMax() : 100;
    int filled = static_cast<int>(value * 30 / max);
    if (filled < 0) filled = 0;
    if (filled > 30) filled = 30;
    std::string caption = State().statusCaption.substr(0, 40);
    std::fprintf(stderr, "\r[%s%s] %3d%% %s\033[K", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(30 - filled), ' ').c_str(),
                 static_cast<int>(value * 100 / max), caption.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }

 private:
  bool draw_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

std::string Json(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

/// Appends Json(text); a text of printable ASCII without quotes or backslashes, which
/// JSON writes as it is, without the library.
void AppendJson(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
      out += Json(std::string(text));
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

void AppendNumber(std::string& out, long long value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

/// The JSON line of one node (without the separator before it).
void AppendNode(std::string& text, const plixo::ReferenceTree& tree, plixo::NodeIndex i) {
  const plixo::Node& node = tree[i];
  text += "{\"index\": ";
  AppendNumber(text, i);
  text += ", \"key\": ";
  AppendJson(text, node.key);
  text += ", \"level\": ";
  AppendNumber(text, node.level);
  text += ", \"parent\": ";
  if (node.parent == 0) {
    text += "null";
  } else {
    AppendNumber(text, node.parent);
  }
  text += ", \"text\": ";
  AppendJson(text, node.text);
  text += ", \"foreColor\": ";
  AppendNumber(text, node.foreColor);
  text += ", \"backColor\": ";
  AppendNumber(text, node.backColor);
  text += ", \"children\": [";
  bool first = true;
  for (plixo::NodeIndex c = tree.Child(i); c != 0; c = tree.Next(c)) {
    if (!first) text += ", ";
    first = false;
    AppendNumber(text, c);
  }
  text += "]}";
}

/// The whole tree as JSON; ranges of nodes are formatted on up to `threads` threads, a
/// batch at a time, and written in order.
void WriteJson(std::FILE* out, const plixo::AnalysisResult& facts, const plixo::HeadlessView& view, int threads) {
  const plixo::ReferenceTree& tree = view.Tree();
  tree.Settle(threads);
  std::string text;
  text += "{\"project\": " + Json(facts.project);
  text += ", \"hasComponents\": ";
  text += facts.hasComponents ? "true" : "false";
  text += ", \"hasMarkedNodes\": ";
  text += facts.hasMarkedNodes ? "true" : "false";
  text += ", \"colorKey\": [";
  for (int i = 1; i <= 6; ++i) {
    if (i > 1) text += ", ";
    text += Json(view.ColorkeyLabel(i));
  }
  text += "], \"nodes\": [";
  std::fwrite(text.data(), 1, text.size(), out);

  // Ranges of about 200 KB of JSON, four per thread a batch: the batch's pieces stay a
  // few megabytes beside the tree.
  constexpr plixo::NodeIndex kRange = 1024;
  const auto ranges = static_cast<size_t>((tree.Count() + kRange - 1) / kRange);
  const size_t batch = static_cast<size_t>(std::max(1, threads)) * 4;
  std::vector<std::string> pieces(std::min(batch, ranges));
  for (size_t first = 0; first < ranges; first += batch) {
    const size_t count = std::min(batch, ranges - first);
    plixo::ParallelFor(count, threads, [&](size_t r) {
      std::string& piece = pieces[r];
      piece.clear();
      const auto from = static_cast<plixo::NodeIndex>(first + r) * kRange + 1;
      const plixo::NodeIndex to = std::min(tree.Count(), from + kRange - 1);
      for (plixo::NodeIndex i = from; i <= to; ++i) {
        piece += i > 1 ? ",\n" : "\n";
        AppendNode(piece, tree, i);
      }
    });
    for (size_t r = 0; r < count; ++r) std::fwrite(pieces[r].data(), 1, pieces[r].size(), out);
  }
  std::fputs("\n]}\n", out);
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Bytes out as they are: text mode would write CR LF as CR CR LF. The arguments in
  // UTF-8 (on Windows from the wide command line; the narrow one is in the ANSI code page).
  platform::SetBinaryMode(platform::StandardStream::kOutput);
  platform::SetBinaryMode(platform::StandardStream::kError);
  std::vector<std::string> utf8Args = platform::Utf8Arguments(argc, argv);
  std::vector<char*> utf8Argv;
  for (std::string& arg : utf8Args) utf8Argv.push_back(arg.data());
  utf8Argv.push_back(nullptr);
  argc = static_cast<int>(utf8Args.size());
  argv = utf8Argv.data();

  CLI::App app{"Cross reference of a Visual Basic 6 project (.vbp) or project group (.vbg).\n"
               "Prints the listing; --rtf writes the report, --json prints the tree.",
               kTool};
  // Options are written --name on every system, so that "/folder/x.vbp" is a path.
  app.allow_windows_style_options(false);
  std::string projectPath;
  std::string rtfPath;
  bool json = false;
  int codePage = 1252;
  int threads = plixo::DefaultAnalysisThreads();
  app.add_option("PROJECT", projectPath, "the .vbp or .vbg file")->required();
  auto* rtfOption = app.add_option("--rtf", rtfPath, "write the RTF report to FILE")->option_text("FILE");
  auto* jsonOption = app.add_flag("--json", json, "print the whole tree as JSON");
  rtfOption->excludes(jsonOption);
  bool symbols = false;
  app.add_flag("--symbols", symbols, "print every declaration and reference, bound, as JSON")->excludes(rtfOption, jsonOption);
  app.add_option("--codepage", codePage,
                 "Windows code page of the project's files (1252, 1251, 1253, 936, ...)")
      ->capture_default_str()
      ->option_text("N");
  app.add_option("--threads", threads,
                 "threads of the reading and the analysis (default: PLIXO_THREADS, else the cores it may use; 1: none)")
      ->check(CLI::Range(1, 1024))
      ->option_text("N");
  app.set_version_flag("--version", std::string(kTool) + " " + plixo::kVersion.fileVersion + " (" +
                                        plixo::kVersion.productName + ")");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  if (rtfOption->count() > 0 && rtfPath.empty()) {
    std::cerr << kTool << ": --rtf: the file name is empty\n";
    return 2;
  }
  if (!host::AnsiCodec::Get(codePage)) {
    std::cerr << kTool << ": code page " << codePage << " is not supported\n";
    return 2;
  }

  // One set of threads for the whole run: the reading, the analysis and the output.
  platform::ThreadPool::Keep keepThreads;
  host::ReadOptions readOptions{codePage};
  readOptions.keepFileBytes = false;  // nothing is written back
  readOptions.threads = threads;
  const host::ReadResult read = host::ReadProjectFile(projectPath, readOptions);
  for (const std::string& warning : read.warnings) {
    std::cerr << kTool << ": warning: " << warning << '\n';
  }
  if (!read.ok()) {
    std::cerr << kTool << ": " << (read.error.empty() ? projectPath + ": no project" : read.error)
              << '\n';
    return 1;
  }

  if (symbols) {
    if (binder::PrintSymbols(read, threads, stdout)) std::_Exit(0);
    std::cerr << kTool << ": cannot write the output\n";
    return 1;
  }

  // The progress bar only where stderr shows its control sequences.
  TerminalView view(platform::IsTerminal(platform::StandardStream::kError));
  plixo::HeadlessVBE vbe(read.ActiveProject());
  plixo::ProjectAnalysis analysis;
  analysis.SetThreads(threads);
  analysis.SetRecordPlaces(false);  // nothing here goes to a place in the code
  analysis.SetKeepUses(false);      // everything is written from the tree
  try {
    analysis.AnalyseProject(vbe, view);
  } catch (const std::exception& e) {
    std::cerr << kTool << ": " << projectPath << ": the analysis failed: " << e.what() << '\n';
    return 1;
  }

  if (!rtfPath.empty()) {
    plixo::ReportInput input;
    input.tree = &view.Tree();
    input.colorkeyLabels = view.ColorkeyLabels();
    input.hasComponents = analysis.Result().hasComponents;
    input.hasMarkedNodes = analysis.Result().hasMarkedNodes;
    input.dateTime = plixo::LocaleDateTime();
    // Written as it is composed: the report is never whole in memory.
    const std::string error = plixo::SaveReport(rtfPath, input);
    if (!error.empty()) {
      std::cerr << kTool << ": " << error << '\n';
      return 1;
    }
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(platform::PathFromUtf8(rtfPath), ec);
    if (ec) {
      std::cerr << kTool << ": " << rtfPath << ": the report was written but its size cannot be read: "
                << ec.message() << '\n';
      return 1;
    }
    std::cout << plixo::LocaleSizeMessage(rtfPath, size) << '\n' << std::flush;
    if (!std::cout) {
      std::cerr << kTool << ": " << rtfPath << ": the report was written but its size message cannot be "
                << "printed (the output is closed or full)\n";
      return 1;
    }
    return 0;
  }

  if (json) {
    WriteJson(stdout, analysis.Result(), view, threads);
  } else {
    plixo::WriteListing(view.Tree(), [](std::string_view piece) {
      std::fwrite(piece.data(), 1, piece.size(), stdout);
    }, threads);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::cerr << kTool << ": cannot write the output\n";
    return 1;
  }
  // Everything is written: the process ends here without taking the tree and the project
  // apart node by node (the system takes the memory back at once).
  std::cerr.flush();
  std::_Exit(0);
}

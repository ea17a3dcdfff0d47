// AnalyseProjectFile's threads: the read of the files and the analysis both keep to them.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "lsp/lsp_test_util.h"
#include "lsp/reference_index.h"

namespace lsp {
namespace {

TEST(AnalysedProjectTest, TheFilesAreReadOnTheAnalysisThreadsOnly) {
  TempFolder folder;
  std::string vbp;
  // Enough files for the reader to spread them over threads when it may.
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    folder.Write("M" + n + ".bas", "Attribute VB_Name = \"mod" + n + "\"\r\nOption Explicit\r\nPublic Sub Go" + n +
                                       "()\r\nEnd Sub\r\n");
    vbp += "Module=mod" + n + "; M" + n + ".bas\r\n";
  }
  folder.Write("P.vbp", "Type=Exe\r\n" + vbp);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::mutex mutex;
    std::set<std::thread::id> readers;
    host::ReadOptions options;
    options.codePage = 1252;
    // Every file is asked for; the wait lets other reading threads (if any) take files.
    options.replacement = [&](const std::string&) -> std::optional<std::string> {
      {
        std::lock_guard<std::mutex> lock(mutex);
        readers.insert(std::this_thread::get_id());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return std::nullopt;
    };
    std::string error;
    const auto analysed = AnalyseProjectFile((folder.Path() / "P.vbp").string(), options, threads, error);
    ASSERT_NE(analysed, nullptr) << error;
    EXPECT_EQ(analysed->facts.components.size(), 40u);
    if (threads == 1) {
      EXPECT_EQ(readers, std::set<std::thread::id>{std::this_thread::get_id()});
    } else {
      EXPECT_GT(readers.size(), 1u);
      EXPECT_LE(readers.size(), 4u);
    }
  }
}

}  // namespace
}  // namespace lsp

// Which projects a workspace holds, when a folder on the way cannot be listed.

#include "lsp/workspace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "lsp/lsp_test_util.h"

#ifdef _WIN32
constexpr bool kPosix = false;
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
constexpr bool kPosix = true;
#endif

namespace lsp {
namespace {

namespace fs = std::filesystem;

/// Folders inside one another, 200 letters a name, longer in all than any path the system
/// opens: built and taken apart by renames of short paths only.
class TooDeepFolders {
 public:
  static constexpr int kLevels = 30;

  TooDeepFolders(const fs::path& work, const fs::path& at) : work_(work), at_(at) {
    fs::create_directories(work_);
    fs::create_directory(Level(0));
    std::ofstream(Level(0) / "Lost.vbp", std::ios::binary) << "Type=Exe\r\n";
    for (int k = 1; k < kLevels; ++k) {
      fs::create_directory(Level(k));
      fs::rename(Level(k - 1), Level(k) / Name(k - 1), error_);
      if (error_) return;
    }
    fs::rename(Level(kLevels - 1), at_, error_);
  }
  ~TooDeepFolders() {
    std::error_code ec;
    fs::rename(at_, Level(kLevels - 1), ec);
    for (int k = kLevels - 1; k >= 1; --k) {
      fs::rename(Level(k) / Name(k - 1), Level(k - 1), ec);
      fs::remove(Level(k), ec);
    }
    fs::remove_all(Level(0), ec);
  }
  TooDeepFolders(const TooDeepFolders&) = delete;
  TooDeepFolders& operator=(const TooDeepFolders&) = delete;

  const std::error_code& Error() const { return error_; }

 private:
  static std::string Name(int k) { return std::string(200, static_cast<char>('a' + k % 26)) + std::to_string(k); }
  fs::path Level(int k) const { return work_ / Name(k); }

  fs::path work_, at_;
  std::error_code error_;
};

/// While it lives, the process may open one file more than it has open (on POSIX systems;
/// elsewhere it changes nothing): a walk that keeps a folder open for each level it is
/// down fails on its second level.
class OneFileMore {
 public:
#ifdef _WIN32
  OneFileMore() = default;
#else
  OneFileMore() {
    const int lowest = ::open("/dev/null", O_RDONLY);
    if (lowest < 0 || ::getrlimit(RLIMIT_NOFILE, &old_) != 0) return;
    ::close(lowest);
    rlimit few = old_;
    few.rlim_cur = static_cast<rlim_t>(lowest) + 1;
    limited_ = ::setrlimit(RLIMIT_NOFILE, &few) == 0;
  }
  ~OneFileMore() {
    if (limited_) ::setrlimit(RLIMIT_NOFILE, &old_);
  }

 private:
  rlimit old_{};
  bool limited_ = false;
#endif
};

TEST(WorkspaceTest, AFolderThatCannotBeListedIsAWarningAndTheScanGoesOn) {
  TempFolder folder;
  for (int k = 0; k < 10; ++k) {
    folder.Write("p" + std::to_string(k) + "/P" + std::to_string(k) + ".vbp", "Type=Exe\r\n");
  }
  folder.Write("Top.vbp", "Type=Exe\r\n");
  // Folders too deep to list, on POSIX systems only: Wine reads paths that long wrongly
  // (it lists them as empty folders, and takes them apart without end).
  std::optional<TooDeepFolders> deep;
  if (kPosix) {
    deep.emplace(folder.Path() / ".work", folder.Path() / "deep");
    if (deep->Error()) GTEST_SKIP() << "the folders cannot be made here: " << deep->Error().message();
  }

  WorkspaceProjects found;
  {
    // The walk keeps no more than one folder open: with one file more allowed it still
    // walks every folder.
    [[maybe_unused]] const OneFileMore few;
    found = FindWorkspaceProjects({folder.Path().string()}, 1252);
  }
  std::vector<std::string> names;
  for (const std::string& project : found.projects) names.push_back(fs::path(project).filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"P0.vbp", "P1.vbp", "P2.vbp", "P3.vbp", "P4.vbp", "P5.vbp", "P6.vbp",
                                             "P7.vbp", "P8.vbp", "P9.vbp", "Top.vbp"}));
  if (!deep) {
    EXPECT_TRUE(found.warnings.empty()) << ::testing::PrintToString(found.warnings);
    return;
  }
  ASSERT_EQ(found.warnings.size(), 1u) << ::testing::PrintToString(found.warnings);
  const std::string& warning = found.warnings[0];
  EXPECT_EQ(warning.rfind((folder.Path() / "deep").string(), 0), 0u) << warning.substr(0, 300);
  EXPECT_THAT(warning, ::testing::EndsWith("; the folder is left out"));
}

TEST(WorkspaceTest, AFolderWithoutPermissionToListIsAWarningToo) {
  TempFolder folder;
  folder.Write("open/Open.vbp", "Type=Exe\r\n");
  folder.Write("locked/Locked.vbp", "Type=Exe\r\n");
  fs::permissions(folder.Path() / "locked", fs::perms::none);
  std::error_code refused;
  fs::directory_iterator probe(folder.Path() / "locked", refused);
  if (!refused) {
    fs::permissions(folder.Path() / "locked", fs::perms::owner_all);
    GTEST_SKIP() << "this process lists folders without permission (an administrator)";
  }
  const WorkspaceProjects found = FindWorkspaceProjects({folder.Path().string()}, 1252);
  fs::permissions(folder.Path() / "locked", fs::perms::owner_all);
  ASSERT_EQ(found.projects.size(), 1u);
  EXPECT_EQ(fs::path(found.projects[0]).filename(), "Open.vbp");
  ASSERT_EQ(found.warnings.size(), 1u) << ::testing::PrintToString(found.warnings);
  EXPECT_EQ(found.warnings[0], (folder.Path() / "locked").string() + ": " + refused.message() + "; the folder is left out");
}

TEST(WorkspaceTest, HiddenFoldersAndFoldersTooDeepAreNotWalked) {
  TempFolder folder;
  folder.Write(".hidden/H.vbp", "Type=Exe\r\n");
  std::string at;
  for (int k = 0; k < 33; ++k) {
    at += "d/";
    folder.Write(at + "L" + std::to_string(k) + ".vbp", "Type=Exe\r\n");
  }
  const WorkspaceProjects found = FindWorkspaceProjects({folder.Path().string()}, 1252);
  std::vector<std::string> names;
  for (const std::string& project : found.projects) names.push_back(fs::path(project).filename().string());
  // Files 33 folders down (L32) are beyond the 32 levels; no warning for either.
  EXPECT_EQ(names.size(), 32u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "L31.vbp"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "L32.vbp"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "H.vbp"), 0);
  EXPECT_TRUE(found.warnings.empty()) << ::testing::PrintToString(found.warnings);
}

}  // namespace
}  // namespace lsp

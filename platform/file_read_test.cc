/*
 * Runs the file reading calls against real files, folders, pipes and links in a temporary folder,
 * and the device name check against a table of paths. The tests look at both layers: the status
 * that ReadFileContent returns and the exact message ReadWholeFile makes of it. What differs
 * between Windows and POSIX is chosen by the preprocessor.
 */
#include "platform/file_read.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>

#include "platform/path.h"
#include "platform/portable_test_util.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Each test gets a folder of its own, removed in TearDown even when an ASSERT ended the test
// early. At() gives paths in UTF-8, the form the calls under test take and repeat in their
// messages.
class FileReadTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = portable::MakeTemporaryFolder("read"); }
  void TearDown() override { portable::RemoveTree(dir); }
  std::string At(const std::string& name) const { return Utf8FromPath(dir / PathFromUtf8(name)); }
  fs::path dir;
};

TEST_F(FileReadTest, ReadsTheWholeFileAsItIs) {
  // The explicit length keeps what follows the embedded NUL. It counts the 33 characters and the
  // literal's closing NUL, so the file ends in a zero byte.
  const std::string bytes("line\r\nwith a NUL \0 and a lone CR\r", 34);
  const std::string path = At("m\xC3\xA9moire.bas");  // a name beyond ASCII
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is read.
  std::ofstream(PathFromUtf8(path), std::ios::binary) << bytes;
  std::string read, error;
  // The limit equals the file's size: the bound is inclusive.
  ASSERT_TRUE(ReadWholeFile(path, bytes.size(), read, error)) << error;
  EXPECT_EQ(read, bytes);
  ASSERT_TRUE(ReadWholeFile(At("m\xC3\xA9moire.bas"), 1 << 20, read, error)) << error;
  EXPECT_EQ(read, bytes);
}

TEST_F(FileReadTest, WhatIsNoReadableFileIsAnErrorNamingIt) {
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "five.bas", std::ios::binary) << "12345";
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {At("missing.bas"), At("missing.bas") + ": file not found"},
      {At("nowhere/missing.bas"), At("nowhere/missing.bas") + ": file not found"},
      {At("folder"), At("folder") + ": not a regular file"},
      {At("five.bas"), At("five.bas") + ": file too large (5 bytes; at most 4)"},
  };
  for (const auto& c : cases) {
    std::string bytes = "untouched", error;
    // The limit of 4 is one byte less than five.bas holds; the other cases fail before any size
    // matters.
    EXPECT_FALSE(ReadWholeFile(c.path, 4, bytes, error)) << c.path;
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(FileReadTest, ExistsForFilesAndFolders) {
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "file.bas", std::ios::binary) << "x";
  EXPECT_TRUE(Exists(At("folder")));
  EXPECT_TRUE(Exists(At("file.bas")));
  EXPECT_FALSE(Exists(At("missing.bas")));
  EXPECT_FALSE(Exists(At("missing/file.bas")));
}

TEST_F(FileReadTest, TheOutcomeSaysWhatIsThereForCallersThatWordItThemselves) {
  using Status = FileContent::Status;
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "five.bas", std::ios::binary) << "12345";
  std::string bytes = "untouched";
  FileContent content = ReadFileContent(At("folder"), 100, bytes);
  EXPECT_EQ(content.status, Status::kNotAFile);
  EXPECT_EQ(content.what, "a folder");
  // The old content is gone although nothing was read: the buffer is emptied on failure too.
  EXPECT_EQ(bytes, "");
  content = ReadFileContent(At("five.bas"), 4, bytes);
  EXPECT_EQ(content.status, Status::kTooLarge);
  EXPECT_EQ(content.size, 5u);
  content = ReadFileContent(At("missing.bas"), 4, bytes);
  EXPECT_EQ(content.status, Status::kMissing);
  content = ReadFileContent(At("five.bas"), 5, bytes);
  EXPECT_EQ(content.status, Status::kRead);
  EXPECT_EQ(bytes, "12345");
#ifndef _WIN32
  // A named pipe is refused without waiting for a writer; a loop of links is named one.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  content = ReadFileContent(At("pipe"), 100, bytes);
  EXPECT_EQ(content.status, Status::kNotAFile);
  EXPECT_EQ(content.what, "a named pipe (FIFO)");
  // A link may be made before its target exists, so "a" points to "b" first, and the second link
  // closes the loop.
  fs::create_symlink(dir / "b", dir / "a");
  fs::create_symlink(dir / "a", dir / "b");
  content = ReadFileContent(At("a"), 100, bytes);
  EXPECT_EQ(content.status, Status::kLinkLoop);
  std::string error;
  EXPECT_FALSE(ReadWholeFile(At("a"), 100, bytes, error));
  EXPECT_EQ(error, At("a") + ": a loop of symbolic links");
#else
  content = ReadFileContent(At("NUL"), 100, bytes);
  EXPECT_EQ(content.status, Status::kDeviceName);
#endif
}

// The table holds near misses too: "console.bas" only begins like a device name, and the "\\?\"
// prefix is not the device namespace, while "\\.\" makes even the path of an ordinary file count
// as one.
TEST(DeviceTest, DeviceNamesAndTheDeviceNamespaceOnWindowsOnly) {
  const struct {
    const char* path;
    bool device;  // on Windows; never elsewhere
  } cases[] = {
      {"CON", true},
      {"sub\\nul.bas", true},
      {"Com1.frm", true},
      {"\\\\.\\PhysicalDrive0", true},
      {"\\\\.\\C:\\Project\\Trail.bas", true},
      {"//./C:/Project/Trail.bas", true},
      {"\\\\?\\C:\\Project\\Trail.bas", false},
      {"\\\\server\\share\\Trail.bas", false},
      {"C:\\Project\\Trail.bas", false},
      {".\\Trail.bas", false},
      {"console.bas", false},
  };
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  // Off Windows the expected value is false for each row, whatever its `device` says.
  for (const auto& c : cases) EXPECT_EQ(NamesADevice(c.path), kWindows && c.device) << c.path;
}

}  // namespace
}  // namespace platform

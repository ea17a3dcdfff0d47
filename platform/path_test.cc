/*
 * Checks the path helpers on both systems from the same tables: a row holds what Windows should
 * give and, where it differs, what other systems should, and kWindows picks the side. Split
 * prepares the input for the root tests, and the other tests pass text through the UTF-8
 * conversions or compare results directly.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Cuts at both separators on every system and keeps empty names, since two of them at the front
// mark a share: "\\server\share" gives "", "", "server", "share". The round at i == size adds the
// last name.
std::vector<std::string> Split(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      parts.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

TEST(PathTest, RootsOfSplitPathsOnWindowsOnly) {
  const struct {
    const char* path;
    size_t parts;  // on Windows; 0 elsewhere
    const char* root;
  } cases[] = {
      {"C:\\Project\\Trail.bas", 1, "C:\\"},
      {"z:/Project/Trail.bas", 1, "z:\\"},
      {"\\\\server\\share\\Trail.bas", 4, "\\\\server\\share\\"},
      {"\\\\?\\Z:\\Project\\Trail.bas", 4, "\\\\?\\Z:\\"},
      {"\\\\?\\UNC\\server\\share\\Trail.bas", 6, "\\\\?\\UNC\\server\\share\\"},
      {"\\\\?\\unc\\server\\share\\Trail.bas", 6, "\\\\?\\UNC\\server\\share\\"},
      {"\\\\?\\Volume{01234567-89ab}\\Trail.bas", 4, "\\\\?\\Volume{01234567-89ab}\\"},
      {"\\\\?\\UNC\\server", 0, ""},
      {"C:", 0, ""},
      {"Project\\Trail.bas", 0, ""},
      {"\\Project\\Trail.bas", 0, ""},
      {"..\\Trail.bas", 0, ""},
  };
  for (const auto& c : cases) {
    // Starts with text in it, to show that a path without a root clears the string. In the table,
    // "C:" alone has none, and "unc" comes back as "UNC".
    std::string root = "left over";
    EXPECT_EQ(RootOfSplitPath(Split(c.path), root), kWindows ? c.parts : 0u) << c.path;
    EXPECT_EQ(root, kWindows ? c.root : "") << c.path;
  }
}

TEST(PathTest, TheNormalFormKeepsTheLongAndTheDevicePrefix) {
  const struct {
    const char* path;
    const char* windows;
    const char* posix;
  } cases[] = {
      {"\\\\?\\Z:\\Project\\.\\sub\\..\\Trail.bas", "\\\\?\\Z:\\Project\\Trail.bas",
       "\\\\?\\Z:\\Project\\.\\sub\\..\\Trail.bas"},
      {"\\\\?\\UNC\\server\\share\\a\\..\\Trail.bas", "\\\\?\\UNC\\server\\share\\Trail.bas",
       "\\\\?\\UNC\\server\\share\\a\\..\\Trail.bas"},
      {"\\\\.\\Z:\\Trail.bas", "\\\\.\\Z:\\Trail.bas", "\\\\.\\Z:\\Trail.bas"},
      {"C:\\Project\\sub\\..\\Trail.bas", "C:\\Project\\Trail.bas", "C:\\Project\\sub\\..\\Trail.bas"},
      {"/home/user/./vb/../Trail.bas", "\\home\\user\\Trail.bas", "/home/user/Trail.bas"},
  };
  for (const auto& c : cases) {
    // Elsewhere '\' is an ordinary character, so "sub\.." is part of one name and stays.
    EXPECT_EQ(Utf8FromPath(NormalPath(PathFromUtf8(c.path))), kWindows ? c.windows : c.posix) << c.path;
  }
}

TEST(PathTest, SeparatorsAndLetterCaseOfTheSystem) {
  EXPECT_EQ(FileNamesIgnoreCase(), kWindows);
  EXPECT_EQ(PathSeparators(), kWindows ? "\\/:" : "/");
  EXPECT_EQ(WithForwardSlashes("C:\\a\\b/c"), kWindows ? "C:/a/b/c" : "C:\\a\\b/c");
}

TEST(PathTest, MalformedUtf8BecomesAPathWithoutThrowing) {
  // On Windows the bad byte becomes U+FFFD; elsewhere the bytes are the name.
  EXPECT_EQ(Utf8FromPath(PathFromUtf8("caf\xE9.bas")), kWindows ? "caf\xEF\xBF\xBD.bas" : "caf\xE9.bas");
}

}  // namespace
}  // namespace platform

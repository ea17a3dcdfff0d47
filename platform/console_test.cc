#include "platform/console.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "platform/module_path.h"
#include "platform/path.h"
#include "platform/user_locale.h"

namespace platform {
namespace {

TEST(ConsoleTest, TheArgumentsComeInUtf8WithTheProgramFirst) {
  char program[] = "plixo-tool";
  char name[] = "\xC3\xBC" "bersicht.vbp";  // übersicht.vbp
  char* argv[] = {program, name, nullptr};
  const std::vector<std::string> arguments = Utf8Arguments(2, argv);
#ifdef _WIN32
  // The wide command line of this very process: the test program and its options.
  ASSERT_FALSE(arguments.empty());
  EXPECT_NE(arguments[0].find("plixo_tests"), std::string::npos) << arguments[0];
#else
  EXPECT_EQ(arguments, (std::vector<std::string>{"plixo-tool", "\xC3\xBC" "bersicht.vbp"}));
#endif
}

TEST(ConsoleTest, AStreamIntoAPipeOrFileIsNoTerminal) {
  // The test runner takes the output through pipes or files.
  EXPECT_FALSE(IsTerminal(StandardStream::kOutput));
}

TEST(ModulePathTest, NamesTheProgramThatHoldsThisCode) {
  const std::string path = ThisModulePath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(PathFromUtf8(path))) << path;
  EXPECT_EQ(Utf8FromPath(PathFromUtf8(path).filename()).rfind("plixo_tests", 0), 0u) << path;
  EXPECT_TRUE(PathFromUtf8(path).is_absolute()) << path;
}

TEST(LocalTimeTest, IsTheCalendarTimeOfTheUsersTimeZone) {
  const std::time_t now = std::time(nullptr);
  const std::tm local = LocalTime(now);
  std::tm copy = local;
  EXPECT_EQ(std::mktime(&copy), now);  // mktime reads a local time back
  EXPECT_GE(local.tm_year, 126);
}

}  // namespace
}  // namespace platform

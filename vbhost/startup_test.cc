/*
 * Tests argument parsing by direct calls, and the exit statuses by running the built program
 * through a shell. PLIXO_VBHOST and PLIXO_SOURCE_DIR must be macros that expand to string
 * literals, since they are joined to the literals beside them.
 */
#include "vbhost/startup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace vbhost {
namespace {

TEST(ParseArgumentsTest, OptionsAndTheProject) {
  StartOptions options;
  std::string message;
  // "--cmdline" stands between the two "--connect" options to show that each list keeps its own
  // order.
  ASSERT_EQ(ParseArguments({"--connect", "A.B", "--cmdline", "C.D", "--connect", "E.F", "--codepage", "1251",
                            "--grab", "/tmp/x.png", "My Project.vbp"},
                           options, message),
            ParseOutcome::kRun)
      << message;
  EXPECT_EQ(options.connect, (std::vector<std::string>{"A.B", "E.F"}));
  EXPECT_EQ(options.commandLine, (std::vector<std::string>{"C.D"}));
  EXPECT_EQ(options.codePage, 1251);
  EXPECT_EQ(options.grabFile, "/tmp/x.png");
  EXPECT_EQ(options.project, "My Project.vbp");
}

TEST(ParseArgumentsTest, WrongCallsSayWhy) {
  // Each case pairs the arguments with a fragment that the message must contain. The loop prints
  // args[0], so a case needs at least one argument.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--connect"}, "--connect needs a value"},
      {{"--codepage", "x12"}, "not a code page number: x12"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"a.vbp", "b.vbp"}, "only one project can be opened"},
  };
  for (const auto& [args, why] : cases) {
    StartOptions options;
    std::string message;
    EXPECT_EQ(ParseArguments(args, options, message), ParseOutcome::kError) << args[0];
    EXPECT_NE(message.find(why), std::string::npos) << message;
  }
  StartOptions options;
  std::string message;
  EXPECT_EQ(ParseArguments({"--help"}, options, message), ParseOutcome::kExit);
  EXPECT_NE(message.find("--connect PROGID"), std::string::npos);
  EXPECT_EQ(ParseArguments({"--version"}, options, message), ParseOutcome::kExit);
  EXPECT_EQ(message, "vbhost 1.01.0006\n");
}

// Runs a shell command; its output (stdout and stderr) and exit status.
std::pair<int, std::string> RunCommand(const std::string& command) {
  std::string output;
  // The redirection is added at the end of the text, so in a list such as "a; b" it would cover
  // only b.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, ""};
  std::array<char, 512> buffer{};
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  const int status = pclose(pipe);
  // A program ended by a signal gives -1, which no real exit status can equal.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(VbhostProgramTest, WithoutADisplayItSaysSoAndEndsWithStatusThree) {
  // Removes all three variables that HaveDisplay looks at, so the result is the same on a desktop
  // and on a build machine.
  const auto [status, output] =
      RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" PLIXO_VBHOST "' '" PLIXO_SOURCE_DIR
          "/examples/Sample/Sample.vbp'");
  EXPECT_EQ(status, 3) << output;
  EXPECT_NE(output.find("vbhost: no display"), std::string::npos) << output;
}

TEST(VbhostProgramTest, AWrongCallEndsWithStatusTwo) {
  // Arguments are checked before the display, so this gives 2 even where no display exists.
  const auto [status, output] = RunCommand("'" PLIXO_VBHOST "' --nonsense");
  EXPECT_EQ(status, 2) << output;
  EXPECT_NE(output.find("unknown option --nonsense"), std::string::npos) << output;
}

}  // namespace
}  // namespace vbhost

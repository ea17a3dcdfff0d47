/*
 * Runs plixo-xref as a separate process and checks its exit status, both output streams and the
 * files it leaves. Most tests go through the fixture's Run, while those on a failing stdout and on
 * signals start the program themselves. For listings and JSON, the expected values come from the
 * same analysis made in this process through the library, so program and library must agree. That
 * analysis uses global state in mPlixo, which has to be reset before each one. The statuses
 * expected are 0 for success, 1 for a file that cannot be read or written and 2 for a wrong call.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include "platform/win32/system.h"
#include "platform/win32/wide.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/headless_view.h"
#include "analysis/project_analysis.h"
#include "host/project_reader.h"
#include "listing/listing.h"
#include "listing/rtf_report.h"
#include "platform/path.h"
#include "platform/portable_test_util.h"
#include "shared/mplixo.h"

namespace {

namespace fs = std::filesystem;

// The environment variable PLIXO_XREF takes precedence over the program in the build folder, so
// the same tests can run against another binary.
std::string ToolPath() {
  if (const char* path = std::getenv("PLIXO_XREF")) return path;
#ifdef _WIN32
  return std::string(PLIXO_BINARY_DIR) + "/xref/plixo-xref.exe";
#else
  return std::string(PLIXO_BINARY_DIR) + "/xref/plixo-xref";
#endif
}

const std::string kSample = std::string(PLIXO_SOURCE_DIR) + "/examples/Sample/Sample.vbp";

struct Outcome {
  // The start value -1 matches none of the statuses the tests expect, so an Outcome that was never
  // filled cannot pass for a result.
  int status = -1;
  std::string out, err;
};

// Binary mode keeps CR LF as it is on Windows too. A file that cannot be opened gives an empty
// string, not an error.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class XrefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(ToolPath())) GTEST_SKIP() << "no " << ToolPath();
    dir = platform::portable::MakeTemporaryFolder("xref-test");
    // The old value has to be saved before it is overwritten. Child processes inherit this
    // process's environment, so setting LC_ALL here fixes the locale of the programs that Run
    // starts.
    if (const char* old = std::getenv("LC_ALL")) oldLocale = old;
    platform::portable::SetEnv("LC_ALL", "C");  // for the programs started
  }
  void TearDown() override {
    // An empty optional means that LC_ALL was not set before; it is then removed again, not left
    // behind as an empty string.
    if (oldLocale) {
      platform::portable::SetEnv("LC_ALL", *oldLocale);
    } else {
      platform::portable::UnsetEnv("LC_ALL");
    }
    fs::remove_all(dir);
  }

  // The arguments are taken by value because the program's path is inserted in front of them.
  // Calls within one test share the "io" folder, so a test keeps what it needs in the returned
  // Outcome.
  Outcome Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ToolPath());
    const fs::path io = dir / "io";
    fs::create_directories(io);
    const platform::portable::ProcessOutcome run = platform::portable::RunProgram(arguments, io);
    return Outcome{run.status, run.out, run.err};
  }

  fs::path dir;
  std::optional<std::string> oldLocale;
};

/// The sample's tree, analysed in this process.
struct Analysed {
  host::ReadResult read;
  plixo::HeadlessView view;
  // ResetAll must come before the analysis because results such as mPlixo::HasMarkedNodes are
  // global and would otherwise carry over from an earlier test. The project that was read and the
  // view are members, so both stay alive while a test walks the tree.
  Analysed() {
    read = host::ReadProjectFile(kSample);
    mPlixo::ResetAll();
    plixo::ProjectAnalysis analysis;
    plixo::HeadlessVBE vbe(read.ActiveProject());
    analysis.AnalyseProject(vbe, view);
  }
};

TEST_F(XrefTest, PrintsTheListingExactly) {
  const Outcome run = Run({kSample});
  ASSERT_EQ(run.status, 0) << run.err;
  Analysed expected;
  EXPECT_EQ(run.out, plixo::ListingText(expected.view.Tree()));
  // The listing uses CR LF between lines, and a module's line starts with an apostrophe and one
  // tab. The next check requires that the text ends without a line break.
  EXPECT_NE(run.out.find("\r\n'\tmSample (Module)\r\n"), std::string::npos);
  EXPECT_NE(run.out.back(), '\n');
  EXPECT_EQ(run.err, "");
}

TEST_F(XrefTest, PrintsTheTreeAsJson) {
  const Outcome run = Run({"--json", kSample});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  Analysed expected;
  const plixo::ReferenceTree& tree = expected.view.Tree();
  EXPECT_EQ(doc["project"], "Sample");
  EXPECT_EQ(doc["hasComponents"], true);
  // This reads the global that the analysis in Analysed has just set, so expected must be
  // constructed before this line.
  EXPECT_EQ(doc["hasMarkedNodes"], mPlixo::HasMarkedNodes);
  ASSERT_EQ(doc["colorKey"].size(), 6u);
  // Colour labels count from 1 in the view but from 0 in the JSON array: label 1 is colorKey[0]
  // and label 6 is colorKey[5].
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(doc["colorKey"][i - 1], expected.view.ColorkeyLabel(i));
  ASSERT_EQ(doc["nodes"].size(), static_cast<size_t>(tree.Count()));
  const nlohmann::json& root = doc["nodes"][0];
  EXPECT_EQ(root["index"], 1);
  EXPECT_EQ(root["key"], "X0Root");
  EXPECT_EQ(root["level"], 0);
  EXPECT_TRUE(root["parent"].is_null());
  EXPECT_EQ(root["text"], "Sample (Project)");
  EXPECT_EQ(root["foreColor"], 0);
  EXPECT_EQ(root["backColor"], 16777215);
  // Tree nodes count from 1 while the JSON array counts from 0, so node i is found at position i -
  // 1. The "index" and "parent" fields keep the tree's own numbering.
  for (plixo::NodeIndex i = 1; i <= tree.Count(); ++i) {
    const nlohmann::json& node = doc["nodes"][static_cast<size_t>(i - 1)];
    // The eight fields are index, key, level, parent, text, foreColor, backColor and children. A
    // field added to the JSON fails here until this test covers it.
    ASSERT_EQ(node.size(), 8u);
    EXPECT_EQ(node["index"], i);
    EXPECT_EQ(node["key"], tree[i].key.view());
    EXPECT_EQ(node["level"], tree[i].level);
    // The root has null as its parent in the JSON, which was checked above, so the tree's value is
    // compared only from node 2 on.
    if (i > 1) {
      EXPECT_EQ(node["parent"], tree[i].parent);
    }
    EXPECT_EQ(node["text"], tree[i].text.view());
    EXPECT_EQ(node["foreColor"], tree[i].foreColor);
    EXPECT_EQ(node["backColor"], tree[i].backColor);
    std::vector<int> children;
    // Child gives the first child and Next the following sibling, with 0 ending the chain. The
    // vectors are compared whole, so the order of the children counts as well.
    for (plixo::NodeIndex c = tree.Child(i); c != 0; c = tree.Next(c)) children.push_back(c);
    EXPECT_EQ(node["children"].get<std::vector<int>>(), children);
  }
}

TEST_F(XrefTest, WritesTheReportAndPrintsItsSize) {
  const fs::path report = dir / "Report.rtf";
  const Outcome run = Run({"--rtf", report.string(), kSample});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(fs::exists(report));
  const auto size = fs::file_size(report);
  // rfind with position 0 can match only at the very start, so this tests for a prefix without
  // searching the whole report.
  EXPECT_EQ(Slurp(report).rfind("{\\rtf1", 0), 0u);
#ifdef _WIN32
  // Windows: the user's regional settings, whatever the environment's LC_ALL says.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // The expected message is formatted in this process, so it has to take on the user's locale for
  // the call. The name of the previous locale was copied into a string because a later setlocale
  // may overwrite the returned text.
  std::setlocale(LC_ALL, "");
  EXPECT_EQ(run.out, plixo::LocaleSizeMessage(report.string(), size) + "\n");
  std::setlocale(LC_ALL, before.c_str());
#else
  // The C locale groups no digits.
  const std::string kb = std::to_string((size * 10 + 512) / 1024 / 10) + "." +
                         std::to_string((size * 10 + 512) / 1024 % 10);
  // The size is rounded to tenths of a kB in whole numbers, and a single digit before the point
  // gets a leading zero. For 5000 bytes, (50000 + 512) / 1024 is 49, which gives "4.9" and then
  // "04.9 kB (5000 Bytes)".
  EXPECT_EQ(run.out, "File REPORT.RTF saved; " + (kb.size() < 4 ? "0" + kb : kb) + " kB (" +
                         std::to_string(size) + " Bytes)\n");
#endif
}

TEST_F(XrefTest, TheSizeMessageCapitalisesEveryLetterOfTheName) {
  // The literal is split after \xBC because the b and e that follow are hexadecimal digits and
  // would be read as part of the escape.
  const fs::path report = dir / platform::PathFromUtf8("\xC3\xBC" "bersicht.rtf");  // übersicht.rtf
  const Outcome run = Run({"--rtf", platform::Utf8FromPath(report), kSample});
  ASSERT_EQ(run.status, 0) << run.err;
  // In UTF-8, ü is C3 BC and Ü is C3 9C. The fixture sets LC_ALL to C, so on POSIX the capital
  // cannot depend on a locale that knows the letter.
  EXPECT_EQ(run.out.rfind("File \xC3\x9C" "BERSICHT.RTF saved; ", 0), 0u) << run.out;
}

TEST_F(XrefTest, AReportThatCannotBeWrittenFails) {
  // The folder "missing" is never created, so the report has no place to go. The program must name
  // the path, and no report may exist afterwards.
  const std::string report = (dir / "missing" / "r.rtf").string();
  const Outcome run = Run({"--rtf", report, kSample});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(report), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(report));
}

TEST_F(XrefTest, ASizeMessageThatCannotBePrintedFails) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX: /dev/full and a closed stdout through the shell";
#else
  const fs::path report = dir / "Report.rtf";
  // Writes to /dev/full fail for lack of space, and >&- starts the program with stdout closed. Run
  // collects stdout itself, so these cases need a shell.
  for (const std::string redirect : {">/dev/full", ">&-"}) {
    // The report of the previous round is removed first; otherwise the existence check at the end
    // of the loop could pass on the old file.
    fs::remove(report);
    const std::string command = "LC_ALL=C '" + ToolPath() + "' --rtf '" + report.string() + "' '" + kSample +
                                "' " + redirect + " 2>'" + (dir / "err").string() + "' </dev/null";
    // std::system returns a wait status, not the exit code, so it has to be taken apart with
    // WIFEXITED and WEXITSTATUS.
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << redirect;
    EXPECT_EQ(WEXITSTATUS(raw), 1) << redirect;
    const std::string err = Slurp(dir / "err");
    EXPECT_NE(err.find(report.string() + ": the report was written but its size message cannot be printed"),
              std::string::npos)
        << err;
    // Status 1 here concerns only the message: the report itself was written and must stay.
    EXPECT_TRUE(fs::exists(report)) << redirect;
  }
#endif
}

TEST_F(XrefTest, AReportOntoWhatIsNotARegularFileIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX: named pipes (Windows: the report tests refuse device names)";
#else
  // Opening a FIFO for writing normally blocks until a reader comes, and there is none here. The
  // program must recognise the pipe, refuse it and leave it in place, not replace it with a
  // regular file.
  const fs::path fifo = dir / "pipe.rtf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const Outcome run = Run({"--rtf", fifo.string(), kSample});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "plixo-xref: Cannot write the report \"" + fifo.string() +
                         "\": it is a named pipe (FIFO), not a file; it is left as it is\n");
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(fs::is_fifo(fifo));
#endif
}

TEST_F(XrefTest, AReportOntoAFileAnotherProgramHoldsOpenSaysItIsInUse) {
#ifndef _WIN32
  GTEST_SKIP() << "Windows: files held open without sharing";
#else
  const std::string report = platform::Utf8FromPath(dir / "Held.rtf");
  std::ofstream(dir / "Held.rtf", std::ios::binary) << "old";
  // FILE_SHARE_READ alone lets others read the file but not write or delete it while the handle is
  // open. The stream above is a temporary and is closed at the end of its statement, so it does
  // not get in the way.
  const HANDLE held = ::CreateFileW(platform::win32::WidePath(report).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const Outcome run = Run({"--rtf", report, kSample});
  ::CloseHandle(held);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "plixo-xref: Cannot write the report \"" + report +
                         "\": the file is in use by another program; it is left as it is\n");
  EXPECT_EQ(run.out, "");
  // The handle was closed right after the run, and the old content shows that the refused report
  // changed nothing.
  EXPECT_EQ(Slurp(dir / "Held.rtf"), "old");
#endif
}

/// A project whose report is some megabytes long: every procedure calls two others.
[[maybe_unused]] fs::path WriteLargeProject(const fs::path& dir) {
  // This makes 40 x 600 = 24000 procedures with 48000 calls.
  constexpr int kModules = 40, kProcedures = 600;
  std::ofstream vbp(dir / "Large.vbp", std::ios::binary);
  vbp << "Type=Exe\r\n";
  for (int m = 0; m < kModules; ++m) {
    const std::string name = "mLarge" + std::to_string(m);
    vbp << "Module=" << name << "; " << name << ".bas\r\n";
    std::ofstream bas(dir / (name + ".bas"), std::ios::binary);
    bas << "Attribute VB_Name = \"" << name << "\"\r\n";
    for (int p = 0; p < kProcedures; ++p) {
      // Procedure p of module m calls the next one in its module and the one with its own number
      // in the next module, both wrapping round. P39x599 therefore calls P39x0 and P0x599, and
      // every call has a target.
      bas << "Public Sub P" << m << "x" << p << "()\r\n    P" << m << "x" << (p + 1) % kProcedures << "\r\n    P"
          << (m + 1) % kModules << "x" << p << "\r\nEnd Sub\r\n";
    }
  }
  vbp << "Name=\"Large\"\r\n";
  // Both streams close when they go out of scope, so the files are complete on disk by the time
  // the caller uses the path.
  return dir / "Large.vbp";
}

TEST_F(XrefTest, AnInterruptedReportLeavesTheOldFileAndNoTemporaryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX: signals, fork and inotify";
#else
  const fs::path project = WriteLargeProject(dir);
  fs::create_directories(dir / "out");
  const fs::path report = dir / "out" / "Report.rtf";
  for (const int signal : {SIGINT, SIGTERM}) {
    // The signal goes the moment the temporary file appears. The writer may still win the
    // race and finish first; a few tries catch it in the middle.
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      { std::ofstream(report, std::ios::binary) << "old"; }
      // The watch is set up before the fork so that no event can be missed, and after "old" was
      // written so that the creation of Report.rtf itself is not reported.
      const int watch = ::inotify_init1(IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(::inotify_add_watch(watch, (dir / "out").c_str(), IN_CREATE), 0);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // The child silences its output and then becomes the program. Only if execl fails does it
        // go on to _exit, which ends it without running this test process's exit handlers.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(ToolPath().c_str(), "plixo-xref", "--rtf", report.c_str(), project.c_str(), nullptr);
        ::_exit(127);
      }
      // The first file made in the folder; a run that makes none ends the wait after a minute.
      pollfd ready{watch, POLLIN, 0};
      // The kernel writes inotify_event records into this buffer, so it needs their alignment.
      alignas(inotify_event) char events[4096];
      // A timeout or a failed poll gives -1 without reading, since the read could block forever.
      // The signal is sent in either case, and n is checked only after the child has been
      // collected.
      const ssize_t n = ::poll(&ready, 1, 60000) == 1 ? ::read(watch, events, sizeof events) : -1;
      ::kill(pid, signal);
      ::close(watch);
      int raw = 0;
      // Until waitpid collects it, even a finished child keeps its process id, so the kill above
      // cannot hit an unrelated process.
      ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
      ASSERT_GT(n, 0);
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(dir / "out")) names.push_back(entry.path().filename().string());
      // This holds whoever wins the race: an interrupted run must remove its temporary file, and a
      // finished one has turned it into the report.
      EXPECT_EQ(names, std::vector<std::string>{"Report.rtf"}) << "signal " << signal;
      const std::string content = Slurp(report);
      // The content tells the two outcomes apart: "old" means that the signal came in time, and
      // anything else must be a new report.
      if (content == "old") {
        caught = true;
        // A shell shows this as 128 + the signal's number: 130 and 143.
        ASSERT_TRUE(WIFSIGNALED(raw)) << raw;
        EXPECT_EQ(WTERMSIG(raw), signal);
      } else {
        EXPECT_EQ(content.rfind("{\\rtf1", 0), 0u);  // finished before the signal came
      }
    }
    EXPECT_TRUE(caught) << "signal " << signal << " never came while the report was written";
  }
#endif
}

TEST_F(XrefTest, AnUnreadableProjectNamesTheFile) {
  const std::string missing = (dir / "Nothing.vbp").string();
  Outcome run = Run({missing});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Nothing.vbp"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");

  // A folder exists under the given name but cannot be read as a file, which is a different
  // failure from the missing path above.
  fs::create_directories(dir / "Folder.vbp");
  run = Run({(dir / "Folder.vbp").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Folder.vbp"), std::string::npos) << run.err;

  // This file can be read but has no Type= line. It must be refused with that reason, not analysed
  // as an empty project.
  std::ofstream(dir / "passwd", std::ios::binary) << "root:x:0:0:root:/root:/bin/bash\n";
  run = Run({(dir / "passwd").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "plixo-xref: " + (dir / "passwd").string() + ": not a project file: it has no Type= line\n");
  EXPECT_EQ(run.out, "");
}

TEST_F(XrefTest, WrongCallsExitWithTwo) {
  // The cases are no arguments, an unknown option, two output forms at once, two bad code pages, a
  // second project and an empty report name.
  const std::vector<std::string> cases[] = {
      {},
      {"--no-such-option", kSample},
      {"--json", "--rtf", "x.rtf", kSample},
      {"--codepage", "99999", kSample},
      {"--codepage", "abc", kSample},
      {kSample, "second"},
      {"--rtf", "", kSample},
  };
  for (const std::vector<std::string>& arguments : cases) {
    const Outcome run = Run(arguments);
    // The brackets keep an empty argument visible in a failure message, as in [--rtf][][...].
    std::string call;
    for (const std::string& a : arguments) call += "[" + a + "]";
    EXPECT_EQ(run.status, 2) << call;
    EXPECT_NE(run.err, "") << call;
    EXPECT_EQ(run.out, "") << call;
  }
}

TEST_F(XrefTest, HelpAndVersion) {
  Outcome run = Run({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("--rtf"), std::string::npos);
  EXPECT_NE(run.out.find("--codepage"), std::string::npos);
  run = Run({"--version"});
  EXPECT_EQ(run.status, 0);
  // The version is written out here, so this line has to change together with the program's
  // version.
  EXPECT_NE(run.out.find("1.01.0006"), std::string::npos) << run.out;
}

TEST_F(XrefTest, OtherCodePagesAndWarnings) {
  // A Greek module name in code page 1253, and a component file that is missing.
  std::ofstream(dir / "G.vbp", std::ios::binary)
      << "Type=Exe\r\nModule=mGreek; mGreek.bas\r\nModule=mGone; mGone.bas\r\nName=\"G\"\r\n";
  // In code page 1253 the bytes E1 E2 E3 are the letters αβγ, which the listing must print in
  // UTF-8 as CE B1 CE B2 CE B3.
  std::ofstream(dir / "mGreek.bas", std::ios::binary)
      << "Attribute VB_Name = \"mGreek\"\r\nPublic \xE1\xE2\xE3 As Long\r\n";
  // A missing component does not stop the run: the status stays 0, the rest is listed, and the
  // warning that names mGone.bas goes to stderr.
  const Outcome run = Run({"--codepage", "1253", (dir / "G.vbp").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("'\t\t\xCE\xB1\xCE\xB2\xCE\xB3 (Public)"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("warning"), std::string::npos);
  EXPECT_NE(run.err.find("mGone.bas"), std::string::npos) << run.err;
}

}  // namespace

namespace {

TEST_F(XrefTest, EveryThreadCountGivesTheSameOutput) {
  // The output on one thread is the reference for the other counts and for a call without
  // --threads.
  const Outcome listing = Run({"--threads", "1", kSample});
  const Outcome json = Run({"--threads", "1", "--json", kSample});
  ASSERT_EQ(listing.status, 0) << listing.err;
  ASSERT_EQ(json.status, 0) << json.err;
  for (const std::string threads : {"2", "8", "64"}) {
    EXPECT_EQ(Run({"--threads", threads, kSample}).out, listing.out) << threads;
    EXPECT_EQ(Run({"--threads", threads, "--json", kSample}).out, json.out) << threads;
  }
  EXPECT_EQ(Run({kSample}).out, listing.out);
  // Zero, negative, non-numeric and too large counts are refused as wrong calls, with nothing on
  // stdout.
  for (const std::string wrong : {"0", "-1", "x", "5000"}) {
    const Outcome run = Run({"--threads", wrong, kSample});
    EXPECT_EQ(run.status, 2) << wrong;
    EXPECT_NE(run.err, "") << wrong;
    EXPECT_EQ(run.out, "") << wrong;
  }
}

}  // namespace

namespace {

/// A project large enough for many ranges of nodes and batches of components, with
/// texts beyond ASCII: the listing and the JSON are the same on one thread and on many,
/// the listing is the library's, and every JSON node reads back as the tree's.
TEST_F(XrefTest, ALargeProjectGivesTheSameOutputOnAnyNumberOfThreads) {
  std::ofstream vbp(dir / "L.vbp", std::ios::binary);
  vbp << "Type=Exe\r\n";
  for (int k = 0; k < 90; ++k) {
    const std::string name = "mPart" + std::to_string(k);
    vbp << "Module=" << name << "; " << name << ".bas\r\n";
    std::ofstream out(dir / (name + ".bas"), std::ios::binary);
    out << "Attribute VB_Name = \"" << name << "\"\r\nPublic gCount" << k << " As Long\r\n";
    for (int p = 0; p < 4; ++p) {
      // F6 DF are ö and ß in code page 1252. The literal is split before the e because that is a
      // hexadecimal digit and would extend the escape.
      out << "Public Sub Gr\xF6\xDF" "e" << p << "_" << k << "()\r\n";
      for (int b = 0; b < 25; ++b) {
        // The 25 values of b give 25 different modules: for k = 13 the sum runs from 91 to 115,
        // which gives modules 1 to 25. Together, 90 x 4 x 25 = 9000 such lines each use two
        // counters and call one procedure.
        const int other = (k * 7 + b) % 90;
        out << "    gCount" << other << " = gCount" << k << " + 1: Gr\xF6\xDF" "e" << b % 4 << "_" << other
            << " ' \"x\"\r\n";
      }
      out << "End Sub\r\n";
    }
  }
  vbp << "Name=\"Large\"\r\n";
  // This stream would otherwise stay open until the end of the test, and the program could read an
  // incomplete project file. The module files are closed at the end of each round.
  vbp.close();
  const std::string project = platform::Utf8FromPath(dir / "L.vbp");

  const Outcome listing = Run({"--threads", "1", project});
  const Outcome json = Run({"--threads", "1", "--json", project});
  ASSERT_EQ(listing.status, 0) << listing.err;
  ASSERT_EQ(json.status, 0) << json.err;
  for (const std::string threads : {"3", "8"}) {
    EXPECT_EQ(Run({"--threads", threads, project}).out, listing.out) << threads;
    EXPECT_EQ(Run({"--threads", threads, "--json", project}).out, json.out) << threads;
  }

  const host::ReadResult read = host::ReadProjectFile(project);
  ASSERT_TRUE(read.ok()) << read.error;
  mPlixo::ResetAll();
  plixo::HeadlessView view;
  plixo::ProjectAnalysis analysis;
  // The library's tree is built on one thread, so it is a reference that does not depend on how
  // the work is divided.
  analysis.SetThreads(1);
  plixo::HeadlessVBE vbe(read.ActiveProject());
  analysis.AnalyseProject(vbe, view);
  const plixo::ReferenceTree& tree = view.Tree();
  // More than 12288 nodes are required, so that shrinking the generated project cannot quietly
  // turn this into a test of a small tree.
  ASSERT_GT(tree.Count(), 3 * 4096);
  EXPECT_EQ(listing.out, plixo::ListingText(tree));
  const nlohmann::json parsed = nlohmann::json::parse(json.out);
  ASSERT_EQ(parsed["nodes"].size(), static_cast<size_t>(tree.Count()));
  for (plixo::NodeIndex i = 1; i <= tree.Count(); ++i) {
    const nlohmann::json& node = parsed["nodes"][static_cast<size_t>(i - 1)];
    // ASSERT stops at the first node that differs, where EXPECT could report thousands of them.
    ASSERT_EQ(node["key"].get<std::string>(), std::string(tree[i].key)) << i;
    ASSERT_EQ(node["text"].get<std::string>(), std::string(tree[i].text)) << i;
    // Only the number of children is compared here; the test on the sample compares their indices
    // and order.
    ASSERT_EQ(node["children"].size(), static_cast<size_t>(tree[i].children)) << i;
  }
}

}  // namespace

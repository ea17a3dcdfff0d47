// The Windows build of plixo-xref against this one: both run on the same projects and
// must give byte-identical listings and JSON, the same RTF report but for its date, and
// refuse bad input the same way. The Windows program runs under Wine (scripts/wine-run.sh
// in the prefix of the Windows build folder). Runs on Linux only; ./test.sh builds the
// Windows program first, elsewhere the test says what it misses.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/encoding.h"
#include "platform/portable_test_util.h"

namespace {

namespace fs = std::filesystem;
using platform::portable::ProcessOutcome;
using platform::portable::RunProgram;

std::string Env(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

const std::string kWindowsBuild = Env("PLIXO_WIN32_BUILD", std::string(PLIXO_SOURCE_DIR) + "/build-win32");
const std::string kWindowsTool = kWindowsBuild + "/xref/plixo-xref.exe";
const std::string kWineRun = std::string(PLIXO_SOURCE_DIR) + "/scripts/wine-run.sh";
const std::string kSample = std::string(PLIXO_SOURCE_DIR) + "/examples/Sample/Sample.vbp";

std::string LinuxTool() {
  return Env("PLIXO_XREF", std::string(PLIXO_BINARY_DIR) + "/xref/plixo-xref");
}

/// The report without its date: the text between the title's run and the end of its
/// paragraph.
std::string WithoutDate(std::string rtf) {
  const size_t title = rtf.find("Cross Reference Listing for ");
  const size_t gap = title == std::string::npos ? title : rtf.find("\\ulnone      ", title);
  const size_t end = gap == std::string::npos ? gap : rtf.find("\\par", gap);
  if (end != std::string::npos) rtf.erase(gap, end - gap);
  return rtf;
}

/// Windows paths in messages read as this system's: '\' as '/'.
std::string Slashed(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

/// A generated project: components in one code page, some with CR LF, some with LF and
/// one with CR alone; names with the code page's letters; members used across
/// components; comments and strings with bytes the code page leaves undefined.
struct ProjectShape {
  int codePage;
  std::string word;  // a letter-word of the code page (UTF-8)
  int components;
  int linesPerComponent;
};

void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

const std::string kRaw = "\x02raw:";

std::string Generate(const fs::path& folder, const ProjectShape& shape) {
  const auto codec = host::AnsiCodec::Get(shape.codePage);
  const auto ansi = [&](const std::string& utf8) { return codec->Encode(utf8); };
  std::string vbp = "Type=Exe\r\n";
  for (int c = 0; c < shape.components; ++c) {
    const std::string n = std::to_string(c);
    const bool isClass = c % 3 == 1, isForm = c % 3 == 2;
    const std::string name = (isClass ? "c" : isForm ? "f" : "m") + shape.word + n;
    const std::string file = name + (isClass ? ".cls" : isForm ? ".frm" : ".bas");
    const std::string eol = c % 4 == 3 ? "\r" : c % 2 == 0 ? "\r\n" : "\n";
    std::vector<std::string> lines;
    if (isForm) {
      lines = {"VERSION 5.00", "Begin VB.Form " + name, "   Caption         =   \"" + shape.word + "\"",
               "   ClientHeight    =   3000", "End"};
    } else if (isClass) {
      lines = {"VERSION 1.0 CLASS", "BEGIN", "  MultiUse = -1  'True", "END"};
    }
    lines.push_back("Attribute VB_Name = \"" + name + "\"");
    lines.push_back("Option Explicit");
    lines.push_back("' " + shape.word + " \x01 tab\there");
    lines.push_back("Public " + shape.word + "Total" + n + " As Long");
    lines.push_back("Private m" + shape.word + n + " As String");
    int member = 0;
    while (static_cast<int>(lines.size()) < shape.linesPerComponent) {
      const std::string proc = shape.word + "Step" + n + "_" + std::to_string(member);
      const std::string other = shape.word + "Step" + std::to_string((c + 1) % shape.components) + "_" +
                                std::to_string(member);
      const bool isFunction = member % 2 == 1;
      lines.push_back((member % 3 == 0 ? "Private " : "Public ") +
                      std::string(isFunction ? "Function " : "Sub ") + proc + "(ByVal x As Long)" +
                      (isFunction ? " As Long" : ""));
      lines.push_back("    Dim " + shape.word + " As Long");
      lines.push_back("    " + shape.word + " = x + " + shape.word + "Total" + n);
      lines.push_back("    " + shape.word + "Total" + n + " = " + shape.word + " ' " + proc + " again");
      lines.push_back("    m" + shape.word + n + " = \"" + proc + " " + shape.word + "\" & m" + shape.word + n);
      lines.push_back("    If x > 0 Then " + other + " x - 1");
      // Undefined and double-byte bytes before a use: its column counts each as one.
      lines.push_back(kRaw + std::string("    m") + shape.word + n + " = \"\x81\x8D\xAA\xD2\xC4\xE3\" & " +
                      shape.word + "Total" + n);
      if (isFunction) lines.push_back("    " + proc + " = " + shape.word + " * 2");
      lines.push_back(isFunction ? "End Function" : "End Sub");
      lines.push_back("");
      ++member;
    }
    std::string bytes;
    for (const std::string& line : lines) {
      // A line marked raw keeps its bytes beyond ASCII as they are; the rest is encoded.
      if (line.rfind(kRaw, 0) == 0) {
        const std::string raw = line.substr(kRaw.size());
        const size_t quote = raw.find('"'), close = raw.rfind('"');
        bytes += ansi(raw.substr(0, quote + 1)) + raw.substr(quote + 1, close - quote - 1) +
                 ansi(raw.substr(close)) + eol;
      } else {
        bytes += ansi(line) + eol;
      }
    }
    // Bytes the code page may leave undefined, in a comment and a string.
    bytes += "' undefined: \x81\x8D\x8F\x90\x9D \xAA\xD2\xFF" + eol;
    bytes += "Const k" + std::to_string(c) + " = \"\x81\x98\"" + eol;
    WriteBytes(folder / file, bytes);
    vbp += ansi(std::string(isClass ? "Class=" : isForm ? "Form=" : "Module=") +
                (isForm ? "" : name + "; ") + file) +
           "\r\n";
  }
  vbp += ansi("Name=\"P" + shape.word + "\"") + "\r\n";
  const fs::path path = folder / ("P" + std::to_string(shape.codePage) + ".vbp");
  WriteBytes(path, vbp);
  return path.string();
}

class WindowsBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kWindowsTool)) {
      GTEST_SKIP() << "no Windows build at " << kWindowsTool << " (./test.sh builds it)";
    }
    if (std::system("command -v wine >/dev/null 2>&1") != 0) GTEST_SKIP() << "wine is missing";
    dir_ = platform::portable::MakeTemporaryFolder("equal-answers");
    platform::portable::SetEnv("LC_ALL", "C");
  }
  void TearDown() override {
    platform::portable::UnsetEnv("LC_ALL");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  ProcessOutcome Linux(std::vector<std::string> args) {
    args.insert(args.begin(), LinuxTool());
    return Run(args);
  }
  ProcessOutcome Windows(std::vector<std::string> args) {
    args.insert(args.begin(), {kWineRun, kWindowsBuild + "/wineprefix", kWindowsTool});
    // (wine-run.sh gives Wine a UTF-8 locale, in which it reads the names written here.)
    ProcessOutcome outcome = Run(args);
    outcome.err = Slashed(outcome.err);
    return outcome;
  }

  /// Both programs on one project: listing, JSON (with every code page given) and
  /// report, each compared byte for byte (the report without its date).
  void ExpectEqualAnswers(const std::string& project, const std::string& codePage) {
    SCOPED_TRACE(project + " in code page " + codePage);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--codepage", codePage, project},
          std::vector<std::string>{"--json", "--codepage", codePage, project}}) {
      const ProcessOutcome linux = Linux(args), windows = Windows(args);
      ASSERT_EQ(linux.status, 0) << linux.err;
      EXPECT_EQ(windows.status, 0) << windows.err;
      EXPECT_GT(linux.out.size(), 100u);
      EXPECT_TRUE(linux.out == windows.out) << args[0] << ": the outputs differ (" << linux.out.size()
                                            << " and " << windows.out.size() << " bytes)";
      EXPECT_EQ(linux.err, "");
      EXPECT_EQ(windows.err, "");
    }
    const std::string linuxReport = (dir_ / "linux.rtf").string();
    const std::string windowsReport = (dir_ / "windows.rtf").string();
    const ProcessOutcome linux = Linux({"--rtf", linuxReport, "--codepage", codePage, project});
    const ProcessOutcome windows = Windows({"--rtf", windowsReport, "--codepage", codePage, project});
    ASSERT_EQ(linux.status, 0) << linux.err;
    ASSERT_EQ(windows.status, 0) << windows.err;
    const std::string a = platform::portable::ReadWholeFile(linuxReport);
    const std::string b = platform::portable::ReadWholeFile(windowsReport);
    EXPECT_NE(WithoutDate(a), a) << "the report's date was not found";
    EXPECT_TRUE(WithoutDate(a) == WithoutDate(b)) << "the reports differ (" << a.size() << " and "
                                                  << b.size() << " bytes)";
  }

  ProcessOutcome Run(const std::vector<std::string>& args) {
    const fs::path io = dir_ / ("io" + std::to_string(runs_++));
    fs::create_directories(io);
    return RunProgram(args, io);
  }

  fs::path dir_;
  int runs_ = 0;
};

TEST_F(WindowsBuildTest, TheSampleGivesTheSameAnswers) { ExpectEqualAnswers(kSample, "1252"); }

TEST_F(WindowsBuildTest, GeneratedProjectsInSeveralCodePagesGiveTheSameAnswers) {
  const ProjectShape shapes[] = {
      {1252, "Gr\u00F6\u00DFe", 6, 600},
      {1251, "\u0421\u0447\u0435\u0442", 5, 500},
      {1253, "\u03B1\u03B2\u03B3", 4, 500},
      {936, "\u8BA1\u6570", 5, 500},
  };
  for (const ProjectShape& shape : shapes) {
    const fs::path folder = dir_ / ("cp" + std::to_string(shape.codePage));
    const std::string project = Generate(folder, shape);
    ExpectEqualAnswers(project, std::to_string(shape.codePage));
  }
}

TEST_F(WindowsBuildTest, BadInputIsRefusedTheSameWay) {
  // A project whose entries name a missing file, a form without its End, a binary file
  // and a file named twice; and projects that cannot be read at all.
  WriteBytes(dir_ / "A.bas", "Attribute VB_Name = \"modA\"\r\nPublic Sub Go()\r\nEnd Sub\r\n");
  WriteBytes(dir_ / "Broken.frm", "VERSION 5.00\r\nBegin VB.Form f\r\n   Caption = \"x\"\r\n");
  WriteBytes(dir_ / "Binary.bas", std::string("Attribute VB_Name = \"b\"\r\n\0\0", 27));
  const std::string vbp = (dir_ / "P.vbp").string();
  WriteBytes(vbp, "Type=Exe\r\nModule=modA; A.bas\r\nModule=Gone; Gone.bas\r\nForm=Broken.frm\r\n"
                  "Module=b; Binary.bas\r\nModule=modA; a.BAS\r\nName=\"P\"\r\n");
  WriteBytes(dir_ / "Zero.vbp", std::string("Type=Exe\r\n\0", 11));
  WriteBytes(dir_ / "Long.vbp", "Module=" + std::string(70000, 'x') + "\r\n");
  fs::create_directories(dir_ / "Folder.vbp");
  const std::vector<std::vector<std::string>> calls = {
      {vbp},
      {(dir_ / "Missing.vbp").string()},
      {(dir_ / "Zero.vbp").string()},
      {(dir_ / "Long.vbp").string()},
      {(dir_ / "Folder.vbp").string()},
      {},
      {"--codepage", "99999", vbp},
      {"--codepage", "abc", vbp},
      {"--json", "--rtf", (dir_ / "x.rtf").string(), vbp},
      {"--no-such-option", vbp},
  };
  for (const std::vector<std::string>& args : calls) {
    const ProcessOutcome linux = Linux(args), windows = Windows(args);
    const std::string call = args.empty() ? "(nothing)" : args.back();
    EXPECT_EQ(linux.status, windows.status) << call;
    EXPECT_TRUE(linux.out == windows.out) << call;
    EXPECT_EQ(linux.err, windows.err) << call;
  }
  const ProcessOutcome warned = Linux({vbp});
  EXPECT_NE(warned.err.find("Gone.bas: file not found"), std::string::npos) << warned.err;

  // A report that cannot be written fails on both and leaves nothing behind.
  const fs::path missing = dir_ / "no-such-folder" / "r.rtf";
  const ProcessOutcome linux = Linux({"--rtf", missing.string(), kSample});
  const ProcessOutcome windows = Windows({"--rtf", missing.string(), kSample});
  EXPECT_EQ(linux.status, 1);
  EXPECT_EQ(windows.status, 1);
  EXPECT_NE(windows.err.find(missing.string()), std::string::npos) << windows.err;
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

}  // namespace

#endif  // _WIN32

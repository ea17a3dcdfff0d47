// The registration tool: registering and unregistering the built library, silence, and
// the messages and exit status of each failure.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <vector>
#include <iterator>
#include <string>

#include "addin/fake_environment_test_util.h"

namespace plixo {
namespace {

// One finished run of the tool. A status of -1 means it did not end by itself with an exit code,
// which no expected status equals.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class RegsvrTest : public ::testing::Test {
 protected:
  // Runs the tool to its end in a child process. PLIXO_REGISTRY points the child at this fixture's
  // file, so Registry() reads back what the child wrote, and the offscreen platform lets Qt start
  // without a display.
  Outcome Regsvr(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PLIXO_REGISTRY", QString::fromStdString(registry_.Path()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(PLIXO_REGSVR, arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    Outcome run;
    // exitCode() has a meaning only after a normal exit, so a crash is turned into -1 instead of
    // passing for a real status.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
  }

  // Reads the raw bytes, so the \r\n line ends compare exactly. A file that cannot be opened gives
  // an empty string, which also satisfies the checks that a key is absent.
  std::string Registry() const {
    std::ifstream in(registry_.Path(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // googletest builds a new fixture for each test, so registrations carry over between runs within
  // one test but not from one test to the next.
  testenv::TemporaryRegistry registry_;
};

TEST_F(RegsvrTest, RegistersAndUnregistersTheLibrary) {
  const Outcome registered = Regsvr({PLIXO_WENDLOCK});
  EXPECT_EQ(registered.status, 0) << registered.err;
  EXPECT_EQ(registered.out, std::string("DllRegisterServer in ") + PLIXO_WENDLOCK + " succeeded.\n");
  EXPECT_EQ(registered.err, "");
  EXPECT_THAT(Registry(), ::testing::HasSubstr("[HKEY_CURRENT_USER\\Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Plixo.dWendlock]"));

  // Works on the file the first run left behind, so there is a key to remove.
  const Outcome removed = Regsvr({"/u", PLIXO_WENDLOCK});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, std::string("DllUnregisterServer in ") + PLIXO_WENDLOCK + " succeeded.\n");
  EXPECT_THAT(Registry(), ::testing::Not(::testing::HasSubstr("Plixo.dWendlock")));
}

// The order of the runs matters: the first registers, the second unregisters with '-' and capital
// letters, and the third fails to load.
TEST_F(RegsvrTest, SilentPrintsNothing) {
  for (const QStringList& arguments :
       {QStringList{"/s", PLIXO_WENDLOCK}, QStringList{"-S", "-U", PLIXO_WENDLOCK},
        QStringList{"/s", "/no/such/library.so"}}) {
    const Outcome run = Regsvr(arguments);
    EXPECT_EQ(run.out, "") << arguments.join(' ').toStdString();
    EXPECT_EQ(run.err, "") << arguments.join(' ').toStdString();
  }
  // The key is gone only if "-S" and "-U" were both taken as options. The run printed nothing, so
  // the registry is the only evidence that it did its work.
  EXPECT_THAT(Registry(), ::testing::Not(::testing::HasSubstr("Plixo.dWendlock")));
  // Registers once more, to show that a silent run still does its work and reports status 0.
  EXPECT_EQ(Regsvr({"/s", PLIXO_WENDLOCK}).status, 0);
  EXPECT_THAT(Registry(), ::testing::HasSubstr("Plixo.dWendlock"));
}

// The path also starts with '/', but only two-character arguments count as flags, so it is taken
// as the library and reaches dlopen.
TEST_F(RegsvrTest, ALibraryThatCannotBeLoaded) {
  const Outcome run = Regsvr({"/no/such/library.so"});
  EXPECT_EQ(run.status, 3);
  EXPECT_THAT(run.err, ::testing::HasSubstr("The module \"/no/such/library.so\" failed to load."));
  EXPECT_EQ(run.out, "");
}

TEST_F(RegsvrTest, ALibraryWithoutTheEntryPoint) {
  // The C math library loads by its bare name but exports no such entry point, so dlopen succeeds
  // and dlsym fails. With /u the message must name DllUnregisterServer.
  const Outcome run = Regsvr({"/u", "libm.so.6"});
  EXPECT_EQ(run.status, 4);
  EXPECT_THAT(run.err, ::testing::HasSubstr(
                           "The module \"libm.so.6\" was loaded but the entry point DllUnregisterServer was not found."));
}

TEST_F(RegsvrTest, AFailedRegistrationReportsTheCodeAndTheRegistryFault) {
  { std::ofstream(registry_.Path(), std::ios::binary) << "not a registry\r\n"; }
  // The temporary stream above closes at the end of its own statement, so the bytes are in the
  // file before the tool starts.
  const Outcome run = Regsvr({PLIXO_WENDLOCK});
  EXPECT_EQ(run.status, 5);
  EXPECT_THAT(run.err, ::testing::HasSubstr("the call to DllRegisterServer failed with error code 0x80040201."));
  EXPECT_THAT(run.err, ::testing::HasSubstr(registry_.Path() + ":1:"));
  // A file that could not be understood must stay as it was, byte for byte, and not be replaced by
  // a fresh registry.
  EXPECT_EQ(Registry(), "not a registry\r\n");
}

TEST_F(RegsvrTest, AFailedWriteReportsItsReason) {
  // A registry the user may read but not write (checked in, say).
  const std::string before = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\r\n";
  { std::ofstream(registry_.Path(), std::ios::binary) << before; }
  // An assertion that stops the test, because the runs below prove nothing if the file is still
  // writable.
  ASSERT_EQ(::chmod(registry_.Path().c_str(), 0444), 0);
  for (const QStringList& arguments : {QStringList{PLIXO_WENDLOCK}, QStringList{"/u", PLIXO_WENDLOCK}}) {
    const Outcome run = Regsvr(arguments);
    // One argument is the registration, which has to write and so ends with 5. Two arguments are
    // the /u run, which ends with 0 even on a read-only file, since the file holds no key of the
    // add-in to remove.
    EXPECT_EQ(run.status, arguments.size() == 1 ? 5 : 0) << run.err;
    if (arguments.size() == 1) {
      EXPECT_THAT(run.err, ::testing::HasSubstr("the call to DllRegisterServer failed with error code 0x80040201.\n"));
      EXPECT_THAT(run.err, ::testing::HasSubstr(registry_.Path() + ": cannot write the registry file: the file is "
                                                                   "read-only (no write permission)"));
    }
  }
  EXPECT_EQ(Registry(), before);
}

// All rounds share one registry file. Rounds 0 and 2 start four registrations; in round 1 the
// processes with i = 1 and i = 3 unregister instead.
TEST_F(RegsvrTest, FourProcessesRegisteringAtOnceAllSucceed) {
  constexpr int kProcesses = 4;
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<QProcess>> processes;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PLIXO_REGISTRY", QString::fromStdString(registry_.Path()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    for (int i = 0; i < kProcesses; ++i) {
      // QProcess can be neither copied nor moved, so the vector holds pointers.
      processes.push_back(std::make_unique<QProcess>());
      processes.back()->setProcessEnvironment(environment);
      // Registering and unregistering at once as well: each is one change, so every
      // process sees the registry either before or after another's whole change.
      processes.back()->start(PLIXO_REGSVR, round == 1 && i % 2 == 1 ? QStringList{"/u", PLIXO_WENDLOCK}
                                                                     : QStringList{PLIXO_WENDLOCK});
    }
    // Waiting starts only once all four are running; a wait inside the loop above would run them
    // one after another and test no overlap.
    for (auto& process : processes) {
      ASSERT_TRUE(process->waitForFinished(60000));
      EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    const std::string file = Registry();
    // After round 1 the key is there or not depending on which process came last, so only the exit
    // codes are checked for it.
    if (round != 1) {
      size_t sections = 0;
      // Searching on from at + 1 finds each header once. The closing bracket in the text keeps
      // subkeys of the add-in from being counted.
      for (size_t at = file.find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Plixo.dWendlock]");
           at != std::string::npos; at = file.find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Plixo.dWendlock]", at + 1)) {
        ++sections;
      }
      // Zero would mean that a registration was lost, and two or more that a process added its key
      // without seeing another's.
      EXPECT_EQ(sections, 1u) << file;
      EXPECT_THAT(file, ::testing::HasSubstr("\"LoadBehavior\"=dword:00000001"));
      EXPECT_THAT(file, ::testing::HasSubstr("\"CommandLineSafe\"=dword:00000001"));
    }
  }
}

// The cases are no argument at all, an unknown flag, two libraries, and an option without a
// library. Each is refused before anything is loaded.
TEST_F(RegsvrTest, BadArgumentsShowTheUsage) {
  for (const QStringList& arguments :
       {QStringList{}, QStringList{"/x", PLIXO_WENDLOCK}, QStringList{PLIXO_WENDLOCK, PLIXO_WENDLOCK},
        QStringList{"/u"}}) {
    const Outcome run = Regsvr(arguments);
    EXPECT_EQ(run.status, 1) << arguments.join(' ').toStdString();
    EXPECT_THAT(run.err, ::testing::HasSubstr("Usage: regsvr [/u] [/s] LIBRARY"));
  }
}

}  // namespace
}  // namespace plixo

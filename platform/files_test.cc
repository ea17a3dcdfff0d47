/*
 * Checks ReplaceFile on a real file system: the tests set up files in a folder of their own, call
 * it, then compare the reason it returned, the content on the disk and the names in the folder,
 * where a leftover temporary file would show. The preprocessor picks the POSIX or the Windows
 * half, and each half has a fixture that makes the folder before a test and clears it away after.
 * On POSIX, the cases that change signals or limits run in child processes, and the parent then
 * inspects what the child left on the disk. Reasons are mostly compared word for word, so
 * rewording a message means changing it here too.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

// The POSIX side's tests: modes, owners, links, pipes, sockets, devices, signals. The
// Windows side's are at the end of the file.
#ifndef _WIN32
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Gives a test an empty folder under /tmp, so that the names and modes found there come from that
// test alone. The helpers reach the disk without ReplaceFile, which is therefore not checked by
// means of itself.
class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, not a pointer to a literal: mkdtemp puts the real name in place of the six
    // X's, and dir is taken from the changed text.
    char pattern[] = "/tmp/plixo-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // Removing an entry needs write permission on the folder that holds it, so the owner's rights
    // are added back first. Errors go to `ignored`: a failed cleanup does not fail the test.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir, ignored);
  }
  static std::string Read(const fs::path& p) {
    // Binary, and read to the end with CR LF kept. A file that cannot be opened gives "", the same
    // as an empty one, so the tests expect content that is not empty.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const fs::path& p, const std::string& text) {
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // the caller's next step.
    std::ofstream(p, std::ios::binary) << text;
  }
  /// The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Lists the top level only, in the unspecified order of the system, hence the sort. Links are
    // listed under their own names and not followed.
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static mode_t Mode(const fs::path& p) {
    // lstat, not stat: for a link this gives the mode of the link itself, which is how a test sees
    // that a link is still one. The result holds the type bits too, so callers mask with 07777 for
    // permissions or S_IFMT for the type.
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
  }
  fs::path dir;
};

TEST_F(ReplaceFileTest, ReplacesTheFileKeepsItsPermissionsAndLeavesNoTemporaryFile) {
  const fs::path path = dir / "m.bas";
  Write(path, "old");
  // 0640 is not what the common umask 022 would give a new file (0644), so finding it afterwards
  // shows that it came from the old file.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  EXPECT_EQ(ReplaceFile(path.string(), "new\r\n"), "");
  EXPECT_EQ(Read(path), "new\r\n");
  EXPECT_EQ(Mode(path) & 07777, 0640u);
  EXPECT_EQ(Names(), std::vector<std::string>{"m.bas"});
}

TEST_F(ReplaceFileTest, ANewFileGetsThePermissionsOfTheUmask) {
  // A new file starts from 0666 and loses the bits of the mask: 0666 without 022 is 0644, without
  // 077 it is 0600, without 002 it is 0664.
  for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}, {002, 0664}}) {
    // The umask belongs to the whole process, so the previous one is put back right after the
    // call, before anything is checked.
    const mode_t old = ::umask(mask);
    const fs::path path = dir / ("new-" + std::to_string(mask));
    EXPECT_EQ(ReplaceFile(path.string(), "x"), "");
    ::umask(old);
    EXPECT_EQ(Mode(path) & 07777, mode) << std::oct << mask;
  }
}

TEST_F(ReplaceFileTest, ThroughLinksTheirFinalTargetIsReplacedAndTheLinksStay) {
  fs::create_directories(dir / "real");
  const fs::path target = dir / "real" / "m.bas";
  Write(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
  fs::create_symlink("real/m.bas", dir / "relative.bas");  // relative to the link's folder
  fs::create_symlink(dir / "relative.bas", dir / "chain.bas");
  // Two steps to follow: chain.bas holds the full path of relative.bas, whose text "real/m.bas"
  // counts from the folder of that link and not from the current directory.
  EXPECT_EQ(ReplaceFile((dir / "chain.bas").string(), "new"), "");
  EXPECT_TRUE(fs::is_symlink(dir / "chain.bas"));
  EXPECT_TRUE(fs::is_symlink(dir / "relative.bas"));
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(Mode(target) & 07777, 0604u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"chain.bas", "real", "relative.bas"}));

  // A link that names nothing yet: its target is created.
  fs::create_symlink("real/later.bas", dir / "dangling.bas");
  EXPECT_EQ(ReplaceFile((dir / "dangling.bas").string(), "made"), "");
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.bas"));
  EXPECT_EQ(Read(dir / "real" / "later.bas"), "made");
}

TEST_F(ReplaceFileTest, ALoopOfLinksIsSaidToBeOne) {
  fs::create_symlink(dir / "b", dir / "a");
  fs::create_symlink(dir / "a", dir / "b");
  fs::create_symlink(dir / "self", dir / "self");
  // "a" leads to "b" and back, while "self" names itself. Following either would never end, so the
  // call must give up by itself; the checks below show that it neither replaced a link nor added a
  // file.
  for (const char* name : {"a", "self"}) {
    EXPECT_EQ(ReplaceFile((dir / name).string(), "x"), "a loop of symbolic links") << name;
  }
  EXPECT_TRUE(fs::is_symlink(dir / "a"));
  EXPECT_TRUE(fs::is_symlink(dir / "self"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "self"}));
}

/// Makes a character device that discards what is written (a copy of /dev/null) when the
/// process may; else a link to /dev/null, which such a process cannot replace anyway.
fs::path MakeDevice(const fs::path& at) {
  // Making a device node takes a privilege that ordinary users lack, so failure here is expected
  // and leads to the link. Either way the result is `at`, and the caller has to accept both forms.
  if (::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) return at;
  fs::create_symlink("/dev/null", at);
  return at;
}

TEST_F(ReplaceFileTest, WhatIsNotARegularFileIsRefusedAndLeftAsItIs) {
  fs::create_directories(dir / "folder" / "inside");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir / "socket").string();
  // sun_path is an array of fixed size. Strictly less leaves room for the terminating zero that
  // strcpy writes after the path.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  ::strcpy(address.sun_path, socketPath.c_str());
  // bind is what creates the socket's entry in the folder. The entry does not vanish when the
  // descriptor is closed, so it goes with the folder.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const fs::path device = MakeDevice(dir / "device");
  fs::create_symlink(dir / "fifo", dir / "to-fifo");

  const struct {
    const char* name;
    mode_t type;
    std::string reason;
  } cases[] = {
      {"folder", S_IFDIR, "it is a folder, not a file; it is left as it is"},
      {"fifo", S_IFIFO, "it is a named pipe (FIFO), not a file; it is left as it is"},
      {"socket", S_IFSOCK, "it is a socket, not a file; it is left as it is"},
      {"to-fifo", S_IFLNK,
       "its link target " + (dir / "fifo").string() + " is a named pipe (FIFO), not a file; it is left as it is"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceFile((dir / c.name).string(), "x"), c.reason) << c.name;
    // The type is that of the entry itself: "to-fifo" has to be a link still, not a file put in
    // the link's place.
    EXPECT_EQ(Mode(dir / c.name) & S_IFMT, c.type) << c.name;
  }
  // Only a part is compared, as the start depends on MakeDevice: a device node gives "it is a
  // device", a link gives "its link target /dev/null is a device". The check after it follows
  // links and so holds for both.
  const std::string reason = ReplaceFile(device.string(), "x");
  EXPECT_NE(reason.find("is a device, not a file; it is left as it is"), std::string::npos) << reason;
  EXPECT_TRUE(fs::is_character_file(device));
  EXPECT_EQ(ReplaceFile((dir / "folder/").string(), "x"), "the name ends with '/': it names a folder, not a file");
  EXPECT_EQ(ReplaceFile("", "x"), "the file name is empty");
  EXPECT_TRUE(fs::exists(dir / "folder" / "inside"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"device", "fifo", "folder", "socket", "to-fifo"}));
  ::close(sock);
}

TEST_F(ReplaceFileTest, AFileWithoutWritePermissionIsRefusedEvenForItsOwner) {
  // 0444 and 0555 are read-only for everyone (the superuser too); 0466 denies its owner.
  for (const mode_t mode : {0444, 0555, 0400, 0466}) {
    // The mode is written in decimal here: 0444 becomes "locked-292", the name that the link at
    // the end of the test points to.
    const fs::path path = dir / ("locked-" + std::to_string(mode));
    Write(path, "checked in");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    // 0444, 0555 and 0400 have no write bit at all and are refused for the superuser as well. 0466
    // has write bits for group and others, so only a process that is the owner, and not the
    // superuser, is denied.
    if (mode == 0466 && ::geteuid() == 0) {
      // The superuser may write what an owner may not: the owner here is nobody, in a child
      // process that has become nobody.
      ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
      // The folder has just been opened to everyone, so nobody could make a temporary file in it.
      // A refusal then comes from the file's own mode and not from the folder's.
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // The group goes first: once the user is given up, the process no longer has the right to
        // change its group.
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        // The child reports through its exit status: 0 for the expected refusal, 1 for another
        // result, 2 when it could not become nobody. It leaves with _exit, so that the exit
        // handlers and buffers copied from the parent do not run a second time.
        const bool refused = dropped && ReplaceFile(path.string(), "new") ==
                                            "the file is read-only (no write permission); it is left as it is";
        ::_exit(!dropped ? 2 : refused ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
      EXPECT_EQ(Read(path), "checked in");
      continue;
    }
    EXPECT_EQ(ReplaceFile(path.string(), "new"), "the file is read-only (no write permission); it is left as it is")
        << std::oct << mode;
    EXPECT_EQ(Read(path), "checked in");
    EXPECT_EQ(Mode(path) & 07777, mode);
  }
  // Through a link, the message names the target.
  fs::create_symlink(dir / "locked-292", dir / "link");
  EXPECT_EQ(ReplaceFile((dir / "link").string(), "new"),
            "its link target " + (dir / "locked-292").string() + " is read-only (no write permission); it is left as it is");
}

TEST_F(ReplaceFileTest, TheOwnerAndGroupStayAsFarAsTheProcessMay) {
  const fs::path path = dir / "shared.bas";
  Write(path, "old");
  uid_t owner = ::geteuid();
  gid_t group = ::getegid();
  // A new file would get the process's own user and, as a rule, its group, so the old file is
  // given others. The superuser may choose any; an ordinary user can only hand the file to another
  // group it belongs to.
  if (::geteuid() == 0) {
    owner = 65534;  // nobody
    group = 65534;
  } else {
    // Asked with size 0, getgroups returns the number of groups without storing any; the second
    // call fills the vector made to that size.
    std::vector<gid_t> groups(static_cast<size_t>(::getgroups(0, nullptr)));
    ::getgroups(static_cast<int>(groups.size()), groups.data());
    const auto other = std::find_if(groups.begin(), groups.end(), [](gid_t g) { return g != ::getegid(); });
    if (other == groups.end()) GTEST_SKIP() << "the user is in one group only";
    group = *other;
  }
  ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  EXPECT_EQ(ReplaceFile(path.string(), "new"), "");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(Read(path), "new");
}

TEST_F(ReplaceFileTest, AFolderThatIsNotThereOrCannotBeWrittenIsNamed) {
  EXPECT_EQ(ReplaceFile((dir / "missing" / "m.bas").string(), "x"),
            "its folder " + (dir / "missing").string() + " does not exist");
  // Permission bits do not hold back the superuser, so this case would succeed there instead of
  // failing.
  if (::geteuid() != 0) {
    fs::create_directories(dir / "closed");
    // Without an option, permissions() replaces the whole mode: read and search for the owner, no
    // write. The folder can be entered, but nothing can be created in it.
    fs::permissions(dir / "closed", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(ReplaceFile((dir / "closed" / "m.bas").string(), "x"),
              "a temporary file cannot be made in " + (dir / "closed").string() + ": Permission denied");
  }
  EXPECT_EQ(Names(), (::geteuid() != 0 ? std::vector<std::string>{"closed"} : std::vector<std::string>{}));
}

TEST_F(ReplaceFileTest, AWriteThatFailsOrIsAbandonedLeavesTheOldFile) {
  const fs::path path = dir / "r.rtf";
  Write(path, "old");
  // The producer's own reason comes back unchanged, and the piece already appended must not reach
  // the target.
  EXPECT_EQ(ReplaceFile(path.string(),
                        [](const AppendToFile& append) {
                          append("part of it");
                          return std::string("the report was cancelled");
                        }),
            "the report was cancelled");
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"r.rtf"});

  // A file size limit makes the write fail part way, as a full disk would.
  EXPECT_EXIT(
      {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 1000;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string reason = ReplaceFile(path.string(), std::string(5000, 'x'));
        std::_Exit(reason == "writing failed: File too large" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The child was limited to files of 1000 bytes and tried to write 5000. With SIGXFSZ ignored,
  // the write returns an error instead of ending the process. The limit ended with the child,
  // while its files are still here to be checked.
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"r.rtf"});
}

TEST_F(ReplaceFileTest, AnInterruptRemovesTheTemporaryFileAndEndsWithTheSignal) {
  const fs::path path = dir / "big.rtf";
  Write(path, "old");
  // The default action is set explicitly in the child, since a process can inherit an ignored
  // signal from whatever started it, and it would then not end.
  for (const int signal : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          ::signal(signal, SIG_DFL);
          ReplaceFile(path.string(), [signal](const AppendToFile& append) {
            append(std::string(1 << 16, 'x'));
            ::raise(signal);
            // Not reached: raise returns only after the signal has been handled, and here that
            // ends the process. Were it to survive, the _Exit(0) further down would fail the
            // expectation.
            append("never written");
            return std::string();
          });
          std::_Exit(0);
        },
        ::testing::KilledBySignal(signal), "")
        << signal;
    EXPECT_EQ(Read(path), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"big.rtf"});
  }
}

TEST_F(ReplaceFileTest, AnIgnoredInterruptStaysIgnoredAndAHandlerOfTheProgramStaysItsOwn) {
  const fs::path path = dir / "big.rtf";
  EXPECT_EXIT(
      {
        ::signal(SIGINT, SIG_IGN);
        const std::string reason = ReplaceFile(path.string(), [](const AppendToFile& append) {
          append("first ");
          ::raise(SIGINT);
          append("second");
          return std::string();
        });
        struct sigaction after {};
        ::sigaction(SIGINT, nullptr, &after);
        std::_Exit(reason.empty() && after.sa_handler == SIG_IGN ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The file did not exist before; the child made it. Both pieces are there, so the signal between
  // them did not disturb the write.
  EXPECT_EQ(Read(path), "first second");

  EXPECT_EXIT(
      {
        static volatile sig_atomic_t seen = 0;
        ::signal(SIGTERM, [](int) { seen = 1; });
        const std::string reason = ReplaceFile(path.string(), [](const AppendToFile& append) {
          ::raise(SIGTERM);
          append("handled");
          return std::string();
        });
        struct sigaction after {};
        ::sigaction(SIGTERM, nullptr, &after);
        std::_Exit(reason.empty() && seen == 1 && after.sa_handler != SIG_DFL ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The program's own handler ran (seen is 1) and returned, after which the write went on to its
  // end. `seen` is static because a lambda used as a signal handler cannot capture anything.
  EXPECT_EQ(Read(path), "handled");

  // Outside a write, the default action is back.
  EXPECT_EQ(ReplaceFile(path.string(), "x"), "");
  // The handlers above were set in child processes, so this process still had its own setting when
  // it made the write just before.
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace platform
#endif  // _WIN32

#ifdef _WIN32
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/path.h"
#include "platform/portable_test_util.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The POSIX side's tests by name, so that a Windows run lists them as skipped and why.
#define PLIXO_POSIX_ONLY(name, reason) \
  TEST(ReplaceFileTest, name) { GTEST_SKIP() << "POSIX: " reason; }
// Each line becomes a test that only skips. The list is kept by hand, so a new POSIX test needs a
// line here. These use the suite name ReplaceFileTest with plain TEST, which GoogleTest does not
// allow to be mixed with a fixture, hence the other name of the fixture below.
PLIXO_POSIX_ONLY(ReplacesTheFileKeepsItsPermissionsAndLeavesNoTemporaryFile, "file modes")
PLIXO_POSIX_ONLY(ANewFileGetsThePermissionsOfTheUmask, "the umask")
PLIXO_POSIX_ONLY(ThroughLinksTheirFinalTargetIsReplacedAndTheLinksStay, "symbolic links")
PLIXO_POSIX_ONLY(ALoopOfLinksIsSaidToBeOne, "symbolic links")
PLIXO_POSIX_ONLY(WhatIsNotARegularFileIsRefusedAndLeftAsItIs, "named pipes, sockets, device nodes")
PLIXO_POSIX_ONLY(AFileWithoutWritePermissionIsRefusedEvenForItsOwner, "file modes")
PLIXO_POSIX_ONLY(TheOwnerAndGroupStayAsFarAsTheProcessMay, "owners and groups")
PLIXO_POSIX_ONLY(AFolderThatIsNotThereOrCannotBeWrittenIsNamed, "folder modes")
PLIXO_POSIX_ONLY(AWriteThatFailsOrIsAbandonedLeavesTheOldFile, "a file size limit (setrlimit)")
PLIXO_POSIX_ONLY(AnInterruptRemovesTheTemporaryFileAndEndsWithTheSignal, "signals")
PLIXO_POSIX_ONLY(AnIgnoredInterruptStaysIgnoredAndAHandlerOfTheProgramStaysItsOwn, "signals")
#undef PLIXO_POSIX_ONLY

class WindowsReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = portable::MakeTemporaryFolder("files"); }
  // Windows does not delete a file with the read-only attribute, so write permission is added
  // throughout the tree before it is removed.
  void TearDown() override {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    }
    fs::remove_all(dir);
  }
  // Goes through a path and back to UTF-8, so the result can be passed to ReplaceFile and also be
  // compared with the paths in its messages.
  std::string At(const std::string& name) const { return Utf8FromPath(dir / PathFromUtf8(name)); }
  size_t Count() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
    return n;
  }
  fs::path dir;
};

TEST_F(WindowsReplaceFileTest, ReplacesAndCreatesWithoutATemporaryFileLeft) {
  const std::string path = At("r\u00E9port.rtf");  // a name beyond the ANSI code page's reach
  EXPECT_EQ(ReplaceFile(path, "first\r\n"), "");
  EXPECT_EQ(portable::ReadWholeFile(PathFromUtf8(path)), "first\r\n");  // binary: CR LF kept
  EXPECT_EQ(ReplaceFile(path, "second"), "");
  EXPECT_EQ(portable::ReadWholeFile(PathFromUtf8(path)), "second");
  EXPECT_EQ(Count(), 1u);
}

TEST_F(WindowsReplaceFileTest, TheOldFilesAttributesStay) {
  const std::string path = At("kept.rtf");
  ASSERT_EQ(ReplaceFile(path, "old"), "");
  const std::wstring wide = win32::WidePath(path);
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(ReplaceFile(path, "new"), "");
  EXPECT_EQ(portable::ReadWholeFile(PathFromUtf8(path)), "new");
  // A newly made file is not hidden, so this attribute can only come from the old one.
  EXPECT_NE(::GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(Count(), 1u);
}

TEST_F(WindowsReplaceFileTest, WhatCannotBeWrittenIsRefusedAndLeftAsItIs) {
  fs::create_directories(dir / "folder" / "inside");
  const std::string locked = At("locked.bas");
  std::ofstream(PathFromUtf8(locked), std::ios::binary) << "checked in";
  // Windows has one read-only attribute in place of these bits; taking away all three write
  // permissions is what sets it.
  fs::permissions(PathFromUtf8(locked), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {At("folder"), "it is a folder, not a file; it is left as it is"},
      {locked, "the file is read-only (no write permission); it is left as it is"},
      {At("NUL"), "it is a device, not a file; it is left as it is"},
      {At("com1.txt"), "it is a device, not a file; it is left as it is"},
      {At("missing\\x.rtf"), "its folder " + At("missing") + " does not exist"},
      {At("folder") + "\\", "the name ends with '\\': it names a folder, not a file"},
      {"", "the file name is empty"},
  };
  // "NUL" and "com1.txt" show that a device name counts inside a folder, in small letters and with
  // an extension.
  for (const auto& c : cases) EXPECT_EQ(ReplaceFile(c.path, "x"), c.reason) << c.path;
  EXPECT_EQ(portable::ReadWholeFile(PathFromUtf8(locked)), "checked in");
  EXPECT_TRUE(fs::exists(dir / "folder" / "inside"));
  // Just the folder and the locked file: the refused names left nothing behind, not even a
  // temporary file.
  EXPECT_EQ(Count(), 2u);
}

TEST_F(WindowsReplaceFileTest, AFileHeldOpenByAnotherProgramIsSaidToBeInUse) {
  // As an editor or a viewer holds a document: reading, with or without letting others
  // write, but not delete or rename it.
  for (const DWORD sharing : {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    const std::string path = At("open.rtf");
    ASSERT_EQ(ReplaceFile(path, "old"), "");
    // None of the three modes includes FILE_SHARE_DELETE, so the system lets no one rename or
    // delete the file while this handle is open.
    const HANDLE held = ::CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReplaceFile(path, "new"), "the file is in use by another program; it is left as it is") << sharing;
    ::CloseHandle(held);
    // The handle has to be closed before this: with a sharing mode of 0, this read could not open
    // the file either.
    EXPECT_EQ(portable::ReadWholeFile(PathFromUtf8(path)), "old") << sharing;
    EXPECT_EQ(Count(), 1u) << sharing;  // no temporary file left
    EXPECT_EQ(ReplaceFile(path, "new"), "") << sharing;  // once it is closed, it is written
    ASSERT_TRUE(::DeleteFileW(win32::WidePath(path).c_str()));
  }
}

TEST_F(WindowsReplaceFileTest, AnAbandonedWriteLeavesTheOldFile) {
  const std::string path = At("r.rtf");
  ASSERT_EQ(ReplaceFile(path, "old"), "");
  EXPECT_EQ(ReplaceFile(path,
                        [](const AppendToFile& append) {
                          append("part of it");
                          return std::string("the report was cancelled");
                        }),
            "the report was cancelled");
  EXPECT_EQ(portable::ReadWholeFile(PathFromUtf8(path)), "old");
  EXPECT_EQ(Count(), 1u);
}

TEST_F(WindowsReplaceFileTest, PathsLongerThanTheClassicLimitWork) {
  // Folders of 60 characters until the file's path is over 300 characters long.
  std::string path = Utf8FromPath(dir);
  // Each round adds 61 characters, separator included: from a folder of 40 it takes five rounds to
  // reach 345. The folders are made one at a time, as CreateDirectoryW creates only the last name
  // of a path.
  while (path.size() < 300) {
    path += "\\" + std::string(60, 'd');
    ASSERT_TRUE(::CreateDirectoryW(win32::WidePath(path).c_str(), nullptr)) << path;
  }
  path += "\\report.rtf";
  // The first call creates the file and the second replaces it, so both ways of putting it in
  // place meet the long path.
  EXPECT_EQ(ReplaceFile(path, "long"), "");
  EXPECT_EQ(ReplaceFile(path, "longer"), "");
  const HANDLE h = ::CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buffer[16] = {};
  DWORD n = 0;
  ::ReadFile(h, buffer, sizeof buffer, &n, nullptr);
  ::CloseHandle(h);
  EXPECT_EQ(std::string(buffer, n), "longer");
  // std::filesystem stops at the classic limit here: the tree goes the system's way.
  EXPECT_TRUE(::DeleteFileW(win32::WidePath(path).c_str()));
  // The first cut takes off the file name, and each later one the folder just removed. The deepest
  // goes first, since RemoveDirectoryW takes only empty folders, and the loop stops at the length
  // of the fixture's own folder.
  for (path.resize(path.rfind('\\')); path.size() > Utf8FromPath(dir).size(); path.resize(path.rfind('\\'))) {
    EXPECT_TRUE(::RemoveDirectoryW(win32::WidePath(path).c_str())) << path;
  }
}

}  // namespace
}  // namespace platform
#endif  // _WIN32

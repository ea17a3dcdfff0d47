/*
 * Drives the registry calls against a real file in a temporary folder and compares status codes,
 * returned bytes and the file's exact contents. RegistryTest points PLIXO_REGISTRY at that file
 * before each of its tests and restores the variable afterwards; in between, a test typically
 * writes the file, works through key handles and reads the file back. Texts cross the calls in
 * code page 1252 while the file holds UTF-8. Further tests race several processes on one file and
 * check how the environment picks the path. On Windows the last ones unset PLIXO_REGISTRY and
 * check the calls against the system's registry.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <future>
#include <thread>
#include <vector>

#include "platform/portable_test_util.h"
#include "platform/registry_file.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Relative to a root key, because the calls take the root as a handle of its own. It names the key
// that kFontFile defines.
constexpr const char* kVbaKey = "Software\\Microsoft\\VBA\\Microsoft Visual Basic";

/// Restores an environment variable when the test ends.
class ScopedEnv {
 public:
  // A null value unsets the variable for the object's lifetime. The old value is copied before the
  // change, since the pointer from getenv may not survive it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? portable::SetEnv(name, value) : portable::UnsetEnv(name);
  }
  // An empty old_ means the variable was not set before, which is restored by unsetting it, not by
  // setting it to an empty text.
  ~ScopedEnv() { old_ ? portable::SetEnv(name_, *old_) : portable::UnsetEnv(name_); }

 private:
  // The pointer is kept, not a copy, so the name must outlive the object; a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

class RegistryTest : public ::testing::Test {
 protected:
  // The folder "user" is named but not created, so a test begins without a file or its folder
  // unless it calls WriteFile.
  void SetUp() override {
    dir_ = portable::MakeTemporaryFolder("registry");
    file_ = (dir_ / "user" / "registry.reg").string();
    env_.emplace("PLIXO_REGISTRY", file_.c_str());
  }
  void TearDown() override {
    // The variable goes back first, so that it no longer names a file in a folder being removed.
    env_.reset();
    fs::remove_all(dir_);
  }

  // Binary mode keeps CR LF and the raw bytes as given. The stream is a temporary that closes at
  // the end of its statement, so the text is on disk before the next registry call.
  void WriteFile(const std::string& text) {
    fs::create_directories(fs::path(file_).parent_path());
    std::ofstream(file_, std::ios::binary) << text;
  }
  // Gives an empty string when the file cannot be opened.
  std::string ReadFile() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  /// Files in the registry's folder other than the registry and its lock file.
  int StrayFiles() const {
    // Counts what an interrupted or careless write would leave behind, such as a temporary file.
    // The folder must exist, because directory_iterator throws otherwise.
    int n = 0;
    for (const auto& e : fs::directory_iterator(fs::path(file_).parent_path())) {
      const std::string name = e.path().filename().string();
      n += name != "registry.reg" && name != "registry.reg.lock";
    }
    return n;
  }

  fs::path dir_;
  std::string file_;
  // Optional so that SetUp and TearDown decide its lifetime. A ScopedEnv inside a test body ends
  // before TearDown, so the two restore in the right order.
  std::optional<ScopedEnv> env_;
};

// The text ends without the blank line that the writer puts after each key. Any rewrite would
// change its bytes, so comparing ReadFile() with it also shows that nothing was written. "Accents"
// mixes letters that 1252 has with a Chinese character that it lacks.
const char kFontFile[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\VBA\\Microsoft Visual Basic]\r\n"
    "\"Fontface\"=\"Courier New\"\r\n"
    "\"Fontheight\"=dword:0000000c\r\n"
    "\"Wide\"=hex(b):01,02,03,04,05,06,07,08\r\n"
    "\"Accents\"=\"Gr\xC3\xBC\xC3\x9F\x65 \xE4\xB8\xAD \xE2\x82\xAC\"\r\n"
    "\"Empty\"=\"\"\r\n";

TEST_F(RegistryTest, QueryReportsSizesAsThePlatformDoes) {
  WriteFile(kFontFile);
  HKEY key = 0;
  ASSERT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, kVbaKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  struct Case {
    const char* name;
    DWORD bufferSize;
    bool withData;
    LONG status;
    DWORD size;  // *dataSize afterwards
    DWORD type;
    std::string data;  // the bytes copied on success
  };
  // Sizes count the bytes in 1252 with the terminating zero: "Courier New" is 11 + 1 = 12, and
  // "Accents" is 10 with a question mark for the Chinese character. A buffer one byte short gives
  // ERROR_MORE_DATA and still reports the type and the full size. A missing value leaves both as
  // the caller set them, here 128 and 99.
  const Case cases[] = {
      {"Missing", 128, true, ERROR_FILE_NOT_FOUND, 128, 99, ""},
      {"Fontface", 128, true, ERROR_SUCCESS, 12, REG_SZ, std::string("Courier New\0", 12)},
      {"Fontface", 12, true, ERROR_SUCCESS, 12, REG_SZ, std::string("Courier New\0", 12)},
      {"Fontface", 11, true, ERROR_MORE_DATA, 12, REG_SZ, ""},
      {"Fontface", 0, false, ERROR_SUCCESS, 12, REG_SZ, ""},
      {"Fontheight", 4, true, ERROR_SUCCESS, 4, REG_DWORD, std::string("\x0c\0\0\0", 4)},
      {"Fontheight", 3, true, ERROR_MORE_DATA, 4, REG_DWORD, ""},
      {"Wide", 4, true, ERROR_MORE_DATA, 8, REG_QWORD, ""},
      {"Accents", 128, true, ERROR_SUCCESS, 10, REG_SZ, std::string("Gr\xFC\xDF\x65 ? \x80\0", 10)},
      {"Empty", 1, true, ERROR_SUCCESS, 1, REG_SZ, std::string("\0", 1)},
      {"fontFACE", 128, true, ERROR_SUCCESS, 12, REG_SZ, std::string("Courier New\0", 12)},
  };
  for (const Case& c : cases) {
    std::uint8_t buffer[128];
    // The filler shows a write beyond the reported size, because the byte right after the data
    // must still be 0xEE.
    std::memset(buffer, 0xEE, sizeof buffer);
    DWORD size = c.bufferSize;
    // A start value that no case expects from a value that exists, so an untouched type can be
    // told from a reported one.
    DWORD type = 99;
    EXPECT_EQ(platform::RegQueryValueExA(key, c.name, nullptr, &type, c.withData ? buffer : nullptr, &size), c.status)
        << c.name << " into " << c.bufferSize;
    EXPECT_EQ(size, c.size) << c.name << " into " << c.bufferSize;
    EXPECT_EQ(type, c.type) << c.name << " into " << c.bufferSize;
    if (c.status == ERROR_SUCCESS && c.withData) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), c.data) << c.name;
      EXPECT_EQ(buffer[size], 0xEE) << c.name << ": wrote past the data";
    }
  }
  // With no outputs at all the call is a plain test for existence. A buffer without a size is
  // refused, since its length would be unknown.
  EXPECT_EQ(platform::RegQueryValueExA(key, "Fontface", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  std::uint8_t byte;
  EXPECT_EQ(platform::RegQueryValueExA(key, "Fontface", nullptr, nullptr, &byte, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(platform::RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle stays invalid; closing it again is reported instead of being ignored.
  EXPECT_EQ(platform::RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(platform::RegCloseKey(HKEY(0x7FFFFFF0)), ERROR_INVALID_HANDLE);  // never given out
}

TEST_F(RegistryTest, KeysOpenWithoutRegardToCaseAndThroughTheirChildren) {
  WriteFile(kFontFile);
  HKEY key = 0;
  ASSERT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\microsoft\\vba\\MICROSOFT VISUAL BASIC", 0,
                          KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  platform::RegCloseKey(key);
  HKEY parent = 0;  // only implied by the key below it
  ASSERT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft", 0, KEY_QUERY_VALUE, &parent), ERROR_SUCCESS);
  // The subkey is resolved relative to the handle of a parent that has no section in the file.
  ASSERT_EQ(platform::RegOpenKeyExA(parent, "vba\\microsoft visual basic", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  DWORD height = 0, size = 4;
  EXPECT_EQ(platform::RegQueryValueExA(key, "Fontheight", nullptr, nullptr, reinterpret_cast<std::uint8_t*>(&height), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(height, 12u);
  platform::RegCloseKey(key);
  platform::RegCloseKey(parent);
  // "Micro" is only the beginning of a component, and so no parent of the key.
  EXPECT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Micro", 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
  // The root is part of a key's identity: the same path under another root is not found.
  EXPECT_EQ(platform::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVbaKey, 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::RegOpenKeyExA(HKEY(0x7FFFFFF1), kVbaKey, 0, KEY_QUERY_VALUE, &key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, MissingFileIsEmptyUntilTheFirstWrite) {
  HKEY key = 0;
  EXPECT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, kVbaKey, 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
  DWORD size = 0;
  // The predefined roots work as handles without being opened.
  EXPECT_EQ(platform::RegQueryValueExA(HKEY_CURRENT_USER, "x", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(fs::exists(fs::path(file_).parent_path()));  // reads create nothing

  ASSERT_EQ(platform::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Plixo", &key), ERROR_SUCCESS);
  // The array includes the literal's zero, so sizeof text is 5: four characters and the terminator
  // that REG_SZ data carries.
  const std::uint8_t text[] = "Caf\xE9";  // code page 1252
  ASSERT_EQ(platform::RegSetValueExA(key, "Name", 0, REG_SZ, text, sizeof text), ERROR_SUCCESS);
  platform::RegCloseKey(key);
  // The byte E9 is stored as C3 A9. The terminating zero is implied by the quoted form and not
  // written.
  EXPECT_EQ(ReadFile(),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Plixo]\r\n"
            "\"Name\"=\"Caf\xC3\xA9\"\r\n\r\n");
  std::uint8_t back[16];
  size = sizeof back;
  ASSERT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "software\\plixo", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  ASSERT_EQ(platform::RegQueryValueExA(key, "name", nullptr, nullptr, back, &size), ERROR_SUCCESS);
  // The round trip gives back the caller's own bytes, E9 and the zero included.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), size), std::string("Caf\xE9\0", 5));
  platform::RegCloseKey(key);
  EXPECT_EQ(StrayFiles(), 0);
}

TEST_F(RegistryTest, QueryOnlyHandleCannotWrite) {
  WriteFile(kFontFile);
  HKEY key = 0;
  ASSERT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, kVbaKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  const DWORD n = 20;
  // The access asked for at opening is kept with the handle and checked for each kind of change:
  // setting, deleting a value, deleting the tree and creating a subkey.
  EXPECT_EQ(platform::RegSetValueExA(key, "Fontheight", 0, REG_DWORD, reinterpret_cast<const std::uint8_t*>(&n), 4),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::RegDeleteValueA(key, "Fontheight"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::RegDeleteTreeA(key, nullptr), ERROR_ACCESS_DENIED);
  HKEY child = 0;
  EXPECT_EQ(platform::RegCreateKeyExA(key, "Child", &child), ERROR_ACCESS_DENIED);
  platform::RegCloseKey(key);
  // The refusals come without a rewrite; the file is the same byte for byte.
  EXPECT_EQ(ReadFile(), kFontFile);
}

TEST_F(RegistryTest, MalformedFileFailsWithItsLineAndIsNeverWritten) {
  const std::string bad =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Keep]\r\n"
      "\"a\"=dword:zz\r\n"
      "\"b\"=\"precious\"\r\n";
  WriteFile(bad);
  HKEY key = 0;
  EXPECT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Keep", 0, KEY_QUERY_VALUE, &key), ERROR_BADDB);
  // The message starts with the file's path and the line, as in "registry.reg:4: dword:", so that
  // a user can find the place.
  EXPECT_NE(LastRegistryError().find(file_ + ":4: dword:"), std::string::npos) << LastRegistryError();
  DWORD size = 0;
  EXPECT_EQ(platform::RegQueryValueExA(HKEY_CURRENT_USER, "a", nullptr, nullptr, nullptr, &size), ERROR_BADDB);

  const DWORD n = 1;
  const auto* data = reinterpret_cast<const std::uint8_t*>(&n);
  // Each writing call has to parse the file before changing it, so each one fails here with the
  // same status as the reads.
  EXPECT_EQ(platform::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Other", &key), ERROR_BADDB);
  EXPECT_EQ(platform::RegSetValueExA(HKEY_CURRENT_USER, "x", 0, REG_DWORD, data, 4), ERROR_BADDB);
  EXPECT_EQ(platform::RegDeleteValueA(HKEY_CURRENT_USER, "x"), ERROR_BADDB);
  EXPECT_EQ(platform::RegDeleteTreeA(HKEY_CURRENT_USER, "Software"), ERROR_BADDB);
  EXPECT_NE(LastRegistryError().find(file_ + ":4:"), std::string::npos);
  EXPECT_EQ(ReadFile(), bad);
  EXPECT_EQ(StrayFiles(), 0);

  // With an unreadable file it cannot be known that the key is missing, so the answer is
  // ERROR_BADDB and not ERROR_FILE_NOT_FOUND. Once the file is gone, the same call reports a
  // missing key.
  EXPECT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nowhere", 0, KEY_QUERY_VALUE, &key), ERROR_BADDB);
  fs::remove(file_);
  EXPECT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nowhere", 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
  // A missing file is not an error of the file, and the message of the earlier failure has been
  // cleared.
  EXPECT_EQ(LastRegistryError(), "");
}

TEST_F(RegistryTest, CreateSetAndDeleteKeepEverythingElse) {
  // Deliberately in the older format, with LF, a continued hex line and a short dword, so that the
  // result also shows the conversion to the written form.
  WriteFile(
      "REGEDIT4\n"
      "; my settings\n"
      "[HKEY_CURRENT_USER\\Software\\Other]\n"
      "; keep me\n"
      "\"v\"=hex:de,ad,\\\n"
      "  be,ef\n"
      "[HKEY_CURRENT_USER\\Software\\Plixo\\Old]\n"
      "\"gone\"=\"soon\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Plixo]\n"
      "\"machine\"=dword:1\n");
  HKEY a = 0, b = 0;
  ASSERT_EQ(platform::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Plixo\\A", &a), ERROR_SUCCESS);
  // Created through the handle a, so the full path is Software\Plixo\A\B.
  ASSERT_EQ(platform::RegCreateKeyExA(a, "B", &b), ERROR_SUCCESS);
  const DWORD one = 1;
  const auto* oneBytes = reinterpret_cast<const std::uint8_t*>(&one);
  ASSERT_EQ(platform::RegSetValueExA(a, "LoadBehavior", 0, REG_DWORD, oneBytes, 4), ERROR_SUCCESS);
  // A null name means the default value; the empty name used in the query further down reads the
  // same one. The 5 bytes are "dflt" and its zero.
  ASSERT_EQ(platform::RegSetValueExA(a, nullptr, 0, REG_SZ, reinterpret_cast<const std::uint8_t*>("dflt"), 5), ERROR_SUCCESS);
  ASSERT_EQ(platform::RegSetValueExA(b, "Bin", 0, REG_BINARY, oneBytes, 2), ERROR_SUCCESS);
  // A value takes one line in the file and the reader knows no \n escape, so a name with a line
  // break could not be read back.
  EXPECT_EQ(platform::RegSetValueExA(b, "Bad\nName", 0, REG_BINARY, oneBytes, 2), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(platform::RegDeleteValueA(b, "bin"), ERROR_SUCCESS);
  EXPECT_EQ(platform::RegDeleteValueA(b, "bin"), ERROR_FILE_NOT_FOUND);

  DWORD size = 8, type = 0;
  std::uint8_t back[8];
  // a write through a handle is seen through it
  ASSERT_EQ(platform::RegQueryValueExA(a, "", nullptr, &type, back, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), size), std::string("dflt\0", 5));

  // Takes A, A\B and Old together. The key of the same path under HKEY_LOCAL_MACHINE must stay, as
  // the file contents below show.
  ASSERT_EQ(platform::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Plixo"), ERROR_SUCCESS);
  // The handle a is still open but its key is gone. The write must fail instead of bringing the
  // key back, and the handle still has to be closed.
  EXPECT_EQ(platform::RegSetValueExA(a, "x", 0, REG_DWORD, oneBytes, 4), ERROR_KEY_DELETED);
  EXPECT_EQ(platform::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Plixo"), ERROR_FILE_NOT_FOUND);
  platform::RegCloseKey(a);
  platform::RegCloseKey(b);
  // Comments keep their places, the continued hex value fits on one line, and the dword is filled
  // to eight digits.
  EXPECT_EQ(ReadFile(),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "; my settings\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
            "; keep me\r\n"
            "\"v\"=hex:de,ad,be,ef\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Plixo]\r\n"
            "\"machine\"=dword:00000001\r\n\r\n");

  // Deleting a key that existed only as a parent of others leaves its parent in place;
  // deleting with no subkey empties the key and keeps it.
  HKEY c = 0;
  ASSERT_EQ(platform::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\P\\Q\\R", &c), ERROR_SUCCESS);
  ASSERT_EQ(platform::RegSetValueExA(c, "v", 0, REG_DWORD, oneBytes, 4), ERROR_SUCCESS);
  platform::RegCloseKey(c);
  ASSERT_EQ(platform::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\P\\Q"), ERROR_SUCCESS);
  HKEY p = 0;
  // P was never created by name. It has to survive the removal of its one child Q, or this open
  // would fail.
  ASSERT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\P", 0, KEY_ALL_ACCESS, &p), ERROR_SUCCESS);
  ASSERT_EQ(platform::RegCreateKeyExA(p, "S\\T", &c), ERROR_SUCCESS);
  platform::RegCloseKey(c);
  ASSERT_EQ(platform::RegSetValueExA(p, "w", 0, REG_DWORD, oneBytes, 4), ERROR_SUCCESS);
  // A null subkey addresses the handle's own key. The value w and the subkey S\T go, but P stays.
  ASSERT_EQ(platform::RegDeleteTreeA(p, nullptr), ERROR_SUCCESS);
  // Not ERROR_KEY_DELETED: the handle still refers to an existing key, which has lost its value.
  EXPECT_EQ(platform::RegQueryValueExA(p, "w", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  platform::RegCloseKey(p);
  ASSERT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\P", 0, KEY_READ, &p), ERROR_SUCCESS);
  platform::RegCloseKey(p);
  // S existed only through T, so it disappears along with it.
  EXPECT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\P\\S", 0, KEY_READ, &p), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(ReadFile().find("[HKEY_CURRENT_USER\\Software\\Other]\r\n; keep me\r\n"), std::string::npos);
  EXPECT_EQ(StrayFiles(), 0);
}

TEST_F(RegistryTest, WritesGoThroughASymbolicLink) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test here, so on Windows the code below is compiled but not run.
  GTEST_SKIP() << "POSIX: symbolic links need a privilege on Windows";
#endif
  WriteFile(kFontFile);
  const std::string link = (dir_ / "link.reg").string();
  fs::create_symlink(file_, link);
  // Replaces the fixture's setting until the test body ends. file_ still names the target, so
  // ReadFile() reads the real file and not the link.
  ScopedEnv env("PLIXO_REGISTRY", link.c_str());
  HKEY key = 0;
  ASSERT_EQ(platform::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Plixo", &key), ERROR_SUCCESS);
  platform::RegCloseKey(key);
  // Replacing the named path with a new file would turn the link into a regular file and leave its
  // target unchanged. The two checks here rule out both.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(ReadFile().find("[HKEY_CURRENT_USER\\Software\\Plixo]"), std::string::npos);
}

// A registry "file" that is a folder or a named pipe is neither read (a pipe would
// block the caller for good) nor written, and gets no lock file beside it.
TEST_F(RegistryTest, ANonRegularFileIsRefusedUnreadAndUnwritten) {
  struct Case {
    const char* kind;
    bool posixOnly;
  };
  const Case cases[] = {{"a folder", false}, {"a named pipe (FIFO)", true}};
  for (const Case& c : cases) {
#ifdef _WIN32
    if (c.posixOnly) continue;
#endif
    // Clears the whole folder, so that neither the previous kind nor a lock file from the previous
    // round can influence this one.
    fs::remove_all(fs::path(file_).parent_path());
    fs::create_directories(fs::path(file_).parent_path());
    if (std::string(c.kind) == "a folder") {
      fs::create_directory(file_);
    } else {
#ifndef _WIN32
      ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
#endif
    }
    HKEY key = 0;
    // A read reports ERROR_BADDB, as for a malformed file, while the write below reports
    // ERROR_CANTWRITE.
    EXPECT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, kVbaKey, 0, KEY_READ, &key), ERROR_BADDB) << c.kind;
    EXPECT_NE(LastRegistryError().find("the registry file is"), std::string::npos) << LastRegistryError();
#ifndef _WIN32
    EXPECT_NE(LastRegistryError().find(c.kind), std::string::npos) << LastRegistryError();
#endif
    EXPECT_EQ(platform::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Plixo", &key), ERROR_CANTWRITE) << c.kind;
    EXPECT_NE(LastRegistryError().find("not a file; it is left as it is"), std::string::npos) << LastRegistryError();
    // The kind must therefore be checked before the lock is taken, because taking the lock creates
    // its file.
    EXPECT_FALSE(fs::exists(file_ + ".lock")) << c.kind;
    // The folder or pipe must not have been replaced by a regular file either.
    EXPECT_FALSE(fs::is_regular_file(file_)) << c.kind;
  }
}

TEST_F(RegistryTest, AReadOnlyFileIsNotRewritten) {
  WriteFile(kFontFile);
  // Without an option, permissions() replaces the whole mode, so this leaves read permission alone
  // for everyone.
  fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  HKEY key = 0;
  // On POSIX, renaming a new file over an old one needs write permission on the folder, not on the
  // file. The file's own mode would not stop such a write by itself, so the refusal has to be an
  // explicit one.
  EXPECT_EQ(platform::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Plixo", &key), ERROR_CANTWRITE);
  EXPECT_EQ(LastRegistryError(),
            file_ + ": cannot write the registry file: the file is read-only (no write permission); it is left as it is");
  EXPECT_EQ(ReadFile(), kFontFile);
  EXPECT_EQ(StrayFiles(), 0);
  // The mode is unchanged as well; write permission was not added to get the change through.
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::owner_write, fs::perms::none);
  fs::permissions(file_, fs::perms::owner_write, fs::perm_options::add);  // so that it can go
}

TEST_F(RegistryTest, AChangeOfManyValuesIsWrittenWholeOrNotAtAll) {
  WriteFile(kFontFile);
  const auto text = [](const std::string& value) {
    // An unnamed value, that is, the key's default. size() + 1 takes in the zero behind c_str(),
    // so "49" becomes 34 00 39 00 00 00.
    return RegistryValue{"", REG_SZ, Cp1252ToUtf16Le(std::string_view(value.c_str(), value.size() + 1))};
  };
  // A change that fails writes nothing, also what it did before failing.
  EXPECT_EQ(ChangeRegistry([&](RegistryDocument& document) {
              document.SetValue("HKEY_CURRENT_USER\\Software\\A", text("a"));
              return ERROR_ACCESS_DENIED;
            }),
            ERROR_ACCESS_DENIED);
  // The callback did set a value in the document, but its error status made ChangeRegistry drop
  // the document.
  EXPECT_EQ(ReadFile(), kFontFile);
  // A change that alters nothing writes nothing.
  EXPECT_EQ(ChangeRegistry([](RegistryDocument&) { return ERROR_SUCCESS; }), ERROR_SUCCESS);
  // The callback succeeded this time. As kFontFile is not in the writer's exact layout, even a
  // rewrite with the same contents would show here.
  EXPECT_EQ(ReadFile(), kFontFile);

  // Fifty keys, K0 to K49, in one call and so in one change of the file.
  EXPECT_EQ(ChangeRegistry([&](RegistryDocument& document) {
              for (int i = 0; i < 50; ++i) {
                document.SetValue("HKEY_CURRENT_USER\\Software\\Many\\K" + std::to_string(i), text(std::to_string(i)));
              }
              return ERROR_SUCCESS;
            }),
            ERROR_SUCCESS);
  HKEY key = 0;
  // Checks the last key set, which would be missing if the change had been cut short.
  ASSERT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Many\\K49", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  char value[8] = {};
  DWORD size = sizeof value;
  EXPECT_EQ(platform::RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<std::uint8_t*>(value), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(value, "49");
  platform::RegCloseKey(key);
  // The key that was there before the change is still there after it.
  EXPECT_NE(ReadFile().find("[HKEY_CURRENT_USER\\Software\\Microsoft\\VBA\\Microsoft Visual Basic]"), std::string::npos);
  EXPECT_EQ(StrayFiles(), 0);

  // An unreadable file: the change is not even tried.
  WriteFile("not a registry\r\n");
  // Shows whether the callback ran. It must not see an empty document in place of the unreadable
  // file, since its success would then overwrite that file.
  bool called = false;
  EXPECT_EQ(ChangeRegistry([&](RegistryDocument&) {
              called = true;
              return ERROR_SUCCESS;
            }),
            ERROR_BADDB);
  EXPECT_FALSE(called);
  EXPECT_NE(LastRegistryError().find(file_ + ":1:"), std::string::npos) << LastRegistryError();
}

// Shared by the writers and by the test that counts their values, which must agree on how many
// there are.
constexpr int kRaceProcesses = 4;
constexpr int kRaceWrites = 40;

/// One writer of the race below: its values p_0 ... p_39 under Software\Race, each in a
/// write of its own. Returns the number of failed calls.
int WriteRaceValues(int p) {
  int failures = 0;
  for (int i = 0; i < kRaceWrites; ++i) {
    HKEY key = 0;
    const std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
    // Different for each writer and write, as i stays below 1000: writer 2 stores 2007 under p2_7.
    // The reader can tell a wrong value from a missing one.
    const DWORD value = static_cast<DWORD>(p * 1000 + i);
    // The comparison adds 1 for a failed call. Create and set each change the file by reading,
    // altering and writing it whole, so a writer working from an old copy would wipe out another's
    // value.
    failures += platform::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Race", &key) != ERROR_SUCCESS;
    failures += platform::RegSetValueExA(key, name.c_str(), 0, REG_DWORD,
                                         reinterpret_cast<const std::uint8_t*>(&value), 4) != ERROR_SUCCESS;
    platform::RegCloseKey(key);
  }
  return failures;
}

#ifdef _WIN32
// Windows has no fork: the writers are this test program started again with only the
// test below and PLIXO_REGISTRY_WRITER naming the writer.
TEST(RegistryWriterProcess, WritesItsValues) {
  // In a normal run of the test program the variable is unset and this test skips itself.
  const char* writer = std::getenv("PLIXO_REGISTRY_WRITER");
  if (writer == nullptr) GTEST_SKIP() << "runs only as a writer process of the race test";
  EXPECT_EQ(WriteRaceValues(std::atoi(writer)), 0);
}
#endif

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kProcesses = kRaceProcesses;
  constexpr int kWrites = kRaceWrites;
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::vector<std::thread> starters;
  // Sized before the threads start, so each thread fills its own element and the vector never
  // reallocates under them.
  std::vector<portable::ProcessOutcome> outcomes(kProcesses);
  for (int p = 0; p < kProcesses; ++p) {
    // The variable is read when the process starts, so the next one may change it after.
    portable::SetEnv("PLIXO_REGISTRY_WRITER", std::to_string(p));
    const fs::path io = dir_ / ("writer" + std::to_string(p));
    fs::create_directories(io);
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    // RunProgram reports the finished program's outcome, so each call gets a thread of its own to
    // let the writers overlap. p and io are copied because the loop moves on while the thread
    // runs. The promise is moved in, and the lambda is mutable so that set_value can be called on
    // it.
    starters.emplace_back([&, p, io, started = std::move(started)]() mutable {
      outcomes[p] = portable::RunProgram(
          {win32::Narrow(self), "--gtest_filter=RegistryWriterProcess.WritesItsValues"}, io,
          [&] { started.set_value(); });
    });
    // Holds the loop until this writer has started; changing the variable earlier could give it
    // the next writer's number.
    ready.wait();
  }
  for (std::thread& t : starters) t.join();
  portable::UnsetEnv("PLIXO_REGISTRY_WRITER");
  for (const portable::ProcessOutcome& outcome : outcomes) {
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  }
#else
  pid_t children[kProcesses];
  for (int p = 0; p < kProcesses; ++p) {
    // The child inherits PLIXO_REGISTRY from the fixture, so the writers all work on the same
    // file.
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    // The child must leave through _exit. Returning from the test would run TearDown in the child
    // as well, removing the folder while the others still write, and would continue with the
    // remaining tests.
    if (children[p] == 0) ::_exit(WriteRaceValues(p) == 0 ? 0 : 1);
  }
  for (pid_t child : children) {
    int status = 0;
    // Every writer has to be finished before the values are counted.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
#endif
  HKEY key = 0;
  ASSERT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Race", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  int found = 0;
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kWrites; ++i) {
      DWORD value = 0, size = 4;
      const std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
      // Adds 1 when the call succeeds and the value is the one its writer stored. value and size
      // are set anew in each round, so a result cannot carry over.
      found += platform::RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<std::uint8_t*>(&value),
                                &size) == ERROR_SUCCESS &&
               value == static_cast<DWORD>(p * 1000 + i);
    }
  }
  platform::RegCloseKey(key);
  // 4 writers with 40 values each make 160; a single lost update makes the count fall short.
  EXPECT_EQ(found, kProcesses * kWrites);
  EXPECT_EQ(StrayFiles(), 0);
}

TEST(RegistryPath, EnvironmentChoosesTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX: the XDG and HOME rules; Windows uses its registry without PLIXO_REGISTRY";
#endif
  struct Case {
    const char* plixo;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // PLIXO_REGISTRY comes first, and an empty text counts as unset. XDG_CONFIG_HOME comes next if
  // it is an absolute path, and then .config under HOME.
  const Case cases[] = {
      {"/x/mine.reg", "/cfg", "/home/u", "/x/mine.reg"},
      {"", "/cfg", "/home/u", "/cfg/plixo/registry.reg"},
      {nullptr, "/cfg", "/home/u", "/cfg/plixo/registry.reg"},
      {nullptr, "relative", "/home/u", "/home/u/.config/plixo/registry.reg"},  // ignored, as XDG says
      {nullptr, nullptr, "/home/u", "/home/u/.config/plixo/registry.reg"},
  };
  for (const Case& c : cases) {
    // A null entry removes the variable, so the developer's own settings cannot leak into a case.
    // The three objects restore them at the end of each round.
    ScopedEnv plixo("PLIXO_REGISTRY", c.plixo);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(RegistryFilePath(), c.expected);
  }
}

}  // namespace
}  // namespace platform

#ifdef _WIN32
namespace platform {
namespace {

// Without PLIXO_REGISTRY the calls go to the system's registry (here the test prefix's),
// under a key of this test's own that it removes again.
TEST(SystemRegistryTest, CallsWithoutARegistryFileGoToTheSystemsRegistry) {
  ScopedEnv noFile("PLIXO_REGISTRY", nullptr);
  // The process id keeps test runs that go on at the same time out of each other's keys.
  const std::string path = "Software\\Plixo test " + std::to_string(portable::ProcessId());
  HKEY key = nullptr;
  ASSERT_EQ(platform::RegCreateKeyExA(HKEY_CURRENT_USER, (path + "\\Fonts").c_str(), &key), ERROR_SUCCESS);
  const DWORD height = 12;
  EXPECT_EQ(platform::RegSetValueExA(key, "Fontheight", 0, REG_DWORD, reinterpret_cast<const std::uint8_t*>(&height), 4),
            ERROR_SUCCESS);
  // 5 bytes: the four characters and the terminating zero.
  EXPECT_EQ(platform::RegSetValueExA(key, "Fontface", 0, REG_SZ, reinterpret_cast<const std::uint8_t*>("Caf\xE9"), 5),
            ERROR_SUCCESS);
  platform::RegCloseKey(key);
  EXPECT_EQ(LastRegistryError(), "");

  // The system has the key (read with its own call), and the calls read it back.
  HKEY system = nullptr;
  // The leading :: picks the system's own function. It proves that the key really is in the
  // system's registry and not just visible through the platform calls.
  EXPECT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, (path + "\\Fonts").c_str(), 0, KEY_QUERY_VALUE, &system),
            ERROR_SUCCESS);
  if (system) ::RegCloseKey(system);
  ASSERT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, (path + "\\Fonts").c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  char face[8] = {};
  // Less than the 5 bytes needed, so the call must fail and put the needed size into size.
  DWORD size = 3;
  EXPECT_EQ(platform::RegQueryValueExA(key, "Fontface", nullptr, nullptr, reinterpret_cast<std::uint8_t*>(face), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);
  // size now holds 5 from the failed call; it is set back to the buffer's real capacity before the
  // next one.
  size = sizeof face;
  EXPECT_EQ(platform::RegQueryValueExA(key, "Fontface", nullptr, nullptr, reinterpret_cast<std::uint8_t*>(face), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(face, "Caf\xE9");
  platform::RegCloseKey(key);
  HKEY parent = nullptr;
  ASSERT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS);
  char name[16];
  // The capacity with room for the zero. Index 0 is enough, as Fonts is the one subkey created
  // here.
  DWORD nameSize = sizeof name;
  EXPECT_EQ(platform::RegEnumKeyExA(parent, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Fonts");
  platform::RegCloseKey(parent);

  // A whole-document change needs the registry file.
  EXPECT_EQ(ChangeRegistry([](RegistryDocument&) { return ERROR_SUCCESS; }), ERROR_NOT_SUPPORTED);
  // Removes the test's own key and Fonts below it; the open that follows confirms that nothing is
  // left.
  EXPECT_EQ(platform::RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(platform::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// The system's registry answers in the user's ANSI code page, the file in 1252 whatever
// that is. (CTest runs this once more in a Russian locale, where the code page is 1251.)
TEST(SystemRegistryTest, ItsTextsAreReadInTheUsersAnsiCodePage) {
  struct Case {
    UINT codePage;
    const char* bytes;
    const char* utf8;
  };
  // The same kind of text in two code pages. The byte E9 is an accented e in 1252 but a Cyrillic
  // letter in 1251, so decoding with the wrong page gives a visibly different result.
  const Case cases[] = {
      {1252, "Caf\xE9", "Caf\xC3\xA9"},
      {1251, "\xCA\xF3\xF0\xFC\xE5\xF0", "\xD0\x9A\xD1\x83\xD1\x80\xD1\x8C\xD0\xB5\xD1\x80"},
  };
  // Stays null when the machine's code page has no row, and the test is then skipped, not failed.
  const Case* current = nullptr;
  for (const Case& c : cases) {
    if (c.codePage == ::GetACP()) current = &c;
  }
  if (current == nullptr) GTEST_SKIP() << "no case for the ANSI code page " << ::GetACP();
  {
    ScopedEnv noFile("PLIXO_REGISTRY", nullptr);
    EXPECT_EQ(RegistryTextToUtf8(HKEY_CURRENT_USER, current->bytes), current->utf8);
    // Plain ASCII has the same bytes in both code pages and in UTF-8, so it must come back
    // unchanged.
    EXPECT_EQ(RegistryTextToUtf8(HKEY_CURRENT_USER, "Fixedsys"), "Fixedsys");
  }
  // It is enough that the variable names a file; the test does not create one. From here on E9
  // must be read as 1252 even where the user's code page is 1251.
  ScopedEnv aFile("PLIXO_REGISTRY", "registry.reg");
  EXPECT_EQ(RegistryTextToUtf8(HKEY_CURRENT_USER, "Caf\xE9"), "Caf\xC3\xA9");
}

}  // namespace
}  // namespace platform
#endif

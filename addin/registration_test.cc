// Self-registration: what is written, that the environment's lookup finds the library,
// and that unregistration takes away exactly what registration added.

#include "addin/registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "addin/fake_environment_test_util.h"
#include "addin/identity.h"
#include "platform/case_name_test_util.h"
#include "platform/com.h"
#include "platform/module_path.h"
#include "platform/registry.h"
#include "platform/registry_file.h"

namespace plixo {
namespace {

using platform::DWORD;
using platform::HKEY;

// RegisterServer looks only at the leading slash, so no such file has to exist. The folder
// expected under HELPDIR is this path up to and including its last slash.
constexpr const char* kLibrary = "/opt/plixo/lib/Wendlock.so";

// Goes through the registry calls, as a program looking up the class would, not through the file's
// text. A missing key or value, another type and an empty value all give nullopt, so EXPECT_FALSE
// on the result checks for absence. A null name reads the key's default value.
std::optional<std::string> QueryText(const std::string& key, const char* name) {
  HKEY handle = 0;
  if (platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, key.c_str(), 0, platform::KEY_QUERY_VALUE,
                              &handle) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::uint8_t data[1024];
  DWORD size = sizeof data;
  DWORD type = 0;
  const platform::LONG status = platform::RegQueryValueExA(handle, name, nullptr, &type, data, &size);
  platform::RegCloseKey(handle);
  if (status != platform::ERROR_SUCCESS || type != platform::REG_SZ || size == 0) return std::nullopt;
  // The size counts the terminating zero that ValueList::Text stores with the value: "1.1" comes
  // back as four bytes, of which three are kept.
  return std::string(reinterpret_cast<const char*>(data), size - 1);
}

// A value of any type but REG_DWORD counts as missing, even if it is four bytes long. The bytes go
// straight into the variable, mirroring the memcpy in ValueList::Dword.
std::optional<DWORD> QueryDword(const std::string& key, const char* name) {
  HKEY handle = 0;
  if (platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, key.c_str(), 0, platform::KEY_QUERY_VALUE,
                              &handle) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  const platform::LONG status = platform::RegQueryValueExA(
      handle, name, nullptr, &type, reinterpret_cast<std::uint8_t*>(&value), &size);
  platform::RegCloseKey(handle);
  if (status != platform::ERROR_SUCCESS || type != platform::REG_DWORD) return std::nullopt;
  return value;
}

// A file that cannot be opened reads as an empty string, which the case without a registry file
// relies on. Binary mode keeps the line ends as they are, so comparisons are exact to the byte.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole content. The temporary stream closes at the end of the statement, so the
// bytes are in the file before the next call reads it.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// googletest builds a new fixture object for each test, so no keys carry over from one test to the
// next. The registry file does not exist until something writes it.
class RegistrationTest : public ::testing::Test {
 protected:
  testenv::TemporaryRegistry registry_;
};

// The names are spelled out as literals so that a changed identity constant or GUID format fails
// here; tests that go through the key functions would simply follow the change.
TEST_F(RegistrationTest, KeyNames) {
  EXPECT_EQ(ProgIdKey(), "Software\\Classes\\Plixo.dWendlock");
  EXPECT_EQ(ClassKey(), "Software\\Classes\\CLSID\\{B9A186DE-F10A-4D46-B04C-A32E484D07A5}");
  EXPECT_EQ(TypeLibVersionKey(),
            "Software\\Classes\\TypeLib\\{A7B8B663-8A02-4009-9EE5-E8295E7AF543}\\1.1");
  EXPECT_EQ(AddInKey(), "Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Plixo.dWendlock");
  EXPECT_EQ(TypeLibPlatformSubkey(), sizeof(void*) == 8 ? "0\\linux64" : "0\\linux32");
}

// Reads back each of the sixteen values that RegisterServer queues: two for the ProgID, six for
// the class, four for the type library and four for the add-in record.
TEST_F(RegistrationTest, WritesTheClassTheTypeLibraryAndTheAddInRecord) {
  ASSERT_EQ(RegisterServer(kLibrary), platform::S_OK);
  const std::string clsid = platform::GuidToString(CLSID_dWendlock);
  const std::string libid = platform::GuidToString(LIBID_Plixo);

  EXPECT_EQ(QueryText(ProgIdKey(), nullptr), "Plixo.dWendlock");
  EXPECT_EQ(QueryText(ProgIdKey() + "\\CLSID", nullptr), clsid);

  EXPECT_EQ(QueryText(ClassKey(), nullptr), "Plixo.dWendlock");
  EXPECT_EQ(QueryText(ClassKey() + "\\InprocServer32", nullptr), kLibrary);
  EXPECT_EQ(QueryText(ClassKey() + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(QueryText(ClassKey() + "\\ProgID", nullptr), "Plixo.dWendlock");
  EXPECT_EQ(QueryText(ClassKey() + "\\TypeLib", nullptr), libid);
  EXPECT_EQ(QueryText(ClassKey() + "\\VERSION", nullptr), "1.1");

  EXPECT_EQ(QueryText(TypeLibVersionKey(), nullptr), "Zarno's Cross Reference");
  EXPECT_EQ(QueryText(TypeLibVersionKey() + "\\" + TypeLibPlatformSubkey(), nullptr), kLibrary);
  EXPECT_EQ(QueryText(TypeLibVersionKey() + "\\FLAGS", nullptr), "0");
  EXPECT_EQ(QueryText(TypeLibVersionKey() + "\\HELPDIR", nullptr), "/opt/plixo/lib/");

  EXPECT_EQ(QueryText(AddInKey(), "FriendlyName"), "Zarno's Cross Reference");
  EXPECT_EQ(QueryText(AddInKey(), "Description"), "VB Cross Reference");
  EXPECT_EQ(QueryDword(AddInKey(), "LoadBehavior"), 1u);
  EXPECT_EQ(QueryDword(AddInKey(), "CommandLineSafe"), 1u);
}

// Each step uses what the step before returned. The identifier's text goes unchanged into the
// class path, so it must have the same form as the key name that ClassKey builds.
TEST_F(RegistrationTest, TheEnvironmentsLookupLeadsToTheLibrary) {
  ASSERT_EQ(RegisterServer(kLibrary), platform::S_OK);
  // The add-in list, then the class of the identifier, then the class's server.
  ASSERT_TRUE(QueryText(std::string(kAddInsKey) + "\\" + kProgId, "FriendlyName"));
  const std::optional<std::string> clsid =
      QueryText(std::string("Software\\Classes\\") + kProgId + "\\CLSID", nullptr);
  // An assertion that ends the test, because the lines below dereference the optional.
  ASSERT_TRUE(clsid);
  platform::GUID guid{};
  ASSERT_TRUE(platform::GuidFromString(*clsid, guid));
  EXPECT_EQ(guid, CLSID_dWendlock);
  EXPECT_EQ(QueryText("Software\\Classes\\CLSID\\" + *clsid + "\\InprocServer32", nullptr), kLibrary);
}

// Repeating the call with the same path must give the same bytes, so no sections or values pile
// up. A different path replaces the old one in the values derived from it, the help folder
// included.
TEST_F(RegistrationTest, RegisteringAgainOnlyRenewsThePath) {
  ASSERT_EQ(RegisterServer(kLibrary), platform::S_OK);
  const std::string once = ReadBytes(registry_.Path());
  ASSERT_EQ(RegisterServer(kLibrary), platform::S_OK);
  EXPECT_EQ(ReadBytes(registry_.Path()), once);
  ASSERT_EQ(RegisterServer("/usr/lib/plixo/Wendlock.so"), platform::S_OK);
  EXPECT_EQ(QueryText(ClassKey() + "\\InprocServer32", nullptr), "/usr/lib/plixo/Wendlock.so");
  EXPECT_EQ(QueryText(TypeLibVersionKey() + "\\HELPDIR", nullptr), "/usr/lib/plixo/");
}

// The registry as it stands before registration. The text must come back byte for byte after the
// file has been rewritten twice, so a new case needs a layout that the registry code reproduces.
struct Before {
  const char* what;
  const char* file;  // nullptr: no registry file yet
};

// googletest finds this through argument-dependent lookup, so it must stay in the namespace of
// Before. Without it, a parameter would be printed as raw bytes.
void PrintTo(const Before& b, std::ostream* out) { *out << b.what; }

class UnregistrationTest : public RegistrationTest, public ::testing::WithParamInterface<Before> {};

TEST_P(UnregistrationTest, TakesAwayExactlyWhatRegistrationAdded) {
  if (GetParam().file != nullptr) WriteBytes(registry_.Path(), GetParam().file);
  const std::string before = ReadBytes(registry_.Path());
  ASSERT_EQ(RegisterServer(kLibrary), platform::S_OK);
  // Without this check the test could pass with a registration that wrote nothing, since the bytes
  // would then match anyway.
  ASSERT_NE(ReadBytes(registry_.Path()), before);
  ASSERT_EQ(UnregisterServer(), platform::S_OK);
  // With no file at the start there are no bytes to compare. What is left must instead parse
  // without error and hold no keys, not even the ancestors that registration made.
  if (GetParam().file != nullptr) {
    EXPECT_EQ(ReadBytes(registry_.Path()), before);
  } else {
    const platform::RegistryParse parse = platform::ParseRegistryFile(ReadBytes(registry_.Path()));
    ASSERT_EQ(parse.error, "");
    EXPECT_TRUE(parse.document.keys.empty());
  }
  // The environment no longer lists the add-in.
  EXPECT_FALSE(QueryText(AddInKey(), "FriendlyName"));
  EXPECT_FALSE(QueryText(ProgIdKey() + "\\CLSID", nullptr));
}

// The cases steer OwnedTree to different stopping points. With "Empty", the record's tree grows to
// Software\Microsoft, as our class keys still lie below Software; the ProgID, deleted last, takes
// Software with it. "EmptyParentsOfTheirOwn" stops below Addins, CLSID and TypeLib because they
// have sections. In "OthersBesideUs" foreign keys below the shared parents stop the climb. In
// "AnOlderTypeLibraryVersion" the 1.0 key keeps the library's GUID key, so only 1.1 goes.
INSTANTIATE_TEST_SUITE_P(
    Registries, UnregistrationTest,
    ::testing::Values(
        Before{"NoFile", nullptr},
        Before{"Empty", "Windows Registry Editor Version 5.00\r\n\r\n"},
        Before{"EmptyParentsOfTheirOwn",
               "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Microsoft\\Visual Basic\\6.0\\Addins]\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Classes\\CLSID]\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Classes\\TypeLib]\r\n\r\n"},
        Before{"OthersBesideUs",
               "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Other.Connect]\r\n"
               "\"FriendlyName\"=\"Other add-in\"\r\n\"LoadBehavior\"=dword:00000000\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Microsoft\\VBA\\Microsoft Visual Basic]\r\n"
               "\"Fontface\"=\"Courier New\"\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Classes\\Other.Connect\\CLSID]\r\n"
               "@=\"{11111111-2222-3333-4444-555555555555}\"\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32]\r\n"
               "@=\"/opt/other/Other.so\"\r\n\r\n"},
        Before{"AnOlderTypeLibraryVersion",
               "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Classes\\TypeLib\\{A7B8B663-8A02-4009-9EE5-E8295E7AF543}\\1.0]\r\n"
               "@=\"Zarno's Cross Reference\"\r\n\r\n"}),
    platform::testing::PrintedCaseName());

// KeyExists skips all four keys, so nothing is deleted and no parent is given a section. The
// neighbouring add-in's file must keep its exact bytes.
TEST_F(RegistrationTest, UnregisteringWhatIsNotThereSucceedsAndChangesNothing) {
  const std::string file =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Other.Connect]\r\n"
      "\"FriendlyName\"=\"Other add-in\"\r\n\r\n";
  WriteBytes(registry_.Path(), file);
  EXPECT_EQ(UnregisterServer(), platform::S_OK);
  EXPECT_EQ(ReadBytes(registry_.Path()), file);
  // Having no registry file at all counts as not registered, not as a failure.
  std::filesystem::remove(registry_.Path());
  EXPECT_EQ(UnregisterServer(), platform::S_OK);
}

// Registration into an empty registry makes Addins and its ancestors only as a path to our record.
// Once Other.Connect lies below Addins, OwnedTree must stop at our own key; climbing on to
// Software\Microsoft would delete the other add-in too.
TEST_F(RegistrationTest, AKeyOthersAddedBelowOurParentsSinceStays) {
  ASSERT_EQ(RegisterServer(kLibrary), platform::S_OK);
  // Another add-in registers after us, under the same, newly made parents.
  HKEY key = 0;
  ASSERT_EQ(platform::RegCreateKeyExA(platform::HKEY_CURRENT_USER,
                                      "Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Other.Connect", &key),
            platform::ERROR_SUCCESS);
  // An array rather than a pointer, so that sizeof gives 13: twelve characters and the zero, which
  // QueryText takes off again.
  const char name[] = "Other add-in";
  ASSERT_EQ(platform::RegSetValueExA(key, "FriendlyName", 0, platform::REG_SZ,
                                     reinterpret_cast<const std::uint8_t*>(name), sizeof name),
            platform::ERROR_SUCCESS);
  platform::RegCloseKey(key);
  ASSERT_EQ(UnregisterServer(), platform::S_OK);
  EXPECT_EQ(QueryText("Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Other.Connect", "FriendlyName"),
            "Other add-in");
  EXPECT_FALSE(QueryText(AddInKey(), "FriendlyName"));
}

// A file that does not parse must make the change fail. Treating it as an empty registry would
// overwrite whatever the user had in it.
TEST_F(RegistrationTest, AnUnreadableRegistryFailsNamingFileAndLineAndIsLeftAlone) {
  const std::string garbage = "this is not a registry file\r\n";
  WriteBytes(registry_.Path(), garbage);
  std::string error;
  EXPECT_EQ(RegisterServer(kLibrary, &error), platform::SELFREG_E_CLASS);
  // Describe appends the registry code's own reason, which starts with the file and the number of
  // the faulty line, here the first.
  EXPECT_THAT(error, ::testing::HasSubstr(registry_.Path() + ":1:"));
  EXPECT_EQ(ReadBytes(registry_.Path()), garbage);
  // Cleared so that the message from RegisterServer cannot satisfy the check on UnregisterServer.
  error.clear();
  EXPECT_EQ(UnregisterServer(&error), platform::SELFREG_E_CLASS);
  EXPECT_THAT(error, ::testing::HasSubstr(registry_.Path()));
  EXPECT_EQ(ReadBytes(registry_.Path()), garbage);
}

/// How many times a file was put in place in the folder (a rename onto it) while `what` ran.
template <typename F>
int ReplacementsDuring(const std::string& folder, F&& what) {
  // The watch has to be set up before the callable runs, since inotify reports only later events.
  // Non-blocking mode makes read return -1 once the queue is empty, which ends the loop instead of
  // waiting.
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  EXPECT_GE(watch, 0);
  // The folder is watched, not the file: a rename puts another inode under the name, and a watch
  // on the old file would not follow it.
  EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  what();
  int replacements = 0;
  // The kernel fills this with inotify_event records that are read in place, so it needs their
  // alignment.
  alignas(inotify_event) char buffer[65536];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      if ((event->mask & IN_MOVED_TO) != 0) ++replacements;
      // Records differ in length: len is the size of the name field after the fixed part, padding
      // included, so the sum leads exactly to the next record.
      p += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  return replacements;
}

// Sixteen values set, or four trees deleted, must reach the file as a single rename, so a reader
// never meets a half-written registration. The unrelated key keeps Software in place, and the file
// returns to its first bytes.
TEST_F(RegistrationTest, ARegistrationAndAnUnregistrationAreOneChangeOfTheFile) {
  WriteBytes(registry_.Path(), "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\r\n");
  const std::string folder = std::filesystem::path(registry_.Path()).parent_path().string();
  EXPECT_EQ(ReplacementsDuring(folder, [] { EXPECT_EQ(RegisterServer(kLibrary), platform::S_OK); }), 1);
  EXPECT_EQ(QueryText(AddInKey(), "FriendlyName"), kAddInFriendlyName);
  EXPECT_EQ(QueryText(ClassKey() + "\\InprocServer32", nullptr), kLibrary);
  EXPECT_EQ(ReplacementsDuring(folder, [] { EXPECT_EQ(UnregisterServer(), platform::S_OK); }), 1);
  EXPECT_EQ(ReadBytes(registry_.Path()),
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\r\n");
  // Nothing registered: nothing to write.
  EXPECT_EQ(ReplacementsDuring(folder, [] { EXPECT_EQ(UnregisterServer(), platform::S_OK); }), 0);
}

TEST_F(RegistrationTest, AFailedWriteLeavesNothingOfTheRegistrationAndSaysWhy) {
  const std::string before = "Windows Registry Editor Version 5.00\r\n\r\n";
  WriteBytes(registry_.Path(), before);
  // Renaming onto a file needs write permission on the folder, not on the file, so the mode alone
  // would not stop a replacement. The test depends on the registry code refusing a read-only file
  // itself.
  ASSERT_EQ(::chmod(registry_.Path().c_str(), 0444), 0);
  std::string error;
  EXPECT_EQ(RegisterServer(kLibrary, &error), platform::SELFREG_E_CLASS);
  // The whole message is compared: the action and error number come from Describe, the path and
  // reason from the registry code.
  EXPECT_EQ(error, "cannot write the registration (error 1013): " + registry_.Path() +
                       ": cannot write the registry file: the file is read-only (no write permission); it is left as it is");
  EXPECT_EQ(ReadBytes(registry_.Path()), before);
}

// The path is checked before ChangeRegistry is called, so not even an empty registry file may
// appear. A relative path would depend on the working directory of whichever program reads it.
TEST_F(RegistrationTest, ARelativeOrUnknownPathIsRefusedBeforeWriting) {
  std::string error;
  EXPECT_EQ(RegisterServer("Wendlock.so", &error), platform::E_INVALIDARG);
  EXPECT_THAT(error, ::testing::HasSubstr("Wendlock.so"));
  // Also covers a caller that passes no error string: the result code alone reports the refusal.
  EXPECT_EQ(RegisterServer(""), platform::E_INVALIDARG);
  EXPECT_FALSE(std::filesystem::exists(registry_.Path()));
}

TEST_F(RegistrationTest, LibraryPathIsTheAbsolutePathOfTheFileHoldingTheCode) {
  // The path the library registers (platform::ThisModulePath): linked into this test
  // program, the code's file is the program.
  char self[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
  EXPECT_EQ(platform::ThisModulePath(), self);
}

// A load setting the user chose (the Add-In Manager writes it) survives a registration of
// the same or a newer library; a record without one, or with one of another type, gets
// the default.
TEST_F(RegistrationTest, RegisteringAgainKeepsTheUsersLoadSetting) {
  ASSERT_EQ(RegisterServer(kLibrary), platform::S_OK);
  HKEY key = 0;
  ASSERT_EQ(platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, AddInKey().c_str(), 0, platform::KEY_SET_VALUE, &key),
            platform::ERROR_SUCCESS);
  const DWORD off = 0;
  ASSERT_EQ(platform::RegSetValueExA(key, "LoadBehavior", 0, platform::REG_DWORD,
                                     reinterpret_cast<const std::uint8_t*>(&off), sizeof off),
            platform::ERROR_SUCCESS);
  EXPECT_EQ(RegisterServer("/opt/plixo-1.2/lib/Wendlock.so"), platform::S_OK);
  EXPECT_EQ(QueryDword(AddInKey(), "LoadBehavior"), 0u);
  EXPECT_EQ(QueryDword(AddInKey(), "CommandLineSafe"), 1u);
  EXPECT_EQ(QueryText(ClassKey() + "\\InprocServer32", nullptr), "/opt/plixo-1.2/lib/Wendlock.so");

  const char text[] = "3";
  ASSERT_EQ(platform::RegSetValueExA(key, "LoadBehavior", 0, platform::REG_SZ,
                                     reinterpret_cast<const std::uint8_t*>(text), sizeof text),
            platform::ERROR_SUCCESS);
  platform::RegCloseKey(key);
  EXPECT_EQ(RegisterServer(kLibrary), platform::S_OK);
  EXPECT_EQ(QueryDword(AddInKey(), "LoadBehavior"), 1u);

  // After unregistration nothing is remembered: a new registration loads at start-up.
  ASSERT_EQ(UnregisterServer(), platform::S_OK);
  ASSERT_EQ(RegisterServer(kLibrary), platform::S_OK);
  EXPECT_EQ(QueryDword(AddInKey(), "LoadBehavior"), 1u);
}

}  // namespace
}  // namespace plixo

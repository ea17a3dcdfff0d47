// Wendlock.dll as the development environment meets it, under Wine: registered with the
// system's regsvr32, created from its identifier for programs, connected, clicked and
// disconnected by an environment of our own over IDispatch, and unregistered again.
//
// The registry of the Wine prefix is shared by every test of this program; ctest runs them
// one at a time (RESOURCE_LOCK), and the suites that need the library registered register
// it themselves. Wine 8 does not merge per-user classes into the classes root, so these
// tests run as Wine's administrator (its default user), where registration goes machine-
// wide.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "addin/identity.h"
#include "analysis/headless_view.h"
#include "analysis/project_analysis.h"
#include "host/project_reader.h"
#include "listing/listing.h"
#include "platform/case_name_test_util.h"
#include "platform/com.h"
#include "platform/portable_test_util.h"

#include "addin/com/automation.h"
#include "addin/com/com_registration.h"
#include "addin/com/connection.h"
#include "addin/com/version_resource.h"
#include "addin/com/object_model.h"
#include "addin/com/test_environment.h"

#include <olectl.h>
#include <sddl.h>

namespace plixo {
namespace {

using com::Ref;
using comtest::ShownProject;
using comtest::TestEnvironment;

// The ampersand marks the menu's access key and is part of the text compared, so the test expects
// the caption exactly as it is handed to the control, not as the menu draws it.
constexpr const char* kCaption = "&Zarno's Cross Reference V1.1...";
// Both messages are whole lines of the message log, compared for equality: a change of title, icon
// word or full stop fails the tests that expect them.
constexpr const char* kNoProject = "Plixo|exclamation|Cannot see any Project - you must open a Project first.";
constexpr const char* kNoMenu =
    "Plixo|stop|Cross Reference was loaded but could not be connected to the Add-Ins menu.";

// Puts the test thread into a single-threaded apartment for the whole run. The class is registered
// as "Apartment", so its objects live on this same thread and the tests can call their tables of
// functions directly, with no proxy in between. S_FALSE, for a thread that was already
// initialised, passes as well.
class ComApartment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override { OleUninitialize(); }
};
// The variable exists so that the call runs during static initialisation, before the tests start.
// GoogleTest takes ownership of the object and deletes it, so it must not be freed here.
const auto* const apartment = ::testing::AddGlobalTestEnvironment(new ComApartment);

// Made on the first call and kept for the run. The tools run in it, and the export file and the
// message log lie in it under fixed names, which is why those are removed before they are used
// again.
std::filesystem::path WorkFolder() {
  static const std::filesystem::path folder = platform::portable::MakeTemporaryFolder("wendlock");
  return folder;
}

/// The full Windows form of a path of the build machine (seen through Wine's drive
/// letters), as a program takes it on its command line.
std::wstring WindowsPath(const char* path) {
  const std::wstring unix = com::Wide(path);
  wchar_t full[MAX_PATH];
  // On success the result counts the characters without the terminating null, which is exactly the
  // length the string below needs.
  const DWORD n = GetFullPathNameW(unix.c_str(), MAX_PATH, full, nullptr);
  return std::wstring(full, n);
}

std::wstring LibraryPath() { return WindowsPath(PLIXO_WENDLOCK); }
/// The library built with the headless front end, for the tests that connect and click.
std::wstring HeadlessLibraryPath() { return WindowsPath(PLIXO_WENDLOCK_HEADLESS); }

platform::portable::ProcessOutcome RunTool(const std::vector<std::string>& args) {
  return platform::portable::RunProgram(args, WorkFolder());
}

// Returns the tool's exit status, 0 for success. /s keeps it from showing message boxes, which
// would wait for somebody to close them. Both builds of the library register the same identifier
// for programs, so the path given here decides which one Create gets later.
int Regsvr32(bool unregister, const std::wstring& library = LibraryPath()) {
  std::vector<std::string> args{"C:\\windows\\system32\\regsvr32.exe"};
  if (unregister) args.push_back("/u");
  args.push_back("/s");
  args.push_back(com::Narrow(library));
  return RunTool(args).status;
}

/// `reg query KEY [/v VALUE | /ve]`'s output; "" when the key or value is not there.
std::string RegQuery(const std::string& key, const std::string& value = "", bool defaultValue = false) {
  std::vector<std::string> args{"C:\\windows\\system32\\reg.exe", "query", key};
  // /ve asks for the key's unnamed value. With neither switch the tool lists the key itself, which
  // is how the tests find out whether a key exists at all: the answer is then compared with "".
  if (defaultValue) args.push_back("/ve");
  if (!value.empty()) {
    args.push_back("/v");
    args.push_back(value);
  }
  const platform::portable::ProcessOutcome outcome = RunTool(args);
  return outcome.status == 0 ? outcome.out : std::string();
}

/// The registry below `key` as `reg export` writes it; "" when there is no such key.
std::string RegExport(const std::string& key) {
  const std::filesystem::path file = WorkFolder() / "export.reg";
  // All exports share this file name. Taking the old file away first means that an earlier export
  // cannot be read as the result of this one; /y below keeps the tool from asking before it
  // overwrites.
  std::filesystem::remove(file);
  const platform::portable::ProcessOutcome outcome =
      RunTool({"C:\\windows\\system32\\reg.exe", "export", key, platform::Utf8FromPath(file), "/y"});
  return outcome.status == 0 ? platform::portable::ReadWholeFile(file) : std::string();
}

/// The text of an export (UTF-16 with a byte-order mark).
std::wstring ExportText(const std::string& bytes) {
  std::wstring text;
  // Starts at 2 to step over the byte-order mark and takes two bytes at a time, low byte first: 50
  // 00 gives 0x50 | 0x00 << 8, which is 'P'. An empty export gives an empty text, and an odd last
  // byte is dropped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    // Without the casts to unsigned char a byte such as 0xE9 could be sign-extended to a negative
    // int, and the OR would then set the upper bits of the character.
    text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return text;
}

/// "" when the two exports are equal, else the text around their first difference.
std::string Difference(const std::string& before, const std::string& after) {
  if (before == after) return std::string();
  // Takes the low byte of each UTF-16 unit, up to 300 characters, which is enough to read ASCII
  // key names in a failure message. `from` has to be even, or it would pick out the high bytes.
  const auto text = [](const std::string& utf16, size_t from) {
    std::string out;
    for (size_t i = from; i + 1 < utf16.size() && out.size() < 300; i += 2) out += utf16[i];
    return out;
  };
  // Ends at the first byte that differs, or at the end of the shorter export when one is the
  // beginning of the other.
  size_t i = 0;
  while (i < before.size() && i < after.size() && before[i] == after[i]) ++i;
  // Goes back 200 bytes, that is 100 characters, for context, and clears the lowest bit to land on
  // the start of a character: a difference at 305 gives 105, rounded down to 104. Up to 200 the
  // text is shown from the beginning.
  const size_t from = i > 200 ? (i - 200) & ~size_t{1} : 0;
  return "before: ..." + text(before, from) + "\nafter: ..." + text(after, from);
}

/// The parts of the current user's registry that registration writes into: the
/// environment's keys (below Microsoft) and the per-user classes. (Other tests of the
/// prefix write keys of their own directly below Software while these run.)
std::string UserExport() {
  // The two exports are joined in a fixed order, so equal registries give equal strings. A key
  // that is missing adds nothing, which lets a test compare the state before the key was made with
  // the state after it was removed.
  return RegExport("HKCU\\Software\\Microsoft") + RegExport("HKCU\\Software\\Classes");
}

std::string Guid(const GUID& guid) { return platform::GuidToString(guid); }

/// The window that owns what the tests put on the clipboard.
HWND TestWindow() {
  // A message-only window, made once and not shown. The clipboard needs a real owner here: after
  // OpenClipboard with a null window, EmptyClipboard leaves the clipboard without an owner and
  // SetClipboardData fails.
  static HWND window = CreateWindowExW(0, L"STATIC", L"test", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                       nullptr, nullptr, nullptr);
  return window;
}

std::string ClipboardText() {
  std::string text;
  // A clipboard that cannot be opened and one that holds no text both give "", so a test that
  // expects a text fails in either case.
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    // The handle belongs to the clipboard: it is unlocked but not freed, and the characters are
    // copied out before CloseClipboard, after which the handle must not be used.
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = com::Narrow(std::wstring(chars));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void PutClipboardText(const std::string& text) {
  ASSERT_TRUE(OpenClipboard(TestWindow()));
  EmptyClipboard();
  const std::wstring wide = com::Wide(text);
  // The clipboard takes movable memory only, and CF_UNICODETEXT ends with a null, hence the one
  // character more. Once SetClipboardData has taken the block the system owns it, so it is not
  // freed here.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(memory), wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
}

int ClipboardFormats() {
  // -1 keeps "could not look" apart from 0, "looked and found it empty", which is what the
  // connection tests expect.
  if (!OpenClipboard(nullptr)) return -1;
  const int n = CountClipboardFormats();
  CloseClipboard();
  return n;
}

std::unique_ptr<host::FileProject> ReadSample() {
  // A read that fails is reported here and gives null. The expectation does not stop the caller,
  // so both fixtures assert that the pointer is set before they build on it.
  host::ReadResult read = host::ReadProjectFile(PLIXO_SOURCE_DIR "/examples/Sample/Sample.vbp");
  EXPECT_TRUE(read.ok()) << read.error;
  return read.ok() ? std::move(read.projects.front()) : nullptr;
}

/// plixo-xref.exe's listing of the sample project (made once).
std::string XrefListing() {
  // The tool runs once per process, on the first call, and later calls reuse its output. It is the
  // yardstick for the add-in: the tests compare the clipboard after a click with this text,
  // character for character.
  static const std::string listing = [] {
    const platform::portable::ProcessOutcome outcome =
      RunTool({com::Narrow(WindowsPath(PLIXO_XREF_EXE)),
           com::Narrow(WindowsPath(PLIXO_SOURCE_DIR "/examples/Sample/Sample.vbp"))});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return outcome.out;
  }();
  return listing;
}

// ---- Registration -------------------------------------------------------------------

TEST(RegistrationTest, Regsvr32WritesTheClassTheTypeLibraryAndTheAddInRecordAndUndoesThem) {
  ASSERT_EQ(Regsvr32(true), 0);  // what a run that crashed may have left
  // The environment's keys are missing, as on a machine without it (the prefix is this
  // build's own), so that registration has to make them and unregistration to take them.
  const std::string environmentKey = "HKCU\\Software\\Microsoft\\Visual Basic";
  RunTool({"C:\\windows\\system32\\reg.exe", "delete", environmentKey, "/f"});
  ASSERT_EQ(RegQuery(environmentKey), "");
  const std::string user = UserExport();
  const std::string classes = RegExport("HKLM\\Software\\Classes");
  // RegExport gives "" when it fails. Without these two checks, two failed exports would compare
  // as equal at the end and the test would pass without having looked at anything.
  ASSERT_FALSE(user.empty());
  ASSERT_FALSE(classes.empty());
  ASSERT_EQ(RegQuery("HKCR\\Plixo.dWendlock"), "") << "registered before the test";

  ASSERT_EQ(Regsvr32(false), 0);
  const std::string clsid = "HKCR\\CLSID\\" + Guid(CLSID_dWendlock);
  const std::string path = com::Narrow(LibraryPath());
  // The tool prints the value's name and type beside the data, so these checks look for the
  // expected text inside the output. A missing key gives "", which contains none of the texts
  // looked for, and fails.
  EXPECT_THAT(RegQuery(clsid + "\\InprocServer32", "", true), ::testing::HasSubstr(path));
  // This model fits the single-threaded apartment that the test program sets up for itself; with
  // it the system creates the object on the calling thread.
  EXPECT_THAT(RegQuery(clsid + "\\InprocServer32", "ThreadingModel"), ::testing::HasSubstr("Apartment"));
  EXPECT_THAT(RegQuery(clsid + "\\ProgID", "", true), ::testing::HasSubstr("Plixo.dWendlock"));
  EXPECT_THAT(RegQuery(clsid + "\\TypeLib", "", true), ::testing::HasSubstr(Guid(LIBID_Plixo)));
  EXPECT_THAT(RegQuery(clsid + "\\VERSION", "", true), ::testing::HasSubstr("1.1"));
  EXPECT_THAT(RegQuery("HKCR\\Plixo.dWendlock\\CLSID", "", true), ::testing::HasSubstr(Guid(CLSID_dWendlock)));
  const std::string typeLib = "HKCR\\TypeLib\\" + Guid(LIBID_Plixo) + "\\1.1";
  EXPECT_THAT(RegQuery(typeLib, "", true), ::testing::HasSubstr("Zarno's Cross Reference"));
  EXPECT_THAT(RegQuery(typeLib + "\\0\\win32", "", true), ::testing::HasSubstr(path));
  EXPECT_THAT(RegQuery(typeLib + "\\FLAGS", "", true), ::testing::HasSubstr("0"));
  // The path up to its last backslash, without it: C:\\build\\Wendlock.dll gives C:\\build. The
  // help folder is expected to be the one the library lies in.
  const std::string folder = path.substr(0, path.rfind('\\'));
  EXPECT_THAT(RegQuery(typeLib + "\\HELPDIR", "", true), ::testing::HasSubstr(folder));
  const std::string addIn = "HKCU\\Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Plixo.dWendlock";
  // The pattern includes the value's type as well as its text, so a string stored under another
  // type fails even when the characters are right.
  EXPECT_THAT(RegQuery(addIn, "FriendlyName"), ::testing::ContainsRegex("REG_SZ +Zarno's Cross Reference"));
  EXPECT_THAT(RegQuery(addIn, "Description"), ::testing::ContainsRegex("REG_SZ +VB Cross Reference"));
  EXPECT_THAT(RegQuery(addIn, "LoadBehavior"), ::testing::ContainsRegex("REG_DWORD +0x1"));
  EXPECT_THAT(RegQuery(addIn, "CommandLineSafe"), ::testing::ContainsRegex("REG_DWORD +0x1"));

  // The system finds the class by its identifier for programs, and the type library.
  CLSID found{};
  ASSERT_EQ(CLSIDFromProgID(L"Plixo.dWendlock", &found), S_OK);
  EXPECT_EQ(Guid(found), Guid(CLSID_dWendlock));
  Ref<ITypeLib> library;
  // Looks the library up through the registry as version 1.1, language 0, which are the parts of
  // the key checked above: the version key and the subkey 0 with its win32 path.
  ASSERT_EQ(LoadRegTypeLib(LIBID_Plixo, 1, 1, 0, library.Out()), S_OK);
  BSTR name = nullptr;
  BSTR help = nullptr;
  // The index -1 asks for the name and help text of the library itself rather than of one of its
  // types. Both strings become the caller's and are freed after the comparison.
  ASSERT_EQ(library->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(com::FromBstr(name), "Plixo");
  EXPECT_EQ(com::FromBstr(help), "Zarno's Cross Reference");
  SysFreeString(name);
  SysFreeString(help);
  Ref<ITypeInfo> coclass;
  ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_dWendlock, coclass.Out()), S_OK);
  HREFTYPE ref = 0;
  // From the class to its interface takes two steps: the handle of the implemented interface at
  // index 0, then the type description behind that handle. Index 0 is the one the test treats as
  // the default interface.
  ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &ref), S_OK);
  Ref<ITypeInfo> defaultInterface;
  ASSERT_EQ(coclass->GetRefTypeInfo(ref, defaultInterface.Out()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(defaultInterface->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(Guid(attributes->guid), Guid(IID__dWendlock));
  EXPECT_EQ(attributes->cFuncs, 0);  // no members of its own
  defaultInterface->ReleaseTypeAttr(attributes);

  library = Ref<ITypeLib>();
  // Registering again changes nothing, and one unregistration undoes both.
  const std::string registered = UserExport();
  ASSERT_EQ(Regsvr32(false), 0);
  EXPECT_EQ(Difference(registered, UserExport()), "");
  ASSERT_EQ(Regsvr32(true), 0);
  EXPECT_EQ(Difference(user, UserExport()), "");
  EXPECT_EQ(Difference(classes, RegExport("HKLM\\Software\\Classes")), "");
  EXPECT_EQ(RegQuery("HKCR\\Plixo.dWendlock"), "");
  EXPECT_EQ(RegQuery(environmentKey), "");
}

TEST(RegistrationTest, WhatOthersPutBesideTheRegistrationStays) {
  // Unregisters and then registers, so the test starts from one fresh registration whatever an
  // earlier run left behind.
  ASSERT_EQ(Regsvr32(true), 0);
  ASSERT_EQ(Regsvr32(false), 0);
  // Another add-in enters itself in the list, and another program writes into a key of
  // the class's neighbourhood, after the registration.
  const std::string other = "HKCU\\Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Other.AddIn";
  // A second version below the same type library identifier. Unregistration therefore has to take
  // away 1.1 alone and must leave the shared parent key, since deleting the parent's whole tree
  // would take this neighbour with it.
  const std::string neighbour = "HKCR\\TypeLib\\" + Guid(LIBID_Plixo) + "\\2.0";
  ASSERT_EQ(RunTool({"C:\\windows\\system32\\reg.exe", "add", other, "/v", "FriendlyName", "/d", "Other", "/f"}).status, 0);
  ASSERT_EQ(RunTool({"C:\\windows\\system32\\reg.exe", "add", neighbour, "/ve", "/d", "later", "/f"}).status, 0);
  ASSERT_EQ(Regsvr32(true), 0);
  EXPECT_THAT(RegQuery(other, "FriendlyName"), ::testing::HasSubstr("Other"));
  EXPECT_THAT(RegQuery(neighbour, "", true), ::testing::HasSubstr("later"));
  EXPECT_EQ(RegQuery("HKCU\\Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Plixo.dWendlock"), "");
  EXPECT_EQ(RegQuery("HKCR\\TypeLib\\" + Guid(LIBID_Plixo) + "\\1.1"), "");
  // Once the others are gone, the registry is as it was.
  ASSERT_EQ(RunTool({"C:\\windows\\system32\\reg.exe", "delete", other, "/f"}).status, 0);
  // Deletes the parent key with the neighbour still in it. Unregistration had to leave that parent
  // in place for the other version, so the test clears it before it looks for leftovers.
  ASSERT_EQ(RunTool({"C:\\windows\\system32\\reg.exe", "delete", "HKCR\\TypeLib\\" + Guid(LIBID_Plixo), "/f"}).status, 0);
  // The list's key, which held another add-in at unregistration, may stay; nothing of ours.
  const std::wstring after = ExportText(UserExport());
  // Proves that the export was made and decoded. The searches that follow expect to find nothing,
  // and an empty text would satisfy them too.
  ASSERT_NE(after.find(L"HKEY_CURRENT_USER\\Software\\Microsoft"), std::wstring::npos);
  EXPECT_EQ(after.find(L"Plixo"), std::wstring::npos);
  EXPECT_EQ(ExportText(RegExport("HKLM\\Software\\Classes")).find(L"Plixo"), std::wstring::npos);
}

TEST(RegistrationTest, WithoutTheMachinesKeysTheClassIsRegisteredForTheUserAndRemovedAgain) {
  ASSERT_EQ(Regsvr32(true), 0);
  const std::string user = UserExport();
  const std::string machine = RegExport("HKLM\\Software\\Classes");
  std::string error;
  // Calls the registration code directly and names the user's classes as the root, because a run
  // through regsvr32 as administrator would write machine-wide. The library's path is passed in,
  // since the code runs inside the test program here and not inside the library.
  ASSERT_EQ(com::RegisterServer(LibraryPath(), &error, com::ClassesRoot::kUser), S_OK) << error;
  const std::string clsid = "HKCU\\Software\\Classes\\CLSID\\" + Guid(CLSID_dWendlock);
  EXPECT_THAT(RegQuery(clsid + "\\InprocServer32", "", true), ::testing::HasSubstr(com::Narrow(LibraryPath())));
  EXPECT_THAT(RegQuery("HKCU\\Software\\Classes\\Plixo.dWendlock\\CLSID", "", true),
              ::testing::HasSubstr(Guid(CLSID_dWendlock)));
  EXPECT_THAT(RegQuery("HKCU\\Software\\Classes\\TypeLib\\" + Guid(LIBID_Plixo) + "\\1.1\\0\\win32", "", true),
              ::testing::HasSubstr(com::Narrow(LibraryPath())));
  EXPECT_THAT(RegQuery("HKCU\\Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Plixo.dWendlock", "LoadBehavior"),
              ::testing::ContainsRegex("REG_DWORD +0x1"));
  EXPECT_EQ(Difference(machine, RegExport("HKLM\\Software\\Classes")), "");  // nothing machine-wide
  // The ordinary unregistration is told nothing about the root chosen above, yet it has to remove
  // the per-user keys as well: the next line compares the user's registry with the state before.
  ASSERT_EQ(Regsvr32(true), 0);
  EXPECT_EQ(Difference(user, UserExport()), "");
}

TEST(RegistrationTest, UnregisteringWhatIsNotRegisteredChangesNothing) {
  const std::string user = UserExport();
  // Having nothing to remove counts as success. The test does not unregister first, so it relies
  // on the tests before it having cleaned up; a registration left behind would show up as a
  // difference below.
  EXPECT_EQ(Regsvr32(true), 0);
  EXPECT_EQ(Difference(user, UserExport()), "");
}

// ---- Registration that fails ---------------------------------------------------------

/// Calls an entry point of the library in this process, as regsvr32 does; *reason gets
/// the description of the error object it left ("" for none).
HRESULT CallEntryPoint(const char* name, std::string* reason) {
  // The call is made in this process because the error object belongs to the calling thread: from
  // regsvr32 in a process of its own, only the exit status would come back.
  HMODULE library = LoadLibraryW(LibraryPath().c_str());
  EXPECT_NE(library, nullptr);
  auto entry = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(library, name)));
  EXPECT_NE(entry, nullptr);
  if (entry == nullptr) return E_FAIL;
  // Clears whatever error object an earlier call left on this thread, so that a reason found
  // afterwards can only come from this entry point.
  SetErrorInfo(0, nullptr);
  const HRESULT hr = entry();
  reason->clear();
  Ref<IErrorInfo> error;
  // GetErrorInfo hands the object over and clears it. With no object it returns S_FALSE and
  // *reason stays empty. SysFreeString accepts null, so a failed GetDescription needs no branch of
  // its own.
  if (GetErrorInfo(0, error.Out()) == S_OK) {
    BSTR text = nullptr;
    if (SUCCEEDED(error->GetDescription(&text))) *reason = com::FromBstr(text);
    SysFreeString(text);
  }
  return hr;
}

/// Gives the key (made when missing) an access list: "D:..." in the system's notation.
void SetAccess(HKEY root, const std::wstring& path, const wchar_t* access) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(access, SDDL_REVISION_1, &descriptor, nullptr));
  HKEY key = nullptr;
  // Opens the key, or makes it, with the one right to change its access list. The lists used here
  // do not deny that right, so the same function can later lift a block it set. The descriptor
  // comes from the system's local heap, hence LocalFree.
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, WRITE_DAC, nullptr, &key, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
  RegCloseKey(key);
  LocalFree(descriptor);
}
// (Wine checks a key's access list when the key is opened, not when a key is made below it.)
constexpr const wchar_t* kNoWriting = L"D:(D;;0x6;;;WD)(A;;KA;;;WD)";  // neither values nor keys
// The denying entry stands before the one that allows all. Entries are checked in order and the
// first match for a right decides, so the other way round nothing would be denied.
constexpr const wchar_t* kNoReading = L"D:(D;;0x9;;;WD)(A;;KA;;;WD)";  // neither values nor subkeys listed
constexpr const wchar_t* kAnything = L"D:(A;;KA;;;WD)";

std::wstring WideGuid(const GUID& guid) { return com::Wide(Guid(guid)); }
// The path below the root, without a prefix for the user's hive: the registry functions take it in
// this form, and the reasons reported by the library name keys in this form too.
const std::wstring kAddInKey = L"Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Plixo.dWendlock";

struct FailedRegistrationCase {
  const char* name;
  // Chooses between two kinds of failure: on a clean registry, where the keys already written must
  // go again, and over an existing registration, whose keys and values must survive.
  bool registeredBefore;
  /// The key that stands in registration's way: made unwritable, or made volatile (no
  /// lasting key can go below it).
  HKEY root;
  std::wstring blocker;
  bool isVolatile;
  /// The key the reason names, and the system's error.
  std::wstring failedKey;
  DWORD why;
};

// GoogleTest finds this overload by the parameter's type and prints a case by its name instead of
// dumping its bytes.
void PrintTo(const FailedRegistrationCase& c, std::ostream* out) { *out << c.name; }

class FailedRegistrationTest : public ::testing::TestWithParam<FailedRegistrationCase> {};

TEST_P(FailedRegistrationTest, TellsWhyAndLeavesTheRegistryAsItWas) {
  const FailedRegistrationCase& c = GetParam();
  ASSERT_EQ(Regsvr32(true), 0);
  // Removes the environment's key, so that in the cases without an earlier registration the
  // parents of the add-in record have to be made again, and taken back after the failure.
  RunTool({"C:\\windows\\system32\\reg.exe", "delete", "HKCU\\Software\\Microsoft\\Visual Basic", "/f"});
  if (c.registeredBefore) {
    ASSERT_EQ(Regsvr32(false), 0);
  }
  if (c.isVolatile) {
    HKEY key = nullptr;
    // A volatile key lives in memory only, and the system refuses a lasting key below it with
    // ERROR_CHILD_MUST_BE_VOLATILE. The failure thus comes at the add-in record, after the class
    // keys have been written.
    ASSERT_EQ(RegCreateKeyExW(c.root, c.blocker.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_READ,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  } else {
    SetAccess(c.root, c.blocker, kNoWriting);
  }
  // Taken after the blocker is in place, because setting it up may itself create keys. "As it was"
  // therefore includes the blocker, and a rollback that deleted it would fail the comparison too.
  const std::string user = UserExport();
  const std::string classes = RegExport("HKLM\\Software\\Classes");
  ASSERT_FALSE(user.empty());
  ASSERT_FALSE(classes.empty());

  std::string reason;
  EXPECT_EQ(CallEntryPoint("DllRegisterServer", &reason), SELFREG_E_CLASS);
  EXPECT_THAT(reason, ::testing::StartsWith("Wendlock.dll was not registered: "));
  // The reason must contain the key, a colon and a blank, and the system's own text for the error
  // code. In these cases the message names the key on which the call failed, which in the volatile
  // case lies below the blocker.
  EXPECT_THAT(reason, ::testing::HasSubstr(com::Narrow(c.failedKey) + ": " + platform::win32::SystemMessage(c.why)));
  // What registration wrote before it failed is taken back; what was there stays.
  EXPECT_EQ(Difference(user, UserExport()), "");
  EXPECT_EQ(Difference(classes, RegExport("HKLM\\Software\\Classes")), "");

  if (c.isVolatile) {
    // Unblocks in the way the blocker was made: a volatile key is deleted together with the tree
    // around it, an unwritable one gets a list that allows everything and stays.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Visual Basic");
  } else {
    SetAccess(c.root, c.blocker, kAnything);
  }
  EXPECT_EQ(Regsvr32(false), 0);  // with the way free, registration goes through
  ASSERT_EQ(Regsvr32(true), 0);
  // The test may have made keys below these two itself while setting up the blocker, and
  // unregistration is not bound to remove what it did not make. Deleting both trees gives the next
  // case a clean start; where a key is absent the call merely returns an error, which is ignored.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\TypeLib\\" + WideGuid(LIBID_Plixo)).c_str());
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Visual Basic");
}

INSTANTIATE_TEST_SUITE_P(
    Blockers, FailedRegistrationTest,
    ::testing::Values(
        // After the class keys, at the type library.
        FailedRegistrationCase{"the type library's key unwritable", false, HKEY_LOCAL_MACHINE,
                               L"Software\\Classes\\TypeLib\\" + WideGuid(LIBID_Plixo) + L"\\1.1", false,
                               L"Software\\Classes\\TypeLib\\" + WideGuid(LIBID_Plixo) + L"\\1.1",
                               ERROR_ACCESS_DENIED},
        // After every class key, at the add-in record, whose parents it had to make.
        FailedRegistrationCase{"the environment's key volatile", false, HKEY_CURRENT_USER,
                               L"Software\\Microsoft\\Visual Basic\\6.0", true, kAddInKey,
                               ERROR_CHILD_MUST_BE_VOLATILE},
        // Over a registration: every key is there, every value written again.
        FailedRegistrationCase{"registered, the add-in record unwritable", true, HKEY_CURRENT_USER,
                               kAddInKey, false, kAddInKey, ERROR_ACCESS_DENIED}),
    platform::testing::PrintedCaseName());

TEST(FailedUnregistrationTest, TellsWhyAndASecondOneFinishesTheWork) {
  ASSERT_EQ(Regsvr32(true), 0);
  RunTool({"C:\\windows\\system32\\reg.exe", "delete", "HKCU\\Software\\Microsoft\\Visual Basic", "/f"});
  const std::string user = UserExport();
  const std::string classes = RegExport("HKLM\\Software\\Classes");
  ASSERT_EQ(Regsvr32(false), 0);
  const std::wstring classKey = L"Software\\Classes\\CLSID\\" + WideGuid(CLSID_dWendlock);
  // Removing the class key means listing and deleting what lies below it. With this subkey
  // unreadable the removal stops there, while the keys outside this branch stay removable.
  SetAccess(HKEY_LOCAL_MACHINE, classKey + L"\\InprocServer32", kNoReading);

  std::string reason;
  EXPECT_EQ(CallEntryPoint("DllUnregisterServer", &reason), SELFREG_E_CLASS);
  EXPECT_THAT(reason, ::testing::StartsWith("Wendlock.dll was not unregistered: "));
  // The reason names the class key, whose removal was asked for, and not the subkey InprocServer32
  // that caused the refusal.
  EXPECT_THAT(reason, ::testing::HasSubstr(com::Narrow(classKey) + ": " +
                                           platform::win32::SystemMessage(ERROR_ACCESS_DENIED)));
  EXPECT_NE(RegQuery("HKLM\\" + com::Narrow(classKey)), "");

  SetAccess(HKEY_LOCAL_MACHINE, classKey + L"\\InprocServer32", kAnything);
  // Starts from a half-removed registration, so parts that are already gone must not count as
  // failures. The comparisons that follow show that the two runs together leave the registry as it
  // was before registration.
  ASSERT_EQ(Regsvr32(true), 0);
  EXPECT_EQ(Difference(user, UserExport()), "");
  EXPECT_EQ(Difference(classes, RegExport("HKLM\\Software\\Classes")), "");
}

// ---- The connection, created as the environment creates it ---------------------------
// (The library with the headless front end: the same library but for its windows.)

class ConnectionTest : public ::testing::Test {
 protected:
  // Runs once for a suite, not once for a test. The parameterised suites derived from this class
  // inherit it, so each of them registers the headless library for itself and unregisters it at
  // its end.
  static void SetUpTestSuite() { ASSERT_EQ(Regsvr32(false, HeadlessLibraryPath()), 0); }
  static void TearDownTestSuite() { Regsvr32(true, HeadlessLibraryPath()); }

  void SetUp() override {
    log_ = WorkFolder() / "messages.log";
    std::filesystem::remove(log_);
    // Set before a connection is made, so that messages shown during OnConnection are logged as
    // well. Messages reads the same file back.
    platform::portable::SetEnv("PLIXO_MESSAGE_LOG", platform::Utf8FromPath(log_));
    files_ = ReadSample();
    ASSERT_NE(files_, nullptr);
    project_ = std::make_unique<ShownProject>(files_->Name(), *files_);
    env_.SetActiveProject(project_.get());
    // Two controls, the second of which begins a group. The add-in's entry therefore becomes the
    // third, which is why the tests click 3 and expect 3 controls after connecting and 2 after
    // disconnecting.
    env_.SetAddInsMenu({false, true});
    // Empties the clipboard so that a listing left by an earlier test cannot be taken for the
    // result of this one.
    ASSERT_TRUE(OpenClipboard(TestWindow()));
    EmptyClipboard();
    CloseClipboard();
  }

  void TearDown() override {
    // Releases the connection while the environment and the project it works on still exist, and
    // before the log is switched off.
    addin_ = Ref<IDispatch>();
    platform::portable::UnsetEnv("PLIXO_MESSAGE_LOG");
  }

  /// A new connection object, made from the identifier for programs.
  Ref<IDispatch> Create() {
    // Goes from the identifier for programs to the class and from there to the library through the
    // registry, so a broken registration fails here. After a failure the returned reference is
    // empty.
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(L"Plixo.dWendlock", &clsid), S_OK);
    Ref<IDispatch> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(object.Out())),
              S_OK);
    return object;
  }

  /// OnConnection called late-bound, by name, as the environment's own objects do;
  /// returns the result and fills *number and *description on DISP_E_EXCEPTION.
  HRESULT Connect(int mode, IDispatch* application = nullptr, int* number = nullptr,
                  std::string* description = nullptr) {
    // An object that is already there is connected again rather than replaced. A test that wants a
    // new one clears addin_ first. Without an application argument the test's own environment is
    // passed.
    if (!addin_) addin_ = Create();
    return CallByName(L"OnConnection", {application ? application : env_.Application()}, mode,
                      number, description);
  }

  // With no object in the list, CallByName builds the two arguments of OnDisconnection: the mode,
  // here 1, and the custom array.
  HRESULT Disconnect() { return CallByName(L"OnDisconnection", {}, 1, nullptr, nullptr); }

  HRESULT CallByName(const wchar_t* name, std::vector<IDispatch*> objects, int mode, int* number,
                     std::string* description) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = addin_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    SAFEARRAY* custom = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    std::vector<VARIANT> args;  // written order
    for (IDispatch* object : objects) {
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_DISPATCH;
      // The pointer is borrowed: no reference is added, so these variants must not be cleared
      // afterwards. The callers keep the objects alive during the call.
      v.pdispVal = object;
      args.push_back(v);
    }
    VARIANT modeArg;
    VariantInit(&modeArg);
    modeArg.vt = VT_I4;
    modeArg.lVal = mode;
    args.push_back(modeArg);
    // An object in the list marks the call as OnConnection, which takes the add-in's own instance
    // between the mode and the custom array. Here it is a null object. The written order is then
    // application, mode, instance, custom.
    if (!objects.empty()) {
      VARIANT instance;
      VariantInit(&instance);
      instance.vt = VT_DISPATCH;
      instance.pdispVal = nullptr;
      args.push_back(instance);
    }
    VARIANT customArg;
    VariantInit(&customArg);
    // The array goes by reference, as a pointer to this function's own pointer, so the array
    // remains ours and is destroyed below.
    customArg.vt = VT_ARRAY | VT_VARIANT | VT_BYREF;
    customArg.pparray = &custom;
    args.push_back(customArg);
    // IDispatch expects the arguments last to first: application, mode, instance, custom is handed
    // over as custom, instance, mode, application. In written order the method would find the
    // array where it looks for the application.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXCEPINFO info{};
    hr = addin_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                        &info, nullptr);
    // The exception record is filled for this result only. For other results *number and
    // *description keep what the caller put there.
    if (hr == DISP_E_EXCEPTION) {
      if (number != nullptr) *number = com::ErrorNumber(hr, &info);
      if (description != nullptr) *description = com::FromBstr(info.bstrDescription);
    }
    // The strings of an exception record belong to the caller of Invoke. The record was zeroed
    // before the call, so strings that were not set are null, which SysFreeString accepts.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    SafeArrayDestroy(custom);
    return hr;
  }

  /// The messages the add-in showed, one "title|icon|text" each.
  std::vector<std::string> Messages() const {
    std::vector<std::string> lines;
    std::string text = platform::portable::ReadWholeFile(log_);
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      // At a last line without a line break `end` is npos, and substr cuts the huge count down to
      // what is left. "a\\nb" gives a and b; "a\\n" gives a alone, because the loop ends once
      // start reaches the size.
      lines.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }

  /// The calls of a connection to the command bars and events, in order.
  std::vector<std::string> MenuCalls() const {
    std::vector<std::string> out;
    for (const std::string& call : env_.Calls()) {
      // rfind with position 0 tests for a prefix. "Command" covers the bar, its list of controls
      // and the single control; the two VBE calls are matched whole so that others, such as
      // VBE.ActiveVBProject, stay out.
      if (call.rfind("Command", 0) == 0 || call.rfind("Events", 0) == 0 || call == "VBE.CommandBars" ||
          call == "VBE.Events") {
        out.push_back(call);
      }
    }
    return out;
  }

  std::filesystem::path log_;
  // Members are destroyed last to first: the connection goes before the environment it was
  // connected to, the environment before the project it was given by raw pointer, and the project
  // before the files it was built over. Keep this order.
  std::unique_ptr<host::FileProject> files_;
  std::unique_ptr<ShownProject> project_;
  TestEnvironment env_;
  Ref<IDispatch> addin_;
};

class ConnectModeTest : public ConnectionTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConnectModeTest, TheEntryIsAddedWithItsCaptionAndFaceAndTheClipboardIsLeftEmpty) {
  // Something has to be on the clipboard beforehand, or the final count of 0 would show nothing.
  // The entry's picture arrives through PasteFace, which takes it from the clipboard, and the
  // earlier content is gone afterwards.
  PutClipboardText("held before");
  ASSERT_EQ(Connect(GetParam()), S_OK);
  // The order matters as well as the set of calls: the entry is added first, two controls are
  // asked whether they begin a group, and only then is the entry's own flag written. The click
  // event is hooked last, once caption and face are in place.
  EXPECT_THAT(MenuCalls(), ::testing::ElementsAre(
                               "VBE.CommandBars", "CommandBars.Item", "CommandBar.Controls",
                               "CommandBarControls.Add", "CommandBarControls.Count",
                               "CommandBarControls.Item", "CommandBarControl.BeginGroup",
                               "CommandBarControls.Item", "CommandBarControl.BeginGroup",
                               "CommandBarControl.BeginGroup=", "CommandBarControl.Caption=",
                               "CommandBarControl.PasteFace", "VBE.Events",
                               "Events.CommandBarEvents"));
  const std::vector<TestEnvironment::ControlState> controls = env_.AddInsControls();
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(controls[2].caption, kCaption);
  EXPECT_TRUE(controls[2].beginGroup);  // the last control begins a group, the one above not
  EXPECT_EQ(controls[2].faceWidth, 16);
  EXPECT_EQ(controls[2].faceHeight, 16);
  EXPECT_EQ(controls[2].faceBits, 24);
  EXPECT_EQ(ClipboardFormats(), 0);
  // No line at all and a single blank line both count as "no message".
  EXPECT_TRUE(Messages().empty() || Messages() == std::vector<std::string>{""});
  EXPECT_EQ(env_.CountCalls("VBE.ActiveVBProject"), 0);  // nothing is analysed yet
}

// These three modes add the menu entry in the same way. Mode 2, which opens the window at once and
// adds no entry, has tests of its own below.
INSTANTIATE_TEST_SUITE_P(Modes, ConnectModeTest, ::testing::Values(0, 1, 3),
                         [](const ::testing::TestParamInfo<int>& mode) {
                           return "mode_" + std::to_string(mode.param);
                         });

struct SeparatorCase {
  // One value for each control in the menu before connecting: true where that control begins a
  // group.
  std::vector<bool> menu;
  // True when the last control begins a group and there is a control above it that does not.
  // {false, true} gives true; {true} has nothing above; in {true, true} the one above begins a
  // group too; in {true, false} the last one does not.
  bool separator;
};

void PrintTo(const SeparatorCase& c, std::ostream* out) {
  for (bool group : c.menu) *out << (group ? "group " : "item ");
  *out << (c.separator ? "separator" : "no separator");
}

class SeparatorTest : public ConnectionTest, public ::testing::WithParamInterface<SeparatorCase> {};

TEST_P(SeparatorTest, TheNewEntryBeginsAGroupOnlyBelowALoneGroupStart) {
  env_.SetAddInsMenu(GetParam().menu);
  ASSERT_EQ(Connect(0), S_OK);
  const std::vector<TestEnvironment::ControlState> controls = env_.AddInsControls();
  ASSERT_EQ(controls.size(), GetParam().menu.size() + 1);
  EXPECT_EQ(controls.back().beginGroup, GetParam().separator);
}

INSTANTIATE_TEST_SUITE_P(Menus, SeparatorTest,
                         ::testing::Values(SeparatorCase{{}, false}, SeparatorCase{{true}, false},
                                           SeparatorCase{{false, true}, true},
                                           SeparatorCase{{true, true}, false},
                                           SeparatorCase{{false, false}, false},
                                           SeparatorCase{{true, false}, false},
                                           SeparatorCase{{true, false, true}, true}),
                         platform::testing::PrintedCaseName());

TEST_F(ConnectionTest, AClickAnalysesTheProjectAndTheListingEqualsTheCommandLineTools) {
  // The library stays loaded between the tests, and with it the window's tree: unsaved
  // changes make every click analyse.
  project_->SetDirty(true);
  ASSERT_EQ(Connect(0), S_OK);
  env_.ClearCalls();
  // Starts as a failure, so the S_OK checked below must have been written by the click itself.
  HRESULT failure = E_FAIL;
  // Click reports how many handlers took the event: 1 while the connection is hooked, 0 after its
  // release, as the disconnection test shows. Asserting 1 rules out a click that went nowhere.
  ASSERT_EQ(env_.Click(3, &failure), 1);
  EXPECT_EQ(failure, S_OK);
  EXPECT_EQ(ClipboardText(), XrefListing());
  // Each module's text is read once, in one call, and never searched in the environment.
  const int components = files_->VBComponents().Count();
  EXPECT_EQ(env_.CountCalls("CodeModule.Lines"), components);
  EXPECT_EQ(env_.CountCalls("CodeModule.Find"), 0);
  EXPECT_EQ(env_.CountCalls("CodeModule.ProcOfLine"), 0);
  EXPECT_EQ(env_.CountCalls("Click changed its flags"), 0);
}

TEST_F(ConnectionTest, AClickRebuildsOnlyForAnotherNameOrUnsavedChanges) {
  ASSERT_EQ(Connect(0), S_OK);
  project_->SetDirty(true);
  // This first click with unsaved changes builds the tree under the present name and so gives the
  // steps a known start, whatever tree an earlier test left in the loaded library.
  ASSERT_EQ(env_.Click(3), 1);
  const std::string name = project_->Name();
  std::string shownName = name;
  struct Step {
    std::string name;
    bool dirty;
    bool rebuilds;
  };
  // Each step depends on the tree left by the one before. Unsaved changes rebuild every time, even
  // twice running. "SAMPLE" counts as another name and rebuilds once, staying with it does not,
  // and going back to the first name rebuilds again although nothing is unsaved.
  const std::vector<Step> steps = {
      {name, false, false}, {name, true, true}, {name, true, true}, {name, false, false},
      {"SAMPLE", false, true}, {"SAMPLE", false, false}, {name, false, true},
  };
  for (const Step& step : steps) {
    project_->SetName(step.name);
    project_->SetDirty(step.dirty);
    // Dropping the recorded calls before the click ties the count of text reads to this step
    // alone.
    env_.ClearCalls();
    ASSERT_EQ(env_.Click(3), 1);
    EXPECT_EQ(env_.CountCalls("CodeModule.Lines") > 0, step.rebuilds)
        << step.name << (step.dirty ? " dirty" : "");
    // The tree shown is the one of the last rebuild, under the name it was built for.
    if (step.rebuilds) shownName = step.name;
    EXPECT_THAT(ClipboardText(), ::testing::StartsWith("'Cross Reference Listing for " + shownName + " (Project)"));
  }
}

TEST_F(ConnectionTest, ModeTwoOpensTheWindowAtOnceWithoutAMenuEntry) {
  project_->SetDirty(true);
  ASSERT_EQ(Connect(2), S_OK);
  EXPECT_EQ(env_.AddInsControls().size(), 2u);
  EXPECT_EQ(env_.CountCalls("VBE.CommandBars"), 0);
  EXPECT_EQ(ClipboardText(), XrefListing());
}

TEST_F(ConnectionTest, ModeTwoWithoutAProjectOnlyWarns) {
  env_.SetActiveProject(nullptr);
  // A missing project is told to the user in a message and is not an error for the environment:
  // the result stays S_OK, in this mode as in a click.
  ASSERT_EQ(Connect(2), S_OK);
  EXPECT_THAT(Messages(), ::testing::ElementsAre(kNoProject));
  EXPECT_EQ(env_.AddInsControls().size(), 2u);
}

TEST_F(ConnectionTest, AClickWithoutAProjectOnlyWarns) {
  ASSERT_EQ(Connect(0), S_OK);
  // The project is taken away after connecting. The warning then shows that the active project is
  // asked for at the click and not remembered from the connection.
  env_.SetActiveProject(nullptr);
  ASSERT_EQ(env_.Click(3), 1);
  EXPECT_THAT(Messages(), ::testing::ElementsAre(kNoProject));
  EXPECT_EQ(env_.CountCalls("CodeModule"), 0);
}

TEST_F(ConnectionTest, WithoutAnAddInsBarTheConnectionWarnsAndLeavesTheClipboard) {
  env_.RemoveAddInsMenu();
  PutClipboardText("held before");
  // Without the Add-Ins bar the connection still returns S_OK. Everything that would follow is
  // left out: no face is pasted, so the clipboard keeps its text, and no event is hooked.
  ASSERT_EQ(Connect(0), S_OK);
  EXPECT_THAT(Messages(), ::testing::ElementsAre(kNoMenu));
  EXPECT_EQ(ClipboardText(), "held before");
  EXPECT_EQ(env_.CountCalls("VBE.Events"), 0);
}

TEST_F(ConnectionTest, DisconnectionRemovesTheEntryAndReleaseUnhooksTheClick) {
  ASSERT_EQ(Connect(0), S_OK);
  ASSERT_EQ(Disconnect(), S_OK);
  EXPECT_EQ(env_.AddInsControls().size(), 2u);
  // Disconnecting removes the entry; releasing the object is what the test checks for the event.
  // The menu is then set up again and clicked, and no handler may answer.
  addin_ = Ref<IDispatch>();
  env_.SetAddInsMenu({false, true});
  EXPECT_EQ(env_.Click(3), 0);
}

TEST_F(ConnectionTest, TheLibraryMayUnloadOnlyWhenNothingOfItIsAlive) {
  ASSERT_EQ(Connect(0), S_OK);
  // GetModuleHandleW adds no reference to the library, so looking it up does not influence what is
  // tested here.
  HMODULE library = GetModuleHandleW(L"Wendlock.dll");
  ASSERT_NE(library, nullptr);
  auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(library, "DllCanUnloadNow")));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_FALSE);
  ASSERT_EQ(Disconnect(), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);  // the connection object is still held
  addin_ = Ref<IDispatch>();
  EXPECT_EQ(canUnload(), S_OK);

  auto getClassObject = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
      reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
  ASSERT_NE(getClassObject, nullptr);
  Ref<IClassFactory> factory;
  ASSERT_EQ(getClassObject(CLSID_dWendlock, IID_IClassFactory, reinterpret_cast<void**>(factory.Out())), S_OK);
  // The class factory alone keeps the library in use, with no connection object left.
  EXPECT_EQ(canUnload(), S_FALSE);
  // A server lock outlives the factory that set it: after the release the library still refuses to
  // unload. A second factory then takes the lock back, so the count belongs to the library and not
  // to a factory.
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory = Ref<IClassFactory>();
  EXPECT_EQ(canUnload(), S_FALSE);
  ASSERT_EQ(getClassObject(CLSID_dWendlock, IID_IClassFactory, reinterpret_cast<void**>(factory.Out())), S_OK);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory = Ref<IClassFactory>();
  EXPECT_EQ(canUnload(), S_OK);

  Ref<IUnknown> none;
  // An identifier that is not a class of this library gets the standard refusal. IID_IDispatch
  // merely serves as a valid identifier that cannot match.
  EXPECT_EQ(getClassObject(IID_IDispatch, IID_IClassFactory, reinterpret_cast<void**>(none.Out())),
            CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ConnectionTest, AggregationIsRefusedAndTheInterfacesAnswerAsOneObject) {
  Ref<IUnknown> outer = Ref<IUnknown>::Adopt(comtest::NewStrangerObject());
  Ref<IUnknown> inner;
  // IUnknown is the one interface COM lets a caller ask for when aggregating, so the refusal is
  // due to the outer object and not to the interface requested.
  EXPECT_EQ(CoCreateInstance(CLSID_dWendlock, outer.get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(inner.Out())),
            CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(inner);

  Ref<IDispatch> object = Create();
  ASSERT_TRUE(object);
  Ref<IUnknown> a;
  Ref<IUnknown> b;
  Ref<IUnknown> c;
  ASSERT_EQ(object->QueryInterface(com::IID_IDTExtensibility2, reinterpret_cast<void**>(a.Out())), S_OK);
  ASSERT_EQ(object->QueryInterface(IID__dWendlock, reinterpret_cast<void**>(b.Out())), S_OK);
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(c.Out())), S_OK);
  // COM's rule of identity: asking for IUnknown must give the same pointer throughout an object's
  // life. The test is stricter and expects the other two interfaces at that same address, so one
  // table of functions serves all of them.
  EXPECT_EQ(a.get(), c.get());
  EXPECT_EQ(b.get(), c.get());
  Ref<IUnknown> none;
  EXPECT_EQ(object->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(none.Out())), E_NOINTERFACE);
}

TEST_F(ConnectionTest, TheTableOfFunctionsAnswersAsIDispatchDoes) {
  Ref<com::IDTExtensibility2> connection;
  Ref<IDispatch> object = Create();
  ASSERT_EQ(object->QueryInterface(com::IID_IDTExtensibility2, reinterpret_cast<void**>(connection.Out())), S_OK);
  SAFEARRAY* custom = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  // Calls the method through the interface's table, without Invoke and its unpacking of variants.
  // A null add-in instance is accepted on this way as well.
  EXPECT_EQ(connection->OnConnection(env_.Application(), 0, nullptr, &custom), S_OK);
  EXPECT_EQ(env_.AddInsControls().size(), 3u);
  EXPECT_EQ(connection->OnStartupComplete(&custom), S_OK);
  EXPECT_EQ(connection->OnAddInsUpdate(&custom), S_OK);
  EXPECT_EQ(connection->OnBeginShutdown(&custom), S_OK);
  // Mode 0 here and mode 1 in Disconnect remove the entry alike.
  EXPECT_EQ(connection->OnDisconnection(0, &custom), S_OK);
  EXPECT_EQ(env_.AddInsControls().size(), 2u);
  SafeArrayDestroy(custom);
}

TEST_F(ConnectionTest, ErrorsCrossTheBoundaryWithTheirNumberAndText) {
  // The environment's error during an analysis goes back through Click.
  ASSERT_EQ(Connect(0), S_OK);
  project_->SetDirty(true);
  // The failure strikes once: the second click below succeeds although nothing resets it here.
  // That click also shows that an analysis broken off by an error does not count as a finished
  // tree.
  project_->failComponents = 440;
  HRESULT failure = S_OK;
  std::string description;
  int number = 0;
  ASSERT_EQ(env_.Click(3, &failure, &description, &number), 1);
  EXPECT_EQ(failure, DISP_E_EXCEPTION);
  EXPECT_EQ(number, 440);
  EXPECT_EQ(description, "The project cannot be read now");
  // The next click analyses again and succeeds.
  ASSERT_EQ(env_.Click(3, &failure), 1);
  EXPECT_EQ(failure, S_OK);
  EXPECT_EQ(ClipboardText(), XrefListing());

  // An application object that is not the environment, connected as another program.
  addin_ = Ref<IDispatch>();
  Ref<IDispatch> stranger = Ref<IDispatch>::Adopt(comtest::NewStrangerObject());
  number = 0;
  description.clear();
  // Mode 2 goes straight to the active project, so a foreign object fails at its first missing
  // member: 438, with the member's name in the text.
  EXPECT_EQ(Connect(2, stranger.get(), &number, &description), DISP_E_EXCEPTION);
  EXPECT_EQ(number, 438);
  EXPECT_THAT(description, ::testing::HasSubstr("ActiveVBProject"));

  // The same through the table of functions: the environment's error code.
  Ref<com::IDTExtensibility2> connection;
  Ref<IDispatch> object = Create();
  ASSERT_EQ(object->QueryInterface(com::IID_IDTExtensibility2, reinterpret_cast<void**>(connection.Out())), S_OK);
  SAFEARRAY* custom = nullptr;
  // A direct call has no exception record to carry number and text, so the number travels inside
  // the result: 438 is 0x1B6, which gives 0x800A01B6.
  EXPECT_EQ(connection->OnConnection(stranger.get(), 2, nullptr, &custom),
            MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 438));
  // A wrong call of Invoke is refused, not crashed on.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // No arguments for a method that needs some, and no exception record either: the count has to be
  // checked before an argument is read, and the null record must not be written to.
  EXPECT_EQ(object->Invoke(com::kDispOnConnection, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(object->Invoke(99, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

// ---- The whole way, as a user goes it ------------------------------------------------

TEST_F(ConnectionTest, RegisteredConnectedClickedDisconnectedUnloadedAndUnregistered) {
  // The suite has already registered the library. It is unregistered first to record the clean
  // state that the end of the test is compared with.
  ASSERT_EQ(Regsvr32(true, HeadlessLibraryPath()), 0);
  const std::string user = UserExport();
  const std::string classes = RegExport("HKLM\\Software\\Classes");
  ASSERT_EQ(Regsvr32(false, HeadlessLibraryPath()), 0);

  project_->SetDirty(true);
  ASSERT_EQ(Connect(1), S_OK);  // at the environment's start-up
  ASSERT_EQ(env_.AddInsControls().size(), 3u);
  ASSERT_EQ(env_.Click(3), 1);
  EXPECT_EQ(ClipboardText(), XrefListing());
  env_.ClearCalls();
  ASSERT_EQ(env_.Click(3), 1);
  EXPECT_GT(env_.CountCalls("CodeModule.Lines"), 0);  // unsaved changes: built anew
  project_->SetDirty(false);
  env_.ClearCalls();
  ASSERT_EQ(env_.Click(3), 1);
  EXPECT_EQ(env_.CountCalls("CodeModule"), 0);  // saved: the tree is kept
  EXPECT_EQ(ClipboardText(), XrefListing());
  ASSERT_EQ(Disconnect(), S_OK);
  EXPECT_EQ(env_.AddInsControls().size(), 2u);
  addin_ = Ref<IDispatch>();

  // Nothing of the library is alive: the system may unload it.
  HMODULE library = GetModuleHandleW(L"Wendlock.dll");
  ASSERT_NE(library, nullptr);
  auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(library, "DllCanUnloadNow")));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_OK);
  // (Whether the system then unloads it is the C++ runtime's affair: once a thread-local
  // object with a destructor was made, the runtime keeps the library loaded.)

  ASSERT_EQ(Regsvr32(true, HeadlessLibraryPath()), 0);
  EXPECT_EQ(Difference(user, UserExport()), "");
  EXPECT_EQ(Difference(classes, RegExport("HKLM\\Software\\Classes")), "");
  ASSERT_EQ(Regsvr32(false, HeadlessLibraryPath()), 0);  // for the suite's tear-down
}

// ---- The version record, read from the running module ---------------------------------

TEST(LibraryVersionTest, TheRecordIsReadFromTheModulesVersionResource) {
  // This program carries a version resource of its own (test_version.rc).
  const VersionRecord& version = com::VersionFromResource();
  EXPECT_STREQ(version.productName, "Test product");
  EXPECT_STREQ(version.fileVersion, "7.08.0009");
  EXPECT_STREQ(version.fileDescription, "Test description");
  EXPECT_EQ(version.major, 7);
  EXPECT_EQ(version.minor, 8);
  EXPECT_EQ(version.revision, 9);
  // A text the resource does not hold keeps the built-in one.
  EXPECT_STREQ(version.internalName, kVersion.internalName);
  // The same address, not just equal values: the second call returns the record made by the first,
  // so the pointers to its texts stay valid.
  EXPECT_EQ(&com::VersionFromResource(), &version);  // read once
}

// ---- Result codes and error numbers at the boundary -----------------------------------

TEST(ErrorNumberTest, TheEnvironmentsNumbersTravelAsResultsAndBack) {
  struct Case {
    HRESULT result;
    WORD code;
    SCODE scode;
    int number;
  };
  // The code in the record comes first, then the result in the record, then the call's own result.
  // Results of the control facility give their low 16 bits: 0x800A005B gives 91. A system result
  // such as E_NOINTERFACE stays whole, as a negative number.
  const Case cases[] = {
      {DISP_E_EXCEPTION, 440, 0, 440},                                    // EXCEPINFO's code
      {DISP_E_EXCEPTION, 0, MAKE_HRESULT(1, FACILITY_CONTROL, 91), 91},  // its result
      {MAKE_HRESULT(1, FACILITY_CONTROL, 5), 0, 0, 5},                    // a result alone
      {E_NOINTERFACE, 0, 0, static_cast<int>(E_NOINTERFACE)},             // a system result
  };
  for (const Case& c : cases) {
    EXCEPINFO info{};
    info.wCode = c.code;
    info.scode = c.scode;
    EXPECT_EQ(com::ErrorNumber(c.result, &info), c.number) << std::hex << c.result;
  }
  EXPECT_EQ(com::ResultOfError(438), static_cast<HRESULT>(0x800A01B6));
  // A number that is already a failing result passes unchanged. 0 is no error number and becomes
  // E_FAIL, so that an error cannot reach the caller as success.
  EXPECT_EQ(com::ResultOfError(static_cast<int>(E_NOINTERFACE)), E_NOINTERFACE);
  EXPECT_EQ(com::ResultOfError(0), E_FAIL);
  EXCEPINFO info{};
  com::FillExcepInfo(&info, 424, "Object required");
  EXPECT_EQ(com::ErrorNumber(DISP_E_EXCEPTION, &info), 424);
  EXPECT_EQ(com::FromBstr(info.bstrDescription), "Object required");
  EXPECT_EQ(com::FromBstr(info.bstrSource), "Plixo");
  // FillExcepInfo allocates the strings as Invoke would, and whoever holds the record frees them.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
}

// ---- The object model over IDispatch, in this process ---------------------------------

class ObjectModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = ReadSample();
    ASSERT_NE(files_, nullptr);
    project_ = std::make_unique<ShownProject>(files_->Name(), *files_);
    env_.SetActiveProject(project_.get());
  }

  std::string ListingOver(vbide::VBE& vbe) {
    // A new analysis and a new view for each call, so that no tree or state of an earlier run can
    // make two listings equal.
    ProjectAnalysis analysis;
    HeadlessView view;
    analysis.AnalyseProject(vbe, view);
    return ListingText(view.Tree());
  }

  std::unique_ptr<host::FileProject> files_;
  std::unique_ptr<ShownProject> project_;
  TestEnvironment env_;
};

/// The files themselves as the environment.
class FilesVBE final : public vbide::VBE {
 public:
  // Keeps a reference and not a copy: the project must outlive this object.
  explicit FilesVBE(vbide::VBProject& project) : project_(project) {}
  vbide::VBProject* ActiveVBProject() override { return &project_; }
  std::shared_ptr<vbide::CommandBars> CommandBars() override { return nullptr; }
  std::shared_ptr<vbide::Events> Events() override { return nullptr; }

 private:
  vbide::VBProject& project_;
};

TEST_F(ObjectModelTest, TheSnapshotGivesTheTreeThatTheEnvironmentsOwnFindGives) {
  FilesVBE direct(*files_);
  const std::string expected = ListingOver(direct);
  // Every comparison below is against this text, and an empty listing would make them pass without
  // proving anything.
  ASSERT_FALSE(expected.empty());

  // Reads call by call: each search goes to the environment, which the two counts confirm. Share
  // is used for a pointer that env_ goes on owning, Adopt elsewhere for an object newly made.
  com::DispatchVBE passThrough(Ref<IDispatch>::Share(env_.Application()), com::ReadMode::PassThrough);
  EXPECT_EQ(ListingOver(passThrough), expected);
  EXPECT_GT(env_.CountCalls("CodeModule.Find"), 0);
  EXPECT_GT(env_.CountCalls("CodeModule.ProcOfLine"), 0);

  env_.ClearCalls();
  // Fetches each module's text and members once and searches the copy, so no Find or ProcOfLine
  // reaches the environment. The listing must be the same, which means the local search has to
  // match the environment's own.
  com::DispatchVBE snapshot(Ref<IDispatch>::Share(env_.Application()), com::ReadMode::Snapshot);
  EXPECT_EQ(ListingOver(snapshot), expected);
  EXPECT_EQ(env_.CountCalls("CodeModule.Find"), 0);
  EXPECT_EQ(env_.CountCalls("CodeModule.ProcOfLine"), 0);
  EXPECT_EQ(env_.CountCalls("CodeModule.Lines"), files_->VBComponents().Count());
  EXPECT_EQ(env_.CountCalls("CodeModule.Members"), files_->VBComponents().Count());

  // A second analysis asks for the project anew and reads it anew.
  env_.ClearCalls();
  EXPECT_EQ(ListingOver(snapshot), expected);
  EXPECT_EQ(env_.CountCalls("CodeModule.Lines"), files_->VBComponents().Count());
}

/// The environment as the adapters show it, with the threads noted on which the analysis
/// searches the code modules' snapshots. A search waits (a while) for a search on another
/// thread, so that searches handed to several threads are seen on several.
class ThreadNotingVBE final : public vbide::VBE {
 public:
  /// Made on the thread that runs the analysis.
  explicit ThreadNotingVBE(vbide::VBE& inner) : inner_(inner), caller_(std::this_thread::get_id()) {}

  vbide::VBProject* ActiveVBProject() override {
    vbide::VBProject* project = inner_.ActiveVBProject();
    if (project == nullptr) return nullptr;
    // Each call replaces the wrapper. Components and modules obtained through the previous one are
    // destroyed with it and must not be used any more.
    project_ = std::make_unique<Project>(*this, *project);
    return project_.get();
  }
  std::shared_ptr<vbide::CommandBars> CommandBars() override { return nullptr; }
  std::shared_ptr<vbide::Events> Events() override { return nullptr; }

  /// The threads other than `caller` that searched a snapshot.
  std::size_t SearchThreadsBesides(std::thread::id caller) {
    // The set is copied under the lock, because the searching threads insert into it. The caller
    // is erased from the copy, so the record itself stays whole.
    std::lock_guard<std::mutex> lock(mutex_);
    std::set<std::thread::id> others = threads_;
    others.erase(caller);
    return others.size();
  }
  int Snapshots() const { return snapshots_; }

 private:
  void Note() {
    // Enters this thread in the set, wakes the threads already waiting and then waits itself until
    // two threads besides the caller have searched. Without that pause one quick worker could
    // finish all the searches before a second one starts. The time limit lets a run on a single
    // thread go on rather than hang.
    std::unique_lock<std::mutex> lock(mutex_);
    threads_.insert(std::this_thread::get_id());
    seen_.notify_all();
    seen_.wait_for(lock, std::chrono::milliseconds(200), [this] {
      // With the caller and one worker noted this is 2 - 1 = 1, so the thread waits; a second
      // worker makes it 3 - 1 = 2. From then on the condition holds, and later searches pass
      // without a pause.
      return threads_.size() - threads_.count(caller_) > 1;
    });
  }

  class Snapshot final : public vbide::CodeSnapshot {
   public:
    Snapshot(ThreadNotingVBE& owner, const vbide::CodeSnapshot& inner) : owner_(owner), inner_(inner) {}
    int CountOfLines() const override { return inner_.CountOfLines(); }
    std::string_view Line(int line) const override { return inner_.Line(line); }
    bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine,
              int& endColumn, bool wholeWord, bool matchCase) const override {
      owner_.Note();
      return inner_.Find(target, startLine, startColumn, endLine, endColumn, wholeWord, matchCase);
    }
    std::string_view ProcOfLine(int line, int& kind) const override {
      return inner_.ProcOfLine(line, kind);
    }

   private:
    ThreadNotingVBE& owner_;
    const vbide::CodeSnapshot& inner_;
  };

  class Module final : public vbide::CodeModule {
   public:
    Module(ThreadNotingVBE& owner, vbide::CodeModule& inner) : owner_(owner), inner_(inner) {}
    const vbide::CodeSnapshot* Snapshot() override {
      const vbide::CodeSnapshot* inner = inner_.Snapshot();
      // Null has to stay null: it tells the analysis that this module offers no snapshot to
      // search. Wrapping it would hide the difference between the two reading modes.
      if (inner == nullptr) return nullptr;
      // Wrapped and counted once per module, however often the analysis asks, so that the total
      // can be compared with the number of components.
      if (!snapshot_) {
        snapshot_ = std::make_unique<ThreadNotingVBE::Snapshot>(owner_, *inner);
        ++owner_.snapshots_;
      }
      return snapshot_.get();
    }
    int CountOfLines() const override { return inner_.CountOfLines(); }
    std::string Lines(int startLine, int count) const override { return inner_.Lines(startLine, count); }
    bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine,
              int& endColumn, bool wholeWord, bool matchCase, bool patternSearch) const override {
      return inner_.Find(target, startLine, startColumn, endLine, endColumn, wholeWord, matchCase,
                         patternSearch);
    }
    std::string ProcOfLine(int line, int& kind) const override { return inner_.ProcOfLine(line, kind); }
    const vbide::Members& Members() const override { return inner_.Members(); }
    vbide::CodePane& CodePane() override { return inner_.CodePane(); }

   private:
    ThreadNotingVBE& owner_;
    vbide::CodeModule& inner_;
    std::unique_ptr<ThreadNotingVBE::Snapshot> snapshot_;
  };

  class Component final : public vbide::VBComponent {
   public:
    Component(ThreadNotingVBE& owner, vbide::VBComponent& inner) : inner_(inner), module_(owner, inner.CodeModule()) {}
    std::string Name() const override { return inner_.Name(); }
    int Type() const override { return inner_.Type(); }
    vbide::CodeModule& CodeModule() override { return module_; }

   private:
    vbide::VBComponent& inner_;
    Module module_;
  };

  class Components final : public vbide::VBComponents {
   public:
    Components(ThreadNotingVBE& owner, vbide::VBComponents& inner) : owner_(owner), inner_(inner) {}
    int Count() const override { return inner_.Count(); }
    vbide::VBComponent& Item(int index) override {
      const auto i = static_cast<std::size_t>(index - 1);
      // Asked before the vector is touched, so an index out of range raises the inner error first.
      // Indexes start at 1: Item(3) on an empty list resizes to 3 and fills place 2, leaving the
      // others null until they are asked for.
      vbide::VBComponent& inner = inner_.Item(index);
      if (items_.size() <= i) items_.resize(i + 1);
      if (!items_[i]) items_[i] = std::make_unique<Component>(owner_, inner);
      return *items_[i];
    }

   private:
    ThreadNotingVBE& owner_;
    vbide::VBComponents& inner_;
    // Held by pointer so that a component already handed out keeps its address when the vector
    // grows.
    std::vector<std::unique_ptr<Component>> items_;
  };

  class Project final : public vbide::VBProject {
   public:
    Project(ThreadNotingVBE& owner, vbide::VBProject& inner) : owner_(owner), inner_(inner) {}
    std::string Name() const override { return inner_.Name(); }
    bool IsDirty() const override { return inner_.IsDirty(); }
    vbide::VBComponents& VBComponents() override {
      if (!components_) components_ = std::make_unique<Components>(owner_, inner_.VBComponents());
      return *components_;
    }

   private:
    ThreadNotingVBE& owner_;
    vbide::VBProject& inner_;
    std::unique_ptr<Components> components_;
  };

  vbide::VBE& inner_;
  std::thread::id caller_;
  std::unique_ptr<Project> project_;
  std::mutex mutex_;
  std::condition_variable seen_;
  std::set<std::thread::id> threads_;
  int snapshots_ = 0;
};

TEST_F(ObjectModelTest, TheAnalysisOverTheEnvironmentSearchesOnSeveralThreads) {
  FilesVBE direct(*files_);
  const std::string expected = ListingOver(direct);

  com::DispatchVBE snapshot(Ref<IDispatch>::Share(env_.Application()), com::ReadMode::Snapshot);
  ThreadNotingVBE noting(snapshot);
  ProjectAnalysis analysis;
  // Up to four threads may search. The check below asks for two besides this one, since how many
  // take part depends on scheduling.
  analysis.SetThreads(4);
  HeadlessView view;
  analysis.AnalyseProject(noting, view);
  EXPECT_EQ(ListingText(view.Tree()), expected);
  // Every module offers its snapshot, and the searches ran on the worker threads.
  EXPECT_EQ(noting.Snapshots(), files_->VBComponents().Count());
  EXPECT_GE(noting.SearchThreadsBesides(std::this_thread::get_id()), 2u);
  EXPECT_EQ(env_.CountCalls("CodeModule.Find"), 0);

  // Read call by call, the environment is asked on its own thread only.
  com::DispatchVBE passThrough(Ref<IDispatch>::Share(env_.Application()), com::ReadMode::PassThrough);
  ThreadNotingVBE notingPassThrough(passThrough);
  ProjectAnalysis serial;
  // Four threads are allowed here as well. With no snapshot to hand out the searches stay on the
  // calling thread, as they must: the environment's objects belong to its apartment.
  serial.SetThreads(4);
  HeadlessView serialView;
  serial.AnalyseProject(notingPassThrough, serialView);
  EXPECT_EQ(ListingText(serialView.Tree()), expected);
  EXPECT_EQ(notingPassThrough.Snapshots(), 0);
}

/// A project of one module "Huge" whose CountOfLines is what the test says, while its
/// code is two lines whatever is asked.
class CarelessCountProject final : public vbide::VBProject {
 public:
  explicit CarelessCountProject(int count) { module_.count = count; }
  std::string Name() const override { return "Careless"; }
  bool IsDirty() const override { return false; }
  vbide::VBComponents& VBComponents() override { return components_; }

 private:
  struct Module final : vbide::CodeModule {
    int CountOfLines() const override { return count; }
    // Two lines joined by one line break, whatever range is asked for. A count of 2 is therefore
    // the true one, and any larger count promises lines that do not exist.
    std::string Lines(int, int) const override { return "Sub Work()\r\nEnd Sub"; }
    bool Find(const std::string&, int&, int&, int&, int&, bool, bool, bool) const override { return false; }
    std::string ProcOfLine(int, int& kind) const override {
      kind = 0;
      return "Work";
    }
    const vbide::Members& Members() const override { return members; }
    vbide::CodePane& CodePane() override { throw vbide::HostError(vbide::kErrNotFound, "No code window"); }
    struct NoMembers final : vbide::Members {
      int Count() const override { return 0; }
      const vbide::Member& Item(int) const override {
        throw vbide::HostError(vbide::kErrSubscriptOutOfRange, "Subscript out of range");
      }
    } members;
    int count = 0;
  };
  struct Component final : vbide::VBComponent {
    explicit Component(Module& m) : module(m) {}
    std::string Name() const override { return "Huge"; }
    int Type() const override { return vbide::kStdModule; }
    vbide::CodeModule& CodeModule() override { return module; }
    Module& module;
  };
  struct Components final : vbide::VBComponents {
    explicit Components(Module& m) : component(m) {}
    int Count() const override { return 1; }
    vbide::VBComponent& Item(int) override { return component; }
    Component component;
  };
  // Must stand before components_, which keeps a reference to it. The constructor sets the count
  // afterwards, and the change is seen through that reference.
  Module module_;
  Components components_{module_};
};

TEST_F(ObjectModelTest, ACountOfLinesBeyondTheCodeIsAnErrorThatNamesTheModule) {
  // The largest int. The count must not be trusted for reserving memory or for a loop before it is
  // compared with the lines really delivered.
  CarelessCountProject careless(2147483647);
  env_.SetActiveProject(&careless);
  com::DispatchVBE vbe(Ref<IDispatch>::Share(env_.Application()));
  ProjectAnalysis analysis;
  HeadlessView view;
  try {
    analysis.AnalyseProject(vbe, view);
    FAIL() << "no error";
  } catch (const vbide::HostError& e) {
    EXPECT_EQ(e.Description(),
              "The code of the component Huge cannot be read: its CountOfLines is 2147483647, but its "
              "code (Lines) has 2 lines");
  }
  // What the code holds is read as it is.
  CarelessCountProject honest(2);
  env_.SetActiveProject(&honest);
  HeadlessView read;
  analysis.AnalyseProject(vbe, read);
  EXPECT_EQ(read.Tree().Count(), 2);  // the project and its one component, which declares nothing
}

TEST_F(ObjectModelTest, AFailedCallRaisesTheEnvironmentsNumberAndDescription) {
  com::DispatchVBE vbe(Ref<IDispatch>::Share(env_.Application()));
  try {
    // This fixture sets up no Add-Ins menu, unlike the one for connections, so the lookup fails
    // with the environment's number 5 and must arrive here as a HostError.
    vbe.CommandBars()->Item("Add-Ins");
    FAIL() << "no error";
  } catch (const vbide::HostError& e) {
    EXPECT_EQ(e.Number(), 5);
    EXPECT_EQ(e.Description(), "Invalid procedure call or argument");
  }
  // Only the access to the components fails: the project itself and its name can still be read,
  // which places the error at the call that caused it.
  project_->failComponents = 57;
  vbide::VBProject* project = vbe.ActiveVBProject();
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->Name(), files_->Name());
  try {
    project->VBComponents();
    FAIL() << "no error";
  } catch (const vbide::HostError& e) {
    EXPECT_EQ(e.Number(), 57);
  }
  env_.SetActiveProject(nullptr);
  // No open project is an ordinary answer, a null pointer, and not an error.
  EXPECT_EQ(vbe.ActiveVBProject(), nullptr);
}

TEST_F(ObjectModelTest, TheCodePaneSelectsWhereItIsTold) {
  com::DispatchVBE vbe(Ref<IDispatch>::Share(env_.Application()));
  vbide::VBComponents& components = vbe.ActiveVBProject()->VBComponents();
  vbide::VBComponent& first = components.Item(1);
  const std::string name = first.Name();
  vbide::CodePane& pane = first.CodeModule().CodePane();
  pane.SetSelection(13, 23, 13, 30);
  pane.Show();
  EXPECT_THAT(env_.Calls(), ::testing::Contains("Selected " + name + " 13 23 13 30"));
  EXPECT_EQ(env_.CountCalls("CodePane.Show"), 1);
  EXPECT_THROW(components.Item(components.Count() + 1), vbide::HostError);
}

TEST_F(ObjectModelTest, TheMainWindowsHandleIsReadOnce) {
  com::DispatchVBE vbe(Ref<IDispatch>::Share(env_.Application()));
  vbide::Window* window = vbe.MainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->HWnd(), 0x10020);
  // The second request returns the same object, so a pointer to the window stays good and the
  // handle is not fetched again.
  EXPECT_EQ(vbe.MainWindow(), window);
  EXPECT_EQ(env_.CountCalls("Window.HWnd"), 1);
}

TEST_F(ObjectModelTest, AnObjectThatIsNotTheEnvironmentSaysSo) {
  Ref<IDispatch> stranger = Ref<IDispatch>::Adopt(comtest::NewStrangerObject());
  // Wrapping a foreign object succeeds, since no member is needed yet. The error comes with the
  // first member that is asked for and missing.
  com::DispatchVBE vbe(stranger);
  try {
    vbe.ActiveVBProject();
    FAIL() << "no error";
  } catch (const vbide::HostError& e) {
    EXPECT_EQ(e.Number(), 438);
  }
}

}  // namespace
}  // namespace plixo

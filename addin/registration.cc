#include "addin/registration.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "addin/identity.h"
#include "platform/registry.h"
#include "platform/registry_file.h"

namespace plixo {
namespace {

using platform::DWORD;
using platform::HKEY;
using platform::HKEY_CURRENT_USER;
using platform::LONG;

// An address inside this file's code image, for dladdr.
const char kAnchor = 0;

std::string Describe(LONG code, const char* verb, const std::string& key) {
  std::string text = std::string("cannot ") + verb + " HKEY_CURRENT_USER\\" + key + " (error " +
                     std::to_string(code) + ")";
  // The registry file's own faults (unreadable, unwritable) come with file and line.
  const std::string why = platform::LastRegistryError();
  text += ": " + (why.empty() ? platform::RegistryFilePath() : why);
  return text;
}

/// Writes the values of one key, creating it; remembers the first failure.
class KeyWriter {
 public:
  explicit KeyWriter(std::string* error) : error_(error) {}

  bool Failed() const { return failed_; }

  void Text(const std::string& key, const char* name, const std::string& value) {
    Write(key, name, platform::REG_SZ, reinterpret_cast<const std::uint8_t*>(value.c_str()),
          static_cast<DWORD>(value.size() + 1));
  }
  void Dword(const std::string& key, const char* name, DWORD value) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);  // little-endian, as the platform keeps it
    Write(key, name, platform::REG_DWORD, bytes, sizeof bytes);
  }

 private:
  void Write(const std::string& key, const char* name, DWORD type, const std::uint8_t* data,
             DWORD size) {
    if (failed_) return;
    HKEY handle = 0;
    LONG code = platform::RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), &handle);
    if (code == platform::ERROR_SUCCESS) {
      code = platform::RegSetValueExA(handle, name, 0, type, data, size);
      platform::RegCloseKey(handle);
    }
    if (code != platform::ERROR_SUCCESS) {
      failed_ = true;
      if (error_) *error_ = Describe(code, "write", key);
    }
  }

  std::string* error_;
  bool failed_ = false;
};

constexpr const char* kRoot = "HKEY_CURRENT_USER";

bool IsAtOrBelow(std::string_view path, std::string_view key) {
  if (path.size() < key.size() || !platform::SameRegistryName(path.substr(0, key.size()), key)) {
    return false;
  }
  return path.size() == key.size() || path[key.size()] == '\\';
}

/// The current registry as a document; false when it cannot be read.
bool ReadRegistry(platform::RegistryDocument& document) {
  std::ifstream in(platform::RegistryFilePath(), std::ios::binary);
  if (!in) {
    document = {};  // no file yet: an empty registry
    return true;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  platform::RegistryParse parse = platform::ParseRegistryFile(bytes);
  if (!parse.error.empty()) return false;
  document = std::move(parse.document);
  return true;
}

/// The key to delete so that `key` (relative to the current user's root) goes together
/// with the ancestors that exist only for its sake: keys without a section of their own
/// and without any other key below them. Registration creates such ancestors when they
/// are missing; ancestors that existed before, or that others have used since, stay.
std::string OwnedTree(const platform::RegistryDocument& document, const std::string& key) {
  std::string owned = platform::NormalizeKeyPath(std::string(kRoot) + "\\" + key);
  if (owned.empty()) return key;
  while (true) {
    const size_t cut = owned.rfind('\\');
    const std::string parent = owned.substr(0, cut);
    if (parent.find('\\') == std::string::npos) break;  // the root stays
    if (document.FindKey(parent) != nullptr) break;
    bool others = false;
    for (const platform::RegistryKey& k : document.keys) {
      if (IsAtOrBelow(k.path, parent) && !IsAtOrBelow(k.path, owned)) {
        others = true;
        break;
      }
    }
    if (others) break;
    owned = parent;
  }
  return owned.substr(std::string_view(kRoot).size() + 1);
}

}  // namespace

std::string ProgIdKey() { return std::string(kClassesKey) + "\\" + kProgId; }

std::string ClassKey() {
  return std::string(kClassesKey) + "\\CLSID\\" + platform::GuidToString(CLSID_dWendlock);
}

std::string TypeLibVersionKey() {
  return std::string(kClassesKey) + "\\TypeLib\\" + platform::GuidToString(LIBID_Plixo) + "\\" +
         kTypeLibVersion;
}

std::string AddInKey() { return std::string(kAddInsKey) + "\\" + kProgId; }

std::string TypeLibPlatformSubkey() {
  return sizeof(void*) == 8 ? "0\\linux64" : "0\\linux32";
}

std::string LibraryPath() {
  Dl_info info{};
  std::string file;
  if (dladdr(&kAnchor, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
    file = info.dli_fname;
  } else {
    // The main program's own entry may come without a name.
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    file.assign(buffer, static_cast<size_t>(n));
  }
  std::unique_ptr<char, decltype(&free)> real(realpath(file.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

platform::HRESULT RegisterServer(const std::string& libraryPath, std::string* error) {
  if (libraryPath.empty() || libraryPath.front() != '/') {
    if (error) *error = "the library's absolute path is unknown (\"" + libraryPath + "\")";
    return platform::E_INVALIDARG;
  }
  const std::string clsid = platform::GuidToString(CLSID_dWendlock);
  const std::string libid = platform::GuidToString(LIBID_Plixo);
  const std::string folder = libraryPath.substr(0, libraryPath.find_last_of('/') + 1);

  KeyWriter w(error);
  // The class first, the add-in record last: whoever reads the record finds the class.
  const std::string progId = ProgIdKey();
  w.Text(progId, nullptr, kProgId);
  w.Text(progId + "\\CLSID", nullptr, clsid);

  const std::string cls = ClassKey();
  w.Text(cls, nullptr, kProgId);
  w.Text(cls + "\\InprocServer32", nullptr, libraryPath);
  w.Text(cls + "\\InprocServer32", "ThreadingModel", "Apartment");
  w.Text(cls + "\\ProgID", nullptr, kProgId);
  w.Text(cls + "\\TypeLib", nullptr, libid);
  w.Text(cls + "\\VERSION", nullptr, kTypeLibVersion);

  const std::string lib = TypeLibVersionKey();
  w.Text(lib, nullptr, kTypeLibHelpString);
  w.Text(lib + "\\" + TypeLibPlatformSubkey(), nullptr, libraryPath);
  w.Text(lib + "\\FLAGS", nullptr, "0");
  w.Text(lib + "\\HELPDIR", nullptr, folder);

  const std::string addIn = AddInKey();
  w.Text(addIn, "FriendlyName", kAddInFriendlyName);
  w.Text(addIn, "Description", kAddInDescription);
  w.Dword(addIn, "LoadBehavior", kAddInLoadBehavior);
  w.Dword(addIn, "CommandLineSafe", kAddInCommandLineSafe);

  return w.Failed() ? platform::SELFREG_E_CLASS : platform::S_OK;
}

platform::HRESULT UnregisterServer(std::string* error) {
  // The record first, so that the environment never lists a class that is gone.
  for (const std::string& key : {AddInKey(), TypeLibVersionKey(), ClassKey(), ProgIdKey()}) {
    platform::RegistryDocument document;
    const bool read = ReadRegistry(document);
    if (read && !document.KeyExists(platform::NormalizeKeyPath(std::string(kRoot) + "\\" + key))) {
      continue;  // not registered
    }
    const std::string tree = read ? OwnedTree(document, key) : key;
    const LONG code = platform::RegDeleteTreeA(HKEY_CURRENT_USER, tree.c_str());
    if (code != platform::ERROR_SUCCESS && code != platform::ERROR_FILE_NOT_FOUND) {
      if (error) *error = Describe(code, "remove", key);
      return platform::SELFREG_E_CLASS;
    }
  }
  return platform::S_OK;
}

}  // namespace plixo

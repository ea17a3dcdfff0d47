#include "addin/registration.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "addin/identity.h"
#include "addin/registration_keys.h"
#include "platform/registry.h"
#include "platform/registry_file.h"

namespace plixo {
namespace {

using platform::DWORD;
using platform::LONG;

constexpr const char* kRoot = "HKEY_CURRENT_USER";

std::string Describe(LONG code, const char* what) {
  std::string text = std::string("cannot ") + what + " (error " + std::to_string(code) + ")";
  // The registry file's own faults (unreadable, unwritable) come with file, line and reason.
  const std::string why = platform::LastRegistryError();
  return text + ": " + (why.empty() ? platform::RegistryFilePath() : why);
}

/// The full path of a key below the current user's root.
std::string FullPath(const std::string& key) {
  return platform::NormalizeKeyPath(std::string(kRoot) + "\\" + platform::Cp1252ToUtf8(key));
}

/// The values of a registration, stored as RegSetValueExA would store them.
class ValueList {
 public:
  void Text(const std::string& key, const char* name, const std::string& value) {
    // The text with its zero, in code page 1252, as the ANSI calls take it.
    Add(key, name, platform::REG_SZ,
        platform::Cp1252ToUtf16Le(std::string_view(value.c_str(), value.size() + 1)));
  }
  void Dword(const std::string& key, const char* name, DWORD value) {
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, bytes.size());  // little-endian, as the platform keeps it
    Add(key, name, platform::REG_DWORD, std::move(bytes));
  }
  /// Sets every value, creating the keys, in the order they were added.
  void WriteTo(platform::RegistryDocument& document) const {
    for (const auto& [path, value] : values_) document.SetValue(path, value);
  }

 private:
  void Add(const std::string& key, const char* name, DWORD type, std::vector<std::uint8_t> data) {
    values_.emplace_back(FullPath(key),
                         platform::RegistryValue{name ? platform::Cp1252ToUtf8(name) : std::string(), type,
                                                 std::move(data)});
  }

  std::vector<std::pair<std::string, platform::RegistryValue>> values_;
};

bool IsAtOrBelow(std::string_view path, std::string_view key) {
  if (path.size() < key.size() || !platform::SameRegistryName(path.substr(0, key.size()), key)) {
    return false;
  }
  return path.size() == key.size() || path[key.size()] == '\\';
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

/// The type library's platform key of this build.
std::string TypeLibPlatform() { return sizeof(void*) == 8 ? "linux64" : "linux32"; }

/// A key of the table below the current user's root: class keys go below Software\Classes.
std::string KeyOf(RegistrationRoot root, const std::string& key) {
  return root == RegistrationRoot::kClasses ? std::string(kClassesKey) + "\\" + key : key;
}

}  // namespace

std::string ProgIdKey() { return std::string(kClassesKey) + "\\" + ProgIdSubkey(); }

std::string ClassKey() { return std::string(kClassesKey) + "\\" + ClassSubkey(); }

std::string TypeLibVersionKey() { return std::string(kClassesKey) + "\\" + TypeLibVersionSubkey(); }

std::string AddInKey() { return AddInSubkey(); }

std::string TypeLibPlatformSubkey() { return std::string("0\\") + TypeLibPlatform(); }

platform::HRESULT RegisterServer(const std::string& libraryPath, std::string* error) {
  if (libraryPath.empty() || libraryPath.front() != '/') {
    if (error) *error = "the library's absolute path is unknown (\"" + libraryPath + "\")";
    return platform::E_INVALIDARG;
  }
  const std::string folder = libraryPath.substr(0, libraryPath.find_last_of('/') + 1);

  // One change of the registry: all of it or, on any failure, none.
  const LONG code = platform::ChangeRegistry([&](platform::RegistryDocument& document) {
    ValueList w;
    for (const RegistrationValue& value : RegistrationValues(TypeLibPlatform())) {
      const std::string key = KeyOf(value.root, value.key);
      const char* name = value.name.empty() ? nullptr : value.name.c_str();
      if (value.keepExisting) {
        const platform::RegistryKey* record = document.FindKey(FullPath(key));
        const platform::RegistryValue* had = record ? record->FindValue(value.name) : nullptr;
        if (had != nullptr && had->type == platform::REG_DWORD) continue;
      }
      switch (value.content) {
        case RegistrationValue::Content::kText: w.Text(key, name, value.text); break;
        case RegistrationValue::Content::kNumber: w.Dword(key, name, value.number); break;
        case RegistrationValue::Content::kLibraryPath: w.Text(key, name, libraryPath); break;
        case RegistrationValue::Content::kLibraryFolder: w.Text(key, name, folder); break;
      }
    }
    w.WriteTo(document);
    return platform::ERROR_SUCCESS;
  });
  if (code != platform::ERROR_SUCCESS) {
    if (error) *error = Describe(code, "write the registration");
    return platform::SELFREG_E_CLASS;
  }
  return platform::S_OK;
}

platform::HRESULT UnregisterServer(std::string* error) {
  // One change of the registry; the record first, so that the environment never lists a
  // class that is gone.
  const LONG code = platform::ChangeRegistry([](platform::RegistryDocument& document) {
    for (const RegistrationTree& registered : RegistrationTrees()) {
      const std::string key = KeyOf(registered.root, registered.key);
      if (!document.KeyExists(FullPath(key))) continue;  // not registered
      const std::string tree = FullPath(OwnedTree(document, key));
      document.DeleteTree(tree);
      // The parent that stays may have existed only through the keys below it; give it a
      // section of its own so that it stays.
      const std::string keep = tree.substr(0, tree.rfind('\\'));
      if (keep.find('\\') != std::string::npos && !document.KeyExists(keep)) document.CreateKey(keep);
    }
    return platform::ERROR_SUCCESS;
  });
  if (code != platform::ERROR_SUCCESS) {
    if (error) *error = Describe(code, "remove the registration");
    return platform::SELFREG_E_CLASS;
  }
  return platform::S_OK;
}

}  // namespace plixo

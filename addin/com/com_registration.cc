#include "addin/com/com_registration.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "addin/identity.h"
#include "addin/registration_keys.h"
#include "platform/com.h"
#include "platform/win32/wide.h"

#include <olectl.h>

namespace plixo::com {
namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

constexpr const wchar_t* kMachineClasses = L"Software\\Classes";
constexpr const wchar_t* kUserClasses = L"Software\\Classes";
constexpr const wchar_t* kCreatedKeys = L"CreatedKeys";

/// A registry failure, with the key it concerns.
struct Failure {
  // Complete text for the caller, with the action, the key and the system's reason. The struct is
  // no std::exception, so the public functions catch it separately.
  std::string message;
};

[[noreturn]] void Fail(const std::wstring& key, LONG status, const char* what) {
  throw Failure{std::string(what) + " " + Narrow(key) + ": " +
                platform::win32::SystemMessage(static_cast<DWORD>(status))};
}

// Owns one registry handle. It can be moved but not copied, so a handle is closed once.
class Key {
 public:
  Key() = default;
  explicit Key(HKEY key) : key_(key) {}
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  Key(Key&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }
  // Hands out the slot without closing what it holds, so it is meant for an empty Key, or for one
  // whose handle the caller closes and clears itself, as DeleteIfEmpty does.
  HKEY* Out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};


std::wstring ClassPath() { return Widen(ClassSubkey()); }

bool KeyExists(HKEY root, const std::wstring& path) {
  Key key;
  return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.Out()) == ERROR_SUCCESS;
}

/// The keys above and including `path` that do not exist yet, outermost first.
std::vector<std::wstring> MissingKeys(HKEY root, const std::wstring& path) {
  std::vector<std::wstring> missing;
  size_t end = 0;
  while (end != std::wstring::npos) {
    // Each round ends the prefix at the next backslash: A\B\C is tested as A, A\B and A\B\C. In
    // the last round find gives npos, substr then takes the whole path, and the loop ends.
    end = path.find(L'\\', end + 1);
    const std::wstring prefix = path.substr(0, end);
    if (!KeyExists(root, prefix)) missing.push_back(prefix);
  }
  return missing;
}

std::vector<std::wstring> ReadCreated(HKEY root, const std::wstring& classKey);

/// What one registration writes, and the keys above its trees that it created.
class Writer {
 public:
  Writer(HKEY classesRoot, std::wstring classesPath)
      : classesRoot_(classesRoot), classesPath_(std::move(classesPath)) {}

  /// Keeps the keys that an earlier registration noted as its own: registering again
  /// finds them there, but they are still to go with the registration.
  void KeepEarlier() { created_ = ReadCreated(classesRoot_, Classes(ClassPath())); }

  /// Notes which keys above `tree` (below `root`) do not exist yet.
  void NoteParents(HKEY root, const std::wstring& tree) {
    // Cuts off the last part, since the tree itself is deleted outright at unregistration and only
    // the keys above it need remembering.
    const size_t cut = tree.rfind(L'\\');
    if (cut == std::wstring::npos) return;
    for (const std::wstring& missing : MissingKeys(root, tree.substr(0, cut))) {
      // The root is stored as a prefix of five characters, which UnregisterServer cuts off again.
      // A parent shared by several trees can be noted more than once; that does no harm, because
      // DeleteIfEmpty returns when the key is already gone.
      created_.push_back((root == HKEY_CURRENT_USER ? L"HKCU\\" : L"HKLM\\") + missing);
    }
  }

  Key Create(HKEY root, const std::wstring& path) {
    // One call makes every missing key of the path; each is noted before, for Undo.
    for (std::wstring& missing : MissingKeys(root, path)) {
      // An entry without a value name stands for a key that was made. Outer keys are noted first,
      // so Undo, going backwards, reaches the inner ones before them.
      undo_.push_back(Change{root, std::move(missing), std::nullopt, {}});
    }
    Key key;
    const LONG status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_READ,
                                        nullptr, key.Out(), nullptr);
    if (status != ERROR_SUCCESS) Fail(path, status, "cannot create");
    return key;
  }

  void SetText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    // The size is in bytes and includes the terminator: "0" is written as 4 bytes.
    SetValue(root, path, name, REG_SZ, value.c_str(), (value.size() + 1) * sizeof(wchar_t));
  }

  void SetNumber(HKEY root, const std::wstring& path, const wchar_t* name, DWORD value) {
    SetValue(root, path, name, REG_DWORD, &value, sizeof(value));
  }

  std::wstring Classes(const std::wstring& path) const { return classesPath_ + L"\\" + path; }
  HKEY ClassesRoot() const { return classesRoot_; }

  /// Stores the created keys in the class key, for unregistration.
  void SaveCreated() {
    std::wstring list;
    // Builds a multi-string: each entry ends in a null character and one more ends the list. With
    // nothing created the value is that single null, which ReadCreated reads as an empty list.
    for (const std::wstring& key : created_) list += key + L'\0';
    list += L'\0';
    SetValue(classesRoot_, Classes(ClassPath()), kCreatedKeys, REG_MULTI_SZ, list.data(),
             list.size() * sizeof(wchar_t));
  }

  /// Takes back everything written so far, last first: the keys that were made go (each
  /// only when nothing else was put below it meanwhile), and the values get what they
  /// held before, or go when they were not there. Best effort; never fails.
  void Undo() noexcept {
    for (auto change = undo_.rbegin(); change != undo_.rend(); ++change) {
      // No value name means that the step made a key. RegDeleteKeyW refuses a key that still has
      // subkeys, and its result is ignored.
      if (!change->value) {
        RegDeleteKeyW(change->root, change->path.c_str());
        continue;
      }
      Key key;
      if (RegOpenKeyExW(change->root, change->path.c_str(), 0, KEY_SET_VALUE, key.Out()) != ERROR_SUCCESS) {
        continue;
      }
      // The default value is kept under an empty name and is passed to the API as null, as when it
      // was written.
      const wchar_t* name = change->value->empty() ? nullptr : change->value->c_str();
      if (change->old) {
        RegSetValueExW(key.get(), name, 0, change->old->type, change->old->data.data(),
                       static_cast<DWORD>(change->old->data.size()));
      } else {
        RegDeleteValueW(key.get(), name);
      }
    }
    undo_.clear();
  }

 private:
  /// A value as it was.
  struct Old {
    DWORD type;
    std::vector<BYTE> data;
  };
  /// A key that was made (no value name), or a value that was written and what it held.
  struct Change {
    HKEY root;
    std::wstring path;
    std::optional<std::wstring> value;  // "" for the key's default value
    std::optional<Old> old;
  };

  void SetValue(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type,
                const void* data, size_t size) {
    Key key = Create(root, path);
    // Recorded after the key exists but before the write, since the old content can be read only
    // now. If the write fails, undoing it just restores what is there.
    undo_.push_back(Change{root, path, std::wstring(name != nullptr ? name : L""), ReadOld(key.get(), name)});
    const LONG status = RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data),
                                       static_cast<DWORD>(size));
    if (status != ERROR_SUCCESS) Fail(path, status, "cannot write a value of");
  }

  static std::optional<Old> ReadOld(HKEY key, const wchar_t* name) {
    Old old{};
    DWORD size = 0;
    // Asks for the size first and then for the data. A value that is not there gives nullopt,
    // which tells Undo to delete the value instead of restoring it.
    if (RegQueryValueExW(key, name, nullptr, &old.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    old.data.resize(size);
    if (RegQueryValueExW(key, name, nullptr, &old.type, old.data.data(), &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // The second query reports how many bytes it really delivered, which may be fewer than first
    // announced.
    old.data.resize(size);
    return old;
  }

  HKEY classesRoot_;
  std::wstring classesPath_;
  std::vector<std::wstring> created_;
  std::vector<Change> undo_;
};

/// Whether this process may write the machine's class keys.
bool MayWriteMachineClasses() {
  Key key;
  // Only opens the key with the rights needed and writes nothing, so asking leaves no trace.
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachineClasses, 0, KEY_CREATE_SUB_KEY | KEY_SET_VALUE,
                       key.Out()) == ERROR_SUCCESS;
}

std::vector<std::wstring> ReadCreated(HKEY root, const std::wstring& classKey) {
  Key key;
  if (RegOpenKeyExW(root, classKey.c_str(), 0, KEY_QUERY_VALUE, key.Out()) != ERROR_SUCCESS) return {};
  DWORD type = 0;
  DWORD size = 0;
  // A value that is absent, of another type or empty counts as "nothing created", as does a
  // missing class key above. Unregistering then leaves the parent keys alone.
  if (RegQueryValueExW(key.get(), kCreatedKeys, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ || size == 0) {
    return {};
  }
  // One character more than the data needs, preset to null, so that the scan below finds an end
  // even if the stored text lacks its terminators.
  std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key.get(), kCreatedKeys, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &size) != ERROR_SUCCESS) {
    return {};
  }
  std::vector<std::wstring> keys;
  size_t start = 0;
  // An empty entry marks the end of the list. For "ab", null, "c", null, null the entries start at
  // 0 and 3, and the scan stops at 5.
  while (start < data.size() && data[start] != L'\0') {
    const size_t end = data.find(L'\0', start);
    keys.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return keys;
}

/// Deletes a tree; a tree that is not there is no failure.
void DeleteTree(HKEY root, const std::wstring& path) {
  const LONG status = RegDeleteTreeW(root, path.c_str());
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) {
    if (status == ERROR_SUCCESS) RegDeleteKeyW(root, path.c_str());
    return;
  }
  // Anything else, such as denied access, ends the unregistration with an error.
  Fail(path, status, "cannot remove");
}

/// Deletes a key when it holds neither keys nor values.
void DeleteIfEmpty(HKEY root, const std::wstring& path) {
  Key key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS) return;
  DWORD subkeys = 0;
  DWORD values = 0;
  if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                       nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return;
  }
  // Something else has been put into the key since, so it stays even though registration made it.
  if (subkeys != 0 || values != 0) return;
  // The handle is closed before the delete and the slot set to null, so that the destructor does
  // not close it again.
  RegCloseKey(*key.Out());
  *key.Out() = nullptr;
  RegDeleteKeyW(root, path.c_str());
}

/// Removes the class trees below one class root; gives the keys that registration noted
/// as created by it.
std::vector<std::wstring> UnregisterClasses(HKEY root, const std::wstring& classes) {
  // The list is read before the class key that holds it goes.
  std::vector<std::wstring> created = ReadCreated(root, classes + L"\\" + ClassPath());
  for (const RegistrationTree& tree : RegistrationTrees()) {
    if (tree.root == RegistrationRoot::kClasses) DeleteTree(root, classes + L"\\" + Widen(tree.key));
  }
  return created;
}

}  // namespace

HRESULT RegisterServer(const std::wstring& libraryPath, std::string* error, ClassesRoot classes) {
  std::optional<Writer> writer;
  try {
    if (libraryPath.empty()) throw Failure{"the library's own path is unknown"};
    const bool machine = classes == ClassesRoot::kMachineWhenAllowed && MayWriteMachineClasses();
    Writer& w = writer.emplace(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                               machine ? kMachineClasses : kUserClasses);
    const HKEY root = w.ClassesRoot();
    const size_t slash = libraryPath.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : libraryPath.substr(0, slash);
    // The root and full path of a key of the table.
    auto place = [&](RegistrationRoot at, const std::string& key) {
      return at == RegistrationRoot::kClasses ? std::pair{root, w.Classes(Widen(key))}
                                             : std::pair{HKEY_CURRENT_USER, Widen(key)};
    };

    w.KeepEarlier();
    for (const RegistrationTree& tree : RegistrationTrees()) {
      const auto [at, path] = place(tree.root, tree.key);
      w.NoteParents(at, path);
    }
    for (const RegistrationValue& value : RegistrationValues("win32")) {
      const auto [at, path] = place(value.root, value.key);
      const std::wstring name = Widen(value.name);
      const wchar_t* valueName = name.empty() ? nullptr : name.c_str();
      if (value.keepExisting) {
        // A load setting already there (the user's choice since an earlier registration) stays.
        DWORD had = 0;
        DWORD size = sizeof had;
        if (RegGetValueW(at, path.c_str(), valueName, RRF_RT_REG_DWORD, nullptr, &had, &size) == ERROR_SUCCESS) {
          continue;
        }
      }
      switch (value.content) {
        case RegistrationValue::Content::kText: w.SetText(at, path, valueName, Widen(value.text)); break;
        case RegistrationValue::Content::kNumber: w.SetNumber(at, path, valueName, value.number); break;
        case RegistrationValue::Content::kLibraryPath: w.SetText(at, path, valueName, libraryPath); break;
        case RegistrationValue::Content::kLibraryFolder: w.SetText(at, path, valueName, folder); break;
      }
    }
    w.SaveCreated();
    return S_OK;
  } catch (const Failure& failure) {
    if (error != nullptr) *error = failure.message;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = e.what();
  }
  if (writer) writer->Undo();
  return SELFREG_E_CLASS;
}

HRESULT UnregisterServer(std::string* error) {
  try {
    std::vector<std::wstring> created = UnregisterClasses(HKEY_LOCAL_MACHINE, kMachineClasses);
    for (std::wstring& key : UnregisterClasses(HKEY_CURRENT_USER, kUserClasses)) {
      created.push_back(std::move(key));
    }
    for (const RegistrationTree& tree : RegistrationTrees()) {
      if (tree.root == RegistrationRoot::kUser) DeleteTree(HKEY_CURRENT_USER, Widen(tree.key));
    }
    // Innermost first.
    std::sort(created.begin(), created.end(),
              [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
    for (const std::wstring& entry : created) {
      if (entry.size() <= 5) continue;
      const HKEY owner = entry.compare(0, 5, L"HKCU\\") == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
      DeleteIfEmpty(owner, entry.substr(5));
    }
    return S_OK;
  } catch (const Failure& failure) {
    if (error != nullptr) *error = failure.message;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = e.what();
  }
  return SELFREG_E_CLASS;
}

}  // namespace plixo::com

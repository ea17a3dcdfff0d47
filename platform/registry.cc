/*
 * Serves registry calls from one text file; on Windows the predefined roots go to the system
 * unless PLIXO_REGISTRY is set. Opening or creating a key puts its full path, access rights and a
 * shared snapshot of the document into a mutex-guarded table, and the handle is the entry's
 * number. Queries and enumeration read that snapshot, or load the file afresh for a predefined
 * root. Changes go through Modify, which locks, reloads, edits and replaces the file; a set or
 * delete then gives its handle the new document. The reason for a file failure is kept per thread
 * in lastError.
 */
#include "platform/registry.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "platform/path.h"
#include "platform/registry_file.h"
#include "platform/registry_store.h"
#ifdef _WIN32
#include "platform/win32/wide.h"
#endif

namespace platform {
namespace {

using Snapshot = std::shared_ptr<const RegistryDocument>;

// What a handle stands for. The document is const and shared, so a thread that has copied the
// entry can go on reading it while another thread renews or closes the handle.
struct OpenKey {
  std::string path;  // full path, UTF-8
  DWORD access = 0;
  Snapshot snapshot;  // null for the predefined roots, which read the file at each call
};

// Handles of this backend are numbers from 0x40000000 on, below the predefined roots:
// the system's own registry handles (kernel handles, far smaller) never fall among them,
// so both kinds can be open side by side and a handle's number tells whose it is.
using HandleId = std::uintptr_t;
// Both ends belong to the range, which gives 0x40000000 (about 1.07 billion) numbers.
constexpr HandleId kFirstHandle = 0x40000000u;
constexpr HandleId kLastHandle = 0x7FFFFFFFu;
// A C-style cast, since HKEY is a pointer type on Windows and an integer elsewhere.
HandleId IdOf(HKEY key) { return (HandleId)key; }
HKEY KeyOf(HandleId id) { return (HKEY)id; }

std::mutex handlesMutex;
std::map<HandleId, OpenKey> handles;  // guarded by handlesMutex
HandleId nextHandle = kFirstHandle;   // guarded by handlesMutex
// One per thread, so that a failure on another thread cannot replace the text before the caller
// has fetched it.
thread_local std::string lastError;

// Null for a key that is not a predefined root; callers use this as the test for one.
const char* RootName(HKEY key) {
  if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  return nullptr;
}

#ifdef _WIN32
/// On Windows the system's registry serves every call, unless PLIXO_REGISTRY names a file
/// (tests do) or the key is a handle of the file backend.
bool UsesSystem(HKEY key) {
  if (RootName(key)) return !registry_store::Environment("PLIXO_REGISTRY");
  // A handle is judged by its number alone, so one opened from the file stays with this backend
  // even if PLIXO_REGISTRY is unset later.
  return IdOf(key) < kFirstHandle || IdOf(key) > kLastHandle;
}
// Contains a return that leaves the function using it, so it has to stand before the file
// backend's own work.
#define PLIXO_SYSTEM_REGISTRY(key, call) \
  if (UsesSystem(key)) {                   \
    lastError.clear();                     \
    return call;                           \
  }
#else
// Expands to nothing, so the system functions named in its arguments need not exist on this
// platform.
#define PLIXO_SYSTEM_REGISTRY(key, call)
#endif

bool IsRootPath(const std::string& path) { return path.find('\\') == std::string::npos; }

// Copies the entry out, so that callers do not hold handlesMutex while they read or write files. A
// root gets an entry made on the spot, with all access and no snapshot.
bool Lookup(HKEY key, OpenKey& out) {
  if (const char* root = RootName(key)) {
    out = OpenKey{root, KEY_ALL_ACCESS, nullptr};
    return true;
  }
  std::lock_guard lock(handlesMutex);
  const auto it = handles.find(IdOf(key));
  if (it == handles.end()) return false;
  out = it->second;
  return true;
}

// Numbers are handed out in a circle instead of reusing the lowest free one. After 0x40000000
// comes 0x40000001 even if the first was closed at once, so a stale handle fails rather than
// naming another key; 0x7FFFFFFF is followed by 0x40000000.
HKEY AddHandle(OpenKey key) {
  std::lock_guard lock(handlesMutex);
  const auto after = [](HandleId id) { return id == kLastHandle ? kFirstHandle : id + 1; };
  HandleId handle = nextHandle;
  while (handles.count(handle) != 0) handle = after(handle);  // only after a billion keys
  nextHandle = after(handle);
  handles.emplace(handle, std::move(key));
  return KeyOf(handle);
}

void UpdateSnapshot(HKEY key, const Snapshot& snapshot) {
  std::lock_guard lock(handlesMutex);
  const auto it = handles.find(IdOf(key));
  // The handle may have been closed by another thread while the file was being written; then there
  // is nothing to renew.
  if (it != handles.end()) it->second.snapshot = snapshot;
}

/// The key below base named by subKey (code page 1252); "" when a name in it is empty.
std::string JoinPath(const std::string& base, const char* subKey) {
  // Null and "" both mean the key itself. Returning base unchanged lets callers recognise that
  // case by comparing the result with the base path.
  if (subKey == nullptr || *subKey == '\0') return base;
  return NormalizeKeyPath(base + "\\" + Cp1252ToUtf8(subKey));
}

// A null name becomes the empty one, which stands for the key's default value.
std::string ValueName(const char* name) { return name ? Cp1252ToUtf8(name) : std::string(); }

/// Reads and parses the file; a missing file is an empty registry.
LONG Load(const std::string& file, std::shared_ptr<RegistryDocument>& document) {
  std::string bytes;
  bool exists = true;
  if (!registry_store::Read(file, bytes, exists, lastError)) return ERROR_BADDB;
  // Not a failure, so that the first change ever made can start from an empty document.
  if (!exists) {
    document = std::make_shared<RegistryDocument>();
    return ERROR_SUCCESS;
  }
  RegistryParse parse = ParseRegistryFile(bytes);
  if (!parse.error.empty()) {
    lastError = file + (parse.errorLine > 0 ? ":" + std::to_string(parse.errorLine) : "") + ": " +
                parse.error + " (the file is left as it is; correct it or move it away)";
    return ERROR_BADDB;
  }
  document = std::make_shared<RegistryDocument>(std::move(parse.document));
  return ERROR_SUCCESS;
}

/// Replaces the file by a new one with the text, so that the file is always either the
/// old or the new one, never a part.
LONG Replace(const std::string& file, const std::string& text) {
  // ReplaceFile gives the reason for a failure; an empty string means that it succeeded.
  if (const std::string reason = ReplaceFile(file, text); !reason.empty()) {
    lastError = file + ": cannot write the registry file: " + reason;
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

/// The read-modify-write of every change: under an exclusive lock on the lock file beside
/// the registry file, reads the file anew, lets change alter the document, and writes it
/// back when change succeeded and altered it. A malformed file is never written.
LONG Modify(const std::function<LONG(RegistryDocument&)>& change, Snapshot& after) {
  // Resolving comes first also because the lock's name is built from the result: processes that
  // reach the file through different links then meet at the same lock.
  const std::string file = registry_store::ResolveLinks(RegistryFilePath());  // write through links
  std::string folder = Utf8FromPath(PathFromUtf8(file).parent_path());
  // A bare name such as registry.reg has an empty parent path and lies in the current folder.
  if (folder.empty()) folder = ".";
  std::error_code error;
  // Needed before the lock is taken, because the lock file is created in this folder.
  std::filesystem::create_directories(PathFromUtf8(folder), error);
  if (error) {
    lastError = folder + ": cannot create the registry folder: " + error.message();
    return ERROR_CANTWRITE;
  }
  // No lock file is made beside a device or a pipe.
  if (!registry_store::CheckKind(file, lastError)) return ERROR_CANTWRITE;
  // Held until the function returns, thus past the replacement. The lock is on a separate file
  // because the registry file itself is exchanged for a new one, and a lock on the old one would
  // not stop a process that opens the new.
  registry_store::Lock lock;
  if (!lock.Acquire(file + ".lock", lastError)) return ERROR_CANTWRITE;
  std::shared_ptr<RegistryDocument> document;
  // Read only now that the lock is held; a document read earlier could lack another process's
  // change, and writing it back would undo that change.
  LONG status = Load(file, document);
  if (status == ERROR_SUCCESS) {
    // Kept for the comparison below: setting a value to what it already holds, or creating a key
    // that exists, succeeds without touching the file.
    const RegistryDocument before = *document;
    status = change(*document);
    if (status == ERROR_SUCCESS && *document != before) {
      status = Replace(file, SerializeRegistryFile(*document));
    }
    // Set on success even when nothing was written; after a failure the caller's snapshot stays as
    // it was.
    if (status == ERROR_SUCCESS) after = document;
  }
  return status;
}

bool HasNewline(const std::string& name) { return name.find_first_of("\r\n") != std::string::npos; }

// Decides which values are converted between code page 1252 and UTF-16LE; the data of other types
// passes through byte for byte.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

std::string RegistryFilePath() {
  if (std::optional<std::string> file = registry_store::Environment("PLIXO_REGISTRY")) return *file;
  return registry_store::DefaultFile();
}

std::string LastRegistryError() { return lastError; }

std::string RegistryTextToUtf8(HKEY key, std::string_view text) {
#ifdef _WIN32
  if (UsesSystem(key)) return win32::AnsiToUtf8(text);
#else
  (void)key;
#endif
  return Cp1252ToUtf8(text);
}

LONG ChangeRegistry(const std::function<LONG(RegistryDocument&)>& change) {
  lastError.clear();
#ifdef _WIN32
  if (!registry_store::Environment("PLIXO_REGISTRY")) {
    lastError = "the system's registry is changed call by call, not as one document";
    return ERROR_NOT_SUPPORTED;
  }
#endif
  // Dropped afterwards, since no handle takes part: handles already open keep their older
  // snapshots.
  Snapshot after;
  return Modify(change, after);
}

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, DWORD samDesired,
                   HKEY* result) {
#ifndef _WIN32
  (void)options;
#endif
  PLIXO_SYSTEM_REGISTRY(key, ::RegOpenKeyExA(key, subKey, options, samDesired, result));
  lastError.clear();
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  OpenKey base;
  if (!Lookup(key, base)) return ERROR_INVALID_HANDLE;
  const std::string path = JoinPath(base.path, subKey);
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  std::shared_ptr<RegistryDocument> document;
  // Reads without the lock, which is enough because writers replace the file as a whole.
  if (const LONG status = Load(RegistryFilePath(), document); status != ERROR_SUCCESS) {
    return status;
  }
  // The document checked here becomes the handle's snapshot, so later queries see the file as it
  // was at this moment. samDesired is stored as given, and later calls test their rights against
  // it.
  if (!document->KeyExists(path)) return ERROR_FILE_NOT_FOUND;
  *result = AddHandle(OpenKey{path, samDesired, document});
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type,
                      std::uint8_t* data, DWORD* dataSize) {
  PLIXO_SYSTEM_REGISTRY(key, ::RegQueryValueExA(key, valueName, reserved, type, data, dataSize));
  lastError.clear();
  // A buffer without a size cannot be filled safely, whereas a size without a buffer is the way to
  // ask how much room is needed.
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  OpenKey open;
  if (!Lookup(key, open)) return ERROR_INVALID_HANDLE;
  if ((open.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  // This copy keeps the document alive for the pointers found and value below, even if the handle
  // is closed meanwhile.
  Snapshot document = open.snapshot;
  if (!document) {
    std::shared_ptr<RegistryDocument> fresh;
    if (const LONG status = Load(RegistryFilePath(), fresh); status != ERROR_SUCCESS) return status;
    document = fresh;
  }
  const RegistryKey* found = document->FindKey(open.path);
  const RegistryValue* value = found ? found->FindValue(ValueName(valueName)) : nullptr;
  if (value == nullptr) return ERROR_FILE_NOT_FOUND;
  std::string text;
  // Declared outside the condition because bytes points into it until the copy is done. Sizes
  // count the converted text: "AB" with its zero is 6 bytes in the document but 3 for the caller.
  if (IsText(value->type)) text = Utf16LeToCp1252(value->data);
  const std::uint8_t* bytes =
      IsText(value->type) ? reinterpret_cast<const std::uint8_t*>(text.data()) : value->data.data();
  const DWORD size = static_cast<DWORD>(IsText(value->type) ? text.size() : value->data.size());
  if (type != nullptr) *type = value->type;
  if (dataSize == nullptr) return ERROR_SUCCESS;
  if (data != nullptr) {
    // With room for 4 bytes and a value of 6, nothing is copied, *dataSize becomes 6 and the
    // caller can try again; the type has already been set.
    if (*dataSize < size) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    // An empty value may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size > 0) std::memcpy(data, bytes, size);
  }
  *dataSize = size;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  PLIXO_SYSTEM_REGISTRY(key, ::RegCloseKey(key));
  lastError.clear();
  if (RootName(key)) return ERROR_SUCCESS;
  std::lock_guard lock(handlesMutex);
  // Nothing is erased for an unknown number, so closing a handle twice gives ERROR_INVALID_HANDLE
  // the second time.
  return handles.erase(IdOf(key)) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, HKEY* result) {
  PLIXO_SYSTEM_REGISTRY(key, ::RegCreateKeyExA(key, subKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, result, nullptr));
  lastError.clear();
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  OpenKey base;
  if (!Lookup(key, base)) return ERROR_INVALID_HANDLE;
  const std::string path = JoinPath(base.path, subKey);
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  // The right is needed for any path other than the handle's own, even if that key already exists.
  if (path != base.path && (base.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
  Snapshot after;
  const LONG status = Modify(
      [&](RegistryDocument& document) {
        // Tested on the document just read, not on the snapshot: another process may have deleted
        // the key since it was opened.
        if (!document.KeyExists(base.path)) return ERROR_KEY_DELETED;
        if (!document.KeyExists(path)) document.CreateKey(path);
        return ERROR_SUCCESS;
      },
      after);
  if (status != ERROR_SUCCESS) return status;
  *result = AddHandle(OpenKey{path, KEY_ALL_ACCESS, after});
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type,
                    const std::uint8_t* data, DWORD dataSize) {
#ifndef _WIN32
  (void)reserved;
#endif
  PLIXO_SYSTEM_REGISTRY(key, ::RegSetValueExA(key, valueName, reserved, type, data, dataSize));
  lastError.clear();
  OpenKey open;
  if (!Lookup(key, open)) return ERROR_INVALID_HANDLE;
  if ((open.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  // Null data is accepted with size 0 and stores an empty value.
  if (data == nullptr && dataSize > 0) return ERROR_INVALID_PARAMETER;
  RegistryValue value{ValueName(valueName), type, {}};
  if (HasNewline(value.name)) return ERROR_INVALID_PARAMETER;  // could not be written back
  if (IsText(type)) {
    value.data = Cp1252ToUtf16Le(std::string_view(reinterpret_cast<const char*>(data), dataSize));
  } else if (dataSize > 0) {
    value.data.assign(data, data + dataSize);
  }
  Snapshot after;
  const LONG status = Modify(
      [&](RegistryDocument& document) {
        if (!document.KeyExists(open.path)) return ERROR_KEY_DELETED;
        document.SetValue(open.path, value);
        return ERROR_SUCCESS;
      },
      after);
  // The new document also holds what other processes wrote before this change, so the handle sees
  // that too. Other handles, even to the same key, keep their snapshots; a root has none to renew.
  if (status == ERROR_SUCCESS && open.snapshot) UpdateSnapshot(key, after);
  return status;
}

LONG RegDeleteValueA(HKEY key, const char* valueName) {
  PLIXO_SYSTEM_REGISTRY(key, ::RegDeleteValueA(key, valueName));
  lastError.clear();
  OpenKey open;
  if (!Lookup(key, open)) return ERROR_INVALID_HANDLE;
  if ((open.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const std::string name = ValueName(valueName);
  Snapshot after;
  const LONG status = Modify(
      [&](RegistryDocument& document) {
        if (!document.KeyExists(open.path)) return ERROR_KEY_DELETED;
        // For a missing value the error makes Modify skip the write, and the handle keeps its
        // snapshot.
        return document.DeleteValue(open.path, name) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
      },
      after);
  if (status == ERROR_SUCCESS && open.snapshot) UpdateSnapshot(key, after);
  return status;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                   char* className, DWORD* classSize, void* lastWriteTime) {
#ifndef _WIN32
  (void)lastWriteTime;
#endif
  PLIXO_SYSTEM_REGISTRY(key, ::RegEnumKeyExA(key, index, name, nameSize, reserved, className,
                                             classSize, static_cast<FILETIME*>(lastWriteTime)));
  lastError.clear();
  if (name == nullptr || nameSize == nullptr || reserved != nullptr) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (!Lookup(key, open)) return ERROR_INVALID_HANDLE;
  if ((open.access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
  // A fixed snapshot keeps the indexes steady between calls. Deleting a subkey through this same
  // handle renews it and moves the later ones down: after number 0 is gone, the former number 1 is
  // number 0.
  Snapshot document = open.snapshot;
  if (!document) {
    std::shared_ptr<RegistryDocument> fresh;
    if (const LONG status = Load(RegistryFilePath(), fresh); status != ERROR_SUCCESS) return status;
    document = fresh;
  }
  // A subkey exists when it or any key below it has a section.
  const std::string prefix = open.path + "\\";
  std::vector<std::string> children;
  for (const RegistryKey& k : document->keys) {
    // The prefix ends in a backslash, so Software\Plixo2 does not count as lying below
    // Software\Plixo; the size test leaves out the key itself.
    if (k.path.size() <= prefix.size() ||
        !SameRegistryName(std::string_view(k.path).substr(0, prefix.size()), prefix)) {
      continue;
    }
    // Keeps only the next name: below HKEY_CURRENT_USER the prefix has 18 characters, and in
    // HKEY_CURRENT_USER\Software\Plixo the next backslash is at 26, which leaves the 8 characters
    // of Software.
    const size_t end = k.path.find('\\', prefix.size());
    std::string child = k.path.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
    // Several keys can lie below one child; it is listed once, in the spelling that comes first.
    bool seen = false;
    for (const std::string& c : children) seen = seen || SameRegistryName(c, child);
    if (!seen) children.push_back(std::move(child));
  }
  // The list is built anew at each call, so walking through all subkeys scans the document once
  // per index.
  if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
  std::vector<std::uint8_t> utf16;
  Utf8ToUtf16Le(children[index], utf16);
  const std::string text = Utf16LeToCp1252(utf16);
  // Counted in code page 1252 characters with the zero: Plixo needs room for 6, and success
  // reports 5.
  if (*nameSize < text.size() + 1) {
    *nameSize = static_cast<DWORD>(text.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(name, text.c_str(), text.size() + 1);
  *nameSize = static_cast<DWORD>(text.size());
  if (className != nullptr && classSize != nullptr && *classSize > 0) className[0] = '\0';
  if (classSize != nullptr) *classSize = 0;
  return ERROR_SUCCESS;
}

LONG RegDeleteTreeA(HKEY key, const char* subKey) {
  PLIXO_SYSTEM_REGISTRY(key, ::RegDeleteTreeA(key, subKey));
  lastError.clear();
  OpenKey base;
  if (!Lookup(key, base)) return ERROR_INVALID_HANDLE;
  constexpr DWORD kNeeded = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;
  // Compares with the whole mask, since all three rights are required; a handle opened with
  // KEY_READ | KEY_WRITE lacks DELETE and is refused.
  if ((base.access & kNeeded) != kNeeded) return ERROR_ACCESS_DENIED;
  const std::string path = JoinPath(base.path, subKey);
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  Snapshot after;
  const LONG status = Modify(
      [&](RegistryDocument& document) {
        if (!document.KeyExists(base.path)) return ERROR_KEY_DELETED;
        if (!document.KeyExists(path)) return ERROR_FILE_NOT_FOUND;
        document.DeleteTree(path);
        // The key that stays (key itself, or the deleted key's parent) may have existed
        // only through the keys below it; give it its own section so that it stays.
        const std::string keep = path == base.path ? path : path.substr(0, path.rfind('\\'));
        // Deleting Software\Plixo may remove the only section that showed Software to exist, so
        // Software then gets its own. A root is left out, having no parent to keep it under.
        if (!IsRootPath(keep) && !document.KeyExists(keep)) document.CreateKey(keep);
        return ERROR_SUCCESS;
      },
      after);
  if (status == ERROR_SUCCESS && base.snapshot) UpdateSnapshot(key, after);
  return status;
}

}  // namespace platform

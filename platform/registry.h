#pragma once
// The current user's registry, kept in one text file in the format of registry export
// files, behind the few calls of the platform's registry interface that the add-in uses.
//
// The file is $PLIXO_REGISTRY when set, else $XDG_CONFIG_HOME/plixo/registry.reg, else
// ~/.config/plixo/registry.reg. Reads take a snapshot of the file when a key is opened
// (a write through the handle renews it; calls on the predefined roots read the file
// each time); every write is a locked read-modify-write that replaces the file
// atomically, under a lock (flock; LockFileEx on Windows) on the file's name with ".lock"
// appended.
//
// Key and value names match without regard to ASCII case. Names and texts passed in and
// returned are in code page 1252; the file keeps them in UTF-8. HKEY_CLASSES_ROOT is a
// root of its own in the file, not a view of the other two. Handles are numbers of this
// process from 0x40000000 on; the predefined roots need no opening or closing and have
// all access. Access needed: KEY_QUERY_VALUE to query, KEY_SET_VALUE to set or delete a value,
// KEY_CREATE_SUB_KEY to create below a key, DELETE | KEY_ENUMERATE_SUB_KEYS |
// KEY_QUERY_VALUE to delete a tree (ERROR_ACCESS_DENIED otherwise). A malformed file
// fails every call that reads or writes it with ERROR_BADDB and is never rewritten.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#ifdef _WIN32
// On Windows the calls below go to the system's registry unless PLIXO_REGISTRY names a
// file (then to that file, as on Linux); the types and constants are the system's own
// (most of them are macros of <windows.h>, so they are never written platform::NAME).
#include "platform/win32/system.h"

namespace platform {
using ::DWORD;
using ::HKEY;
using ::LONG;
}  // namespace platform
#else
namespace platform {

using HKEY = std::uintptr_t;
using LONG = std::int32_t;
using DWORD = std::uint32_t;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_INVALID_DATA = 13;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;  // the registry file cannot be read
inline constexpr LONG ERROR_CANTWRITE = 1013;   // the registry file cannot be written
inline constexpr LONG ERROR_KEY_DELETED = 1018;  // the open key was deleted meanwhile

inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr DWORD DELETE = 0x00010000;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

}  // namespace platform
#endif

namespace platform {

struct RegistryDocument;

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, DWORD samDesired, HKEY* result);
/// Copies the value's data into data (when not null) if *dataSize is large enough; sets
/// *dataSize to the value's size and *type (when not null) to its type. A text value's
/// size counts its terminating zero; texts come back in the ANSI code page (1252 for
/// the file; see RegistryTextToUtf8).
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type,
                      std::uint8_t* data, DWORD* dataSize);
LONG RegCloseKey(HKEY key);
/// Opens the key with KEY_ALL_ACCESS, creating it and its missing parents.
LONG RegCreateKeyExA(HKEY key, const char* subKey, HKEY* result);
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type,
                    const std::uint8_t* data, DWORD dataSize);
LONG RegDeleteValueA(HKEY key, const char* valueName);
/// The name of the key's subkey number `index` (from 0, in the order the file first
/// names them) in code page 1252. *nameSize holds the buffer's size in characters,
/// counting the terminating zero; on success it becomes the name's length without the
/// zero; when the buffer is too small it becomes the size needed (with the zero) and the
/// result is ERROR_MORE_DATA. ERROR_NO_MORE_ITEMS past the last subkey. Needs
/// KEY_ENUMERATE_SUB_KEYS. Keys have no class or write time here: *classSize becomes 0
/// when given and lastWriteTime is not written.
LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                   char* className, DWORD* classSize, void* lastWriteTime);
/// Removes the key with all its subkeys and values; with subKey null or "", removes the
/// subkeys and values of key and keeps key itself.
LONG RegDeleteTreeA(HKEY key, const char* subKey);

/// Several changes made as one (a registration, say): under the lock, reads the file,
/// lets `change` alter the whole registry, and writes the file once when change returns
/// ERROR_SUCCESS and altered something; otherwise nothing is written. Other processes see
/// the registry either before or after the whole change. Key paths in the document are
/// full ("HKEY_CURRENT_USER\Software\...") and UTF-8; texts are UTF-16LE with their zeros
/// (Cp1252ToUtf16Le gives what RegSetValueExA would store). Returns change's result, or
/// ERROR_BADDB or ERROR_CANTWRITE with LastRegistryError saying why. Cost: one read, parse,
/// serialisation and atomic replacement of the file, whatever the number of changes.
/// On Windows without PLIXO_REGISTRY (the system's registry) it changes nothing and
/// returns ERROR_NOT_SUPPORTED: the system's registry is changed call by call.
LONG ChangeRegistry(const std::function<LONG(RegistryDocument&)>& change);

/// A text that the calls above returned through `key` (a value's data, a subkey's name),
/// in UTF-8. The file's texts come back in code page 1252; on Windows the system's
/// registry gives them in the user's ANSI code page, whatever that is (1251, 936, ...).
std::string RegistryTextToUtf8(HKEY key, std::string_view text);

/// The file the calls above use. On Windows, when PLIXO_REGISTRY is not set, the calls use
/// the system's registry and this only names where such a file would be.
std::string RegistryFilePath();
/// Why the last call on this thread failed with ERROR_BADDB or ERROR_CANTWRITE (file
/// name, line and reason), else "".
std::string LastRegistryError();

}  // namespace platform

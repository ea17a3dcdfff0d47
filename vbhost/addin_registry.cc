/*
 * Reads and changes the add-in entries in the registry and resolves a ProgID to its class
 * identifier and library path. Listing walks the subkeys of kAddInsKey and builds one
 * RegisteredAddIn from each; looking up a single add-in runs that same listing and searches the
 * result. The server lookup takes two hops, from ProgID to CLSID and from CLSID to library. The
 * public functions report failure as false with a sentence in `error`, and Key closes the handles
 * on early returns too.
 */
#include "vbhost/addin_registry.h"

#include <memory>

#include "host/encoding.h"
#include "platform/registry.h"

namespace vbhost {
namespace {

using platform::DWORD;
using platform::HKEY;

// Owns one registry handle and closes it at the end of the scope, which lets the functions below
// return from anywhere. Zero means there is nothing to close. Copying is disabled because two
// owners would close the same handle twice.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_) platform::RegCloseKey(key_);
  }
  // Use this for one open call per object: a second open would overwrite the first handle without
  // closing it.
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = 0;
};

// Prefers the registry layer's own text and falls back to the number, so status 5 without a text
// ends in "error 5".
std::string RegistryError(platform::LONG status, const std::string& what) {
  std::string why = platform::LastRegistryError();
  if (why.empty()) why = "error " + std::to_string(status);
  return what + ": " + why;
}

// A text value's bytes as stored (without the terminating zero); false when absent or
// not text.
bool QueryText(HKEY key, const char* name, std::string& text) {
  DWORD type = 0;
  DWORD size = 0;
  // Without a buffer the call only tells type and size, so other types are refused before any data
  // is read and the buffer can be made to fit.
  if (platform::RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != platform::ERROR_SUCCESS) return false;
  if (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ) return false;
  std::string data(size, '\0');
  if (size > 0 &&
      platform::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<std::uint8_t*>(data.data()), &size) !=
          platform::ERROR_SUCCESS) {
    return false;
  }
  // The stored size includes a terminating zero if the writer counted one: "One" written with its
  // zero arrives as 4 bytes and is cut to 3.
  data.resize(size);
  while (!data.empty() && data.back() == '\0') data.pop_back();
  text = std::move(data);
  return true;
}

bool QueryDword(HKEY key, const char* name, std::uint32_t& value) {
  DWORD type = 0;
  DWORD data = 0;
  DWORD size = sizeof data;
  // A value of another type or size counts as absent, and `value` then keeps what the caller had
  // in it.
  if (platform::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<std::uint8_t*>(&data), &size) !=
          platform::ERROR_SUCCESS ||
      type != platform::REG_DWORD || size != sizeof data) {
    return false;
  }
  value = data;
  return true;
}

// Texts come from the registry in the ANSI code page.
std::string FromAnsi(const std::string& text) {
  // Looked up on the first call and kept. Without a codec the bytes pass through unchanged.
  static const std::shared_ptr<const host::AnsiCodec> codec = host::AnsiCodec::Get(1252);
  return codec ? codec->Decode(text) : text;
}

bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence: 0xC3 >> 5 is 6, so two bytes. Zero marks a
    // byte that cannot start one.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      // This is what exposes most ANSI text: 0xE4 announces three bytes, but a following 'n'
      // (0x6E) masks to 0x40 instead of 0x80.
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// progId must be set beforehand, since a missing or empty friendly name falls back to it. A
// missing LoadBehavior reads as 0, which has neither load bit set.
void ReadEntry(HKEY key, RegisteredAddIn& addIn) {
  std::string text;
  addIn.friendlyName = QueryText(key, "FriendlyName", text) && !text.empty() ? FromAnsi(text) : addIn.progId;
  addIn.description = QueryText(key, "Description", text) ? FromAnsi(text) : std::string();
  std::uint32_t value = 0;
  addIn.loadBehavior = QueryDword(key, "LoadBehavior", value) ? value : 0;
  addIn.commandLineSafe = QueryDword(key, "CommandLineSafe", value) && value != 0;
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

bool ReadRegisteredAddIns(std::vector<RegisteredAddIn>& addIns, std::string& error) {
  addIns.clear();
  Key list;
  platform::LONG status = platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, kAddInsKey, 0,
                                                  platform::KEY_READ, list.Out());
  if (status == platform::ERROR_FILE_NOT_FOUND) return true;
  if (status != platform::ERROR_SUCCESS) {
    error = RegistryError(status, "The list of add-ins cannot be read");
    return false;
  }
  for (DWORD index = 0;; ++index) {
    char name[256];
    // The call replaces size with the length of the name, so it has to be reset to the full buffer
    // for each entry.
    DWORD size = sizeof name;
    status = platform::RegEnumKeyExA(list.Get(), index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status == platform::ERROR_NO_MORE_ITEMS) break;
    if (status == platform::ERROR_MORE_DATA) continue;  // no ProgID is that long
    if (status != platform::ERROR_SUCCESS) {
      error = RegistryError(status, "The list of add-ins cannot be read");
      return false;
    }
    RegisteredAddIn addIn;
    addIn.progId.assign(name, size);
    Key entry;
    if (platform::RegOpenKeyExA(list.Get(), addIn.progId.c_str(), 0, platform::KEY_READ, entry.Out()) ==
        platform::ERROR_SUCCESS) {
      ReadEntry(entry.Get(), addIn);
    } else {
      // An entry that cannot be opened is still listed, with its ProgID as the name and the
      // defaults for the rest.
      addIn.friendlyName = addIn.progId;
    }
    addIns.push_back(std::move(addIn));
  }
  return true;
}

bool FindRegisteredAddIn(const std::string& progId, RegisteredAddIn& addIn, std::string& error) {
  std::vector<RegisteredAddIn> addIns;
  if (!ReadRegisteredAddIns(addIns, error)) return false;
  for (auto& a : addIns) {
    // The first match wins, and the caller receives the ProgID as the registry spells it.
    if (Lower(a.progId) == Lower(progId)) {
      addIn = std::move(a);
      return true;
    }
  }
  error = "it is not in the list of add-ins (" + std::string(kAddInsKey) + "\\" + progId + ")";
  return false;
}

bool WriteLoadBehavior(const std::string& progId, std::uint32_t loadBehavior, std::string& error) {
  Key entry;
  const std::string path = std::string(kAddInsKey) + "\\" + progId;
  // This opens the key without creating it, so an unlisted ProgID fails here instead of gaining an
  // entry.
  platform::LONG status =
      platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, path.c_str(), 0, platform::KEY_SET_VALUE, entry.Out());
  if (status != platform::ERROR_SUCCESS) {
    error = RegistryError(status, "The load behaviour of " + progId + " cannot be written");
    return false;
  }
  const DWORD value = loadBehavior;
  status = platform::RegSetValueExA(entry.Get(), "LoadBehavior", 0, platform::REG_DWORD,
                                    reinterpret_cast<const std::uint8_t*>(&value), sizeof value);
  if (status != platform::ERROR_SUCCESS) {
    error = RegistryError(status, "The load behaviour of " + progId + " cannot be written");
    return false;
  }
  return true;
}

bool FindAddInServer(const std::string& progId, AddInServer& server, std::string& error) {
  std::string clsidText;
  {
    Key key;
    const std::string path = "Software\\Classes\\" + progId + "\\CLSID";
    if (platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, path.c_str(), 0, platform::KEY_QUERY_VALUE,
                                key.Out()) != platform::ERROR_SUCCESS ||
        !QueryText(key.Get(), "", clsidText)) {
      error = "no class identifier is registered for " + progId + " (HKEY_CURRENT_USER\\" + path + ")";
      return false;
    }
  }
  if (!platform::GuidFromString(clsidText, server.clsid)) {
    error = "the class identifier registered for " + progId + " is malformed: \"" + FromAnsi(clsidText) + "\"";
    return false;
  }
  // The path uses the parsed identifier written out again, so the spelling in the registry does
  // not matter. If the library lookup then fails, server.clsid is already set while server.library
  // is untouched.
  const std::string braced = platform::GuidToString(server.clsid);
  Key key;
  const std::string path = "Software\\Classes\\CLSID\\" + braced + "\\InprocServer32";
  std::string library;
  if (platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, path.c_str(), 0, platform::KEY_QUERY_VALUE,
                              key.Out()) != platform::ERROR_SUCCESS ||
      !QueryText(key.Get(), "", library) || library.empty()) {
    error = "no library is registered for the class " + braced + " (HKEY_CURRENT_USER\\" + path + ")";
    return false;
  }
  // The path comes back as it was written; an ANSI path from elsewhere is made UTF-8.
  server.library = IsUtf8(library) ? library : FromAnsi(library);
  return true;
}

}  // namespace vbhost

#pragma once
// The registry text file as plain values: its keys in file order, each with its values
// and comment lines, and the reader and writer of the registry export format.
//
// Values hold their data as the platform keeps it: texts (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ) in UTF-16LE with their terminating zeros, everything else as raw bytes.
// Names and key paths are UTF-8; they compare without regard to ASCII case and keep the
// spelling they were first written with.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace platform {

struct RegistryValue {
  std::string name;  // "" is the key's default value (written "@")
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;

  bool operator==(const RegistryValue&) const = default;
};

/// One line inside a key's section: a value or a comment kept as it stood.
struct RegistryEntry {
  bool isComment = false;
  std::string comment;  // the whole line, starting with ';'
  RegistryValue value;

  bool operator==(const RegistryEntry&) const = default;
};

struct RegistryKey {
  /// The root's full name and the subkey names joined by '\', e.g.
  /// "HKEY_CURRENT_USER\Software\Plixo".
  std::string path;
  std::vector<RegistryEntry> entries;

  const RegistryValue* FindValue(std::string_view name) const;

  bool operator==(const RegistryKey&) const = default;
};

/// The whole file. A key exists when it has a section or any key below it has one; the
/// roots always exist. Ancestors are not given sections of their own unless written so.
struct RegistryDocument {
  std::vector<std::string> leadingComments;  // comment lines before the first section
  std::vector<RegistryKey> keys;             // one per key, in file order

  const RegistryKey* FindKey(std::string_view path) const;
  bool KeyExists(std::string_view path) const;
  /// The key's section, added at the end when missing. Returns whether it was added.
  bool CreateKey(std::string_view path);
  /// Sets or replaces the value (in place, keeping the name's first spelling); creates
  /// the key's section when missing.
  void SetValue(std::string_view path, RegistryValue value);
  bool DeleteValue(std::string_view path, std::string_view name);
  /// Removes the key's section and those of all keys below it. Returns whether any was.
  bool DeleteTree(std::string_view path);

  bool operator==(const RegistryDocument&) const = default;
};

struct RegistryParse {
  RegistryDocument document;
  std::string error;   // "" when the file was read
  int errorLine = 0;   // 1-based; 0 when the fault is not on one line
};

/// Reads a registry export file: "Windows Registry Editor Version 5.00" or "REGEDIT4"
/// on the first line, UTF-16LE with a byte-order mark or UTF-8 with or without one (a
/// REGEDIT4 file that is not valid UTF-8 is read in code page 1252). An empty file is an
/// empty registry. Deletion sections ("[-KEY]") and deleted values ("name"=-) are
/// applied to what came before them in the file and not kept.
RegistryParse ParseRegistryFile(std::string_view bytes);

/// Writes the version 5 format in UTF-8 (no byte-order mark) with CR LF line ends. UTF-8
/// because the file is edited with this system's text tools and must keep texts of any
/// script that an imported UTF-16 export brought; CR LF because that is the line end of
/// the platform's own export files, so that a file carried between the two compares
/// line by line with an export made there. The reader takes LF as well.
std::string SerializeRegistryFile(const RegistryDocument& document);

/// The root name of a key path in its full form ("HKCU\x" gives "HKEY_CURRENT_USER\x");
/// "" when the root is not one of HKEY_CURRENT_USER, HKEY_CLASSES_ROOT,
/// HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG or their abbreviations, or when a
/// name in the path is empty.
std::string NormalizeKeyPath(std::string_view path);
bool SameRegistryName(std::string_view a, std::string_view b);

// Text conversions for the registry's texts. Cp1252ToUtf16Le maps the five bytes that
// code page 1252 leaves undefined to U+0080..U+009F, as the platform does;
// Utf16LeToCp1252 writes '?' for characters the code page lacks and for broken UTF-16.
// The two UTF conversions fail (false) on invalid input.
std::vector<std::uint8_t> Cp1252ToUtf16Le(std::string_view text);
std::string Utf16LeToCp1252(const std::vector<std::uint8_t>& data);
bool Utf8ToUtf16Le(std::string_view text, std::vector<std::uint8_t>& out);
bool Utf16LeToUtf8(std::string_view data, std::string& out);
std::string Cp1252ToUtf8(std::string_view text);

}  // namespace platform

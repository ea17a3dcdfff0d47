/*
 * Reads a registry export into a RegistryDocument, looks up and edits its keys, and writes it back
 * as version 5 text. ParseRegistryFile turns the bytes into UTF-8, then a Parser splits them into
 * lines and fills the document, applying deletions as it meets them; the first fault stops it and
 * empties the document. SerializeRegistryFile goes the other way, picking the text, dword or hex
 * form for each value. Both rely on the UTF-8/UTF-16LE converters at the end. Lookups and edits
 * compare paths as given, so an abbreviated root must go through NormalizeKeyPath first.
 */
#include "platform/registry_file.h"

#include "platform/utf8.h"

#include <cstdio>
#include <functional>
#include <unordered_map>
#include <utility>

namespace platform {
namespace {

// The reader compares the trimmed first line with these two exactly, letter case included; the
// writer uses only the version 5 one.
constexpr std::string_view kVersion5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kVersion4 = "REGEDIT4";

// Code page 1252's characters for the bytes 0x80-0x9F; the five bytes it leaves undefined
// stand for U+0081, U+008D, U+008F, U+0090 and U+009D, as on the platform.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80-0x9F needs the table; every other byte has the same number in Unicode. The parameter
// is unsigned because a plain char may be negative and would miss the range test.
char16_t Cp1252Unit(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : static_cast<char16_t>(byte);
}

/// The 1252 byte of a UTF-16 unit; -1 when there is none.
int Cp1252FromUnit(std::uint32_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<int>(unit);
  // The table is searched backwards, from character to byte: U+20AC is entry 0 and gives 0x80.
  // U+0081 is in the table and gets its byte back, while U+0080 is not and gives -1.
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == unit) return 0x80 + i;
  }
  return -1;
}

// Appends one code point as two bytes, or as four when it lies above U+FFFF. U+1F600 less 0x10000
// is 0xF600; its upper bits give 0xD83D, its low ten bits 0xDE00, so the bytes are 3D D8 00 DE.
void AppendUtf16Le(std::uint32_t cp, std::string& out) {
  const auto unit = [&](std::uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  if (cp >= 0x10000) {
    unit(0xD800 + ((cp - 0x10000) >> 10));
    unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
  } else {
    unit(cp);
  }
}

/// The UTF-16 unit at data[i] (little-endian); data holds at least i + 2 bytes.
std::uint32_t UnitAt(std::string_view data, size_t i) {
  // The casts keep bytes from 0x80 up from being sign-extended into the upper bits.
  return static_cast<unsigned char>(data[i]) | static_cast<unsigned char>(data[i + 1]) << 8;
}

// Bytes of multi-byte UTF-8 characters pass through unchanged, so accented letters that differ in
// case stay different names.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameRegistryName(text.substr(0, prefix.size()), prefix);
}

/// Whether path names key or a key below it.
bool IsAtOrBelow(std::string_view path, std::string_view key) {
  if (path.size() < key.size() || !SameRegistryName(path.substr(0, key.size()), key)) {
    return false;
  }
  // The backslash test keeps a mere prefix from matching: "HKEY_USERS\Software" is not below
  // "HKEY_USERS\Soft".
  return path.size() == key.size() || path[key.size()] == '\\';
}

// The '\r' is dropped at the end only, which is what lets CR LF files be split at '\n' alone.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Gives -1 for anything but a hexadecimal digit, so callers must test the sign before using the
// result.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/// Reads a quoted text at text[pos] (the opening quote) with its \\ and \" escapes;
/// leaves pos after the closing quote.
bool ReadQuoted(std::string_view text, size_t& pos, std::string& out, std::string& error) {
  // On failure pos keeps its old value, out may hold the part read so far and error says why;
  // callers put the line number to it.
  out.clear();
  for (size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] == '"') {
      pos = i + 1;
      return true;
    }
    if (text[i] == '\\') {
      if (i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
        // The increment steps over the escaped character, so an escaped quote is not taken for the
        // closing one.
        out += text[++i];
        continue;
      }
      error = i + 1 < text.size() ? std::string("unknown escape \\") + text[i + 1]
                                  : "a backslash ends the line inside quotes";
      return false;
    }
    out += text[i];
  }
  error = "the closing quote is missing";
  return false;
}

// The reverse of ReadQuoted: only backslash and quote get an escape, since the reader knows no
// others. Line breaks would go out as they are, which is why TextForm turns down texts that hold
// them.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

/// The value's text when it can be written as "text": one zero, at the end.
bool TextForm(const RegistryValue& value, std::string& text) {
  // Anything this refuses is written as hex instead, so odd lengths, missing or inner zeros and
  // broken UTF-16 keep their exact bytes. An empty text is just the two zero bytes and passes.
  const auto& d = value.data;
  if (value.type != REG_SZ || d.size() < 2 || d.size() % 2 != 0) return false;
  if (d[d.size() - 2] != 0 || d[d.size() - 1] != 0) return false;
  // Stops short of the final unit, so a zero found here is an inner one; the quoted form would
  // have no way to show it.
  for (size_t i = 0; i + 2 < d.size(); i += 2) {
    if (d[i] == 0 && d[i + 1] == 0) return false;
  }
  std::string_view units(reinterpret_cast<const char*>(d.data()), d.size() - 2);
  if (!Utf16LeToUtf8(units, text)) return false;
  // The reader splits the file into lines before it looks at quotes, so a line break inside a
  // quoted text would cut the value in two.
  return text.find_first_of("\r\n") == std::string::npos;
}

// Writes the bytes as comma-separated pairs, wrapped with a trailing backslash that Parser::Run
// joins again. Empty data leaves just the prefix, which reads back as no bytes.
void AppendHex(std::string& out, std::string_view prefix, const std::vector<std::uint8_t>& data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line(prefix);
  for (size_t i = 0; i < data.size(); ++i) {
    std::string piece{kDigits[data[i] >> 4], kDigits[data[i] & 15]};
    if (i + 1 < data.size()) piece += ',';
    // A line stops at 77 characters plus the backslash, so a continuation line holds its two
    // spaces and 25 pieces of three characters. The second test keeps a line that has only its
    // indent from being broken again; a very long name can still make the first line end right
    // after "hex:".
    if (line.size() + piece.size() > 77 && line.size() > 2) {
      out += line + "\\\r\n";
      line = "  ";
    }
    line += piece;
  }
  out += line + "\r\n";
}

void AppendValue(std::string& out, const RegistryValue& value) {
  std::string prefix = value.name.empty() ? "@=" : Quote(value.name) + "=";
  std::string text;
  if (TextForm(value, text)) {
    // A REG_DWORD that is not four bytes long fails the next test and falls through to the hex
    // form with its type, since "dword:" could not show its real length.
    out += prefix + Quote(text) + "\r\n";
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    char digits[9];
    const auto& d = value.data;
    // Data is little-endian but the digits are written high end first: bytes 2a 00 00 00 become
    // dword:0000002a.
    const std::uint32_t n = d[0] | d[1] << 8 | d[2] << 16 | static_cast<std::uint32_t>(d[3]) << 24;
    std::snprintf(digits, sizeof digits, "%08x", n);
    out += prefix + "dword:" + digits + "\r\n";
  } else if (value.type == REG_BINARY) {
    AppendHex(out, prefix + "hex:", value.data);
  } else {
    char type[16];
    // The longest result, eight type digits inside "hex(" and "):", takes 14 characters and the
    // ending zero, which fits the 16.
    std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(value.type));
    AppendHex(out, prefix + type, value.data);
  }
}

// Fills result.document line by line in one run. It keeps references to the result, which must
// outlive it, and its indexes and section state carry over between lines, so one Parser serves one
// text.
class Parser {
 public:
  explicit Parser(RegistryParse& result) : result_(result), doc_(result.document) {}

  void Run(std::string_view text) {
    std::vector<std::string_view> lines;
    // The "<=" gives text without a final line break its last line and makes empty text one empty
    // line. The pieces are views into text, not copies.
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    size_t first = 0;
    while (first < lines.size() && Trim(lines[first]).empty()) ++first;
    if (first == lines.size()) return;  // an empty file: an empty registry
    // Only the very first line may be the header: blank lines are passed over to detect an empty
    // file, not to look for the header further down.
    const std::string_view header = Trim(lines[0]);
    if (header == kVersion4) {
      version4_ = true;
    } else if (header != kVersion5) {
      Fail(1, "the first line is not \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"");
      return;
    }
    // Fail only records the fault; this condition is what ends the reading after it.
    for (size_t i = 1; i < lines.size() && result_.error.empty(); ++i) {
      const std::string_view line = Trim(lines[i]);
      // Taken before the continuation loop moves i, so a fault in wrapped hex data is reported at
      // the line where the value begins.
      const int number = static_cast<int>(i + 1);
      if (line.empty()) continue;
      if (line.front() == ';') {
        if (current_ >= 0) {
          // Appending a comment moves no earlier entry, so the positions in valueIndex_ still
          // hold.
          doc_.keys[current_].entries.push_back(RegistryEntry{true, std::string(line), {}});
        } else if (!deleting_) {
          doc_.leadingComments.emplace_back(line);
        }  // a comment inside a deletion section goes with it
      } else if (line.front() == '[') {
        Section(line, number);
      } else if (line.front() == '"' || line.front() == '@') {
        std::string joined(line);
        // hex data continues on the next line after a trailing backslash
        while (!joined.empty() && joined.back() == '\\' && IsHexValue(joined)) {
          joined.pop_back();
          if (++i >= lines.size()) {
            Fail(number, "the last line ends with a backslash");
            return;
          }
          joined += Trim(lines[i]);
        }
        Value(joined, number);
      } else {
        Fail(number, "expected a [KEY] section, a \"name\"=value line or a ;comment");
      }
    }
  }

 private:
  // Keeps the first fault: a later call changes neither the message nor the line.
  void Fail(int line, std::string message) {
    if (!result_.error.empty()) return;
    result_.errorLine = line;
    result_.error = std::move(message);
  }

  // Tells whether a trailing backslash means continuation. A quoted text ending in one is left
  // alone, so that ReadQuoted can report it. The line must not be empty, as its first character is
  // read at once.
  static bool IsHexValue(std::string_view line) {
    size_t pos = 0;
    std::string name, error;
    if (line.front() == '@') {
      pos = 1;
    } else if (!ReadQuoted(line, pos, name, error)) {
      return false;
    }
    std::string_view rest = Trim(line.substr(pos));
    if (rest.empty() || rest.front() != '=') return false;
    return StartsWithNoCase(Trim(rest.substr(1)), "hex");
  }

  void Section(std::string_view line, int number) {
    // The last ']' is taken, so a key name may itself contain one: "[HKCU\a]b]" names the key
    // "a]b". A line without any ']' fails the same test.
    const size_t close = line.rfind(']');
    if (close != line.size() - 1) {
      Fail(number, "a section line must end with ']'");
      return;
    }
    std::string_view inside = line.substr(1, close - 1);
    const bool deletion = !inside.empty() && inside.front() == '-';
    if (deletion) inside.remove_prefix(1);
    const std::string path = NormalizeKeyPath(inside);
    if (path.empty()) {
      Fail(number, "\"" + std::string(inside) +
                       "\" is not a key path (a root such as HKEY_CURRENT_USER, then names "
                       "separated by single backslashes)");
      return;
    }
    // Nothing is open during a deletion section; comments there are dropped and values refused
    // until the next section line.
    current_ = -1;
    deleting_ = deletion;
    if (deletion) {
      // Removing keys shifts the ones after them, so each stored position has to be worked out
      // again. Deleting a key the file has not mentioned is no error and leaves the index as it
      // was.
      if (doc_.DeleteTree(path)) {
        keyIndex_.clear();
        for (size_t k = 0; k < doc_.keys.size(); ++k) keyIndex_[Lower(doc_.keys[k].path)] = static_cast<int>(k);
      }
      return;
    }
    // a key written twice is one key; the file's order is kept
    const auto [it, added] = keyIndex_.try_emplace(Lower(path), static_cast<int>(doc_.keys.size()));
    if (added) doc_.keys.push_back(RegistryKey{path, {}});
    current_ = it->second;
    // A key opened again already has entries; indexing them lets later lines replace or delete
    // those values.
    IndexValues();
  }

  void Value(std::string_view line, int number) {
    // Tested before current_, which is also -1 in a deletion section, so that the message names
    // the real cause.
    if (deleting_) {
      Fail(number, "a value inside a [-KEY] deletion section");
      return;
    }
    if (current_ < 0) {
      Fail(number, "a value before the first [KEY] section");
      return;
    }
    RegistryValue value;
    size_t pos = 0;
    std::string error;
    if (line.front() == '@') {
      pos = 1;
    } else if (!ReadQuoted(line, pos, value.name, error)) {
      Fail(number, "value name: " + error);
      return;
    }
    std::string_view rest = Trim(line.substr(pos));
    if (rest.empty() || rest.front() != '=') {
      Fail(number, "'=' expected after the value name");
      return;
    }
    rest = Trim(rest.substr(1));
    RegistryKey& key = doc_.keys[current_];
    if (rest == "-") {
      // Deleting a value not seen before is no error. The erase moves later entries down by one,
      // hence the new index.
      if (const auto it = valueIndex_.find(Lower(value.name)); it != valueIndex_.end()) {
        key.entries.erase(key.entries.begin() + static_cast<std::ptrdiff_t>(it->second));
        IndexValues();
      }
      return;
    }
    if (!rest.empty() && rest.front() == '"') {
      std::string text;
      size_t p = 0;
      if (!ReadQuoted(rest, p, text, error)) {
        Fail(number, error);
        return;
      }
      if (!Trim(rest.substr(p)).empty()) {
        Fail(number, "unexpected text after the closing quote");
        return;
      }
      value.type = REG_SZ;
      Utf8ToUtf16Le(text, value.data);  // the whole text was checked to be UTF-8
      // The terminating zero is part of the stored data: "A" becomes 41 00 00 00, and "" becomes
      // 00 00.
      value.data.push_back(0);
      value.data.push_back(0);
    } else if (StartsWithNoCase(rest, "dword:")) {
      // The digits are not trimmed, so "dword: 1" fails on the space. Fewer than eight digits are
      // padded on the left: "dword:1f" is stored as 1f 00 00 00.
      const std::string_view digits = rest.substr(6);
      std::uint32_t n = 0;
      bool ok = !digits.empty() && digits.size() <= 8;
      for (char c : digits) {
        ok = ok && HexDigit(c) >= 0;
        n = n << 4 | static_cast<std::uint32_t>(ok ? HexDigit(c) : 0);
      }
      if (!ok) {
        Fail(number, "dword: must be followed by 1 to 8 hexadecimal digits");
        return;
      }
      value.type = REG_DWORD;
      value.data = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                    static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    } else if (StartsWithNoCase(rest, "hex")) {
      // Hex has already recorded the fault when it fails. It takes what follows "hex", either ':'
      // or '(type):'.
      if (!Hex(rest.substr(3), value, number)) return;
    } else {
      Fail(number, "the value must be \"text\", dword:, hex:, hex(type): or -");
      return;
    }
    // A value written twice keeps its first place in the key and takes the later type and data.
    // The index offered is that of the entry about to be appended.
    const auto [it, added] = valueIndex_.try_emplace(Lower(value.name), key.entries.size());
    if (added) {
      key.entries.push_back(RegistryEntry{false, "", std::move(value)});
    } else {
      value.name = key.entries[it->second].value.name;  // the first spelling stays
      key.entries[it->second].value = std::move(value);
    }
  }

  static std::string Lower(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = LowerAscii(c);
    return out;
  }

  // Rebuilds the name lookup for the open key, so current_ must be valid. Needed whenever another
  // key is opened or an entry is erased; comments take up positions but are not indexed.
  void IndexValues() {
    valueIndex_.clear();
    const auto& entries = doc_.keys[current_].entries;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!entries[i].isComment) valueIndex_[Lower(entries[i].value.name)] = i;
    }
  }

  bool Hex(std::string_view rest, RegistryValue& value, int number) {
    value.type = REG_BINARY;
    if (!rest.empty() && rest.front() == '(') {
      const size_t close = rest.find(')');
      // A missing ')' leaves digits empty, so it fails with the same message as "hex()".
      const std::string_view digits =
          close == std::string_view::npos ? std::string_view() : rest.substr(1, close - 1);
      std::uint32_t type = 0;
      bool ok = !digits.empty() && digits.size() <= 8;
      for (char c : digits) {
        ok = ok && HexDigit(c) >= 0;
        type = type << 4 | static_cast<std::uint32_t>(ok ? HexDigit(c) : 0);
      }
      if (!ok) {
        Fail(number, "hex( must be followed by a hexadecimal type number and ')'");
        return false;
      }
      // The number is kept even if it is no known type: "hex(2):" gives type 2, "hex(1f):" gives
      // 0x1f.
      value.type = type;
      rest = rest.substr(close + 1);
    }
    if (rest.empty() || rest.front() != ':') {
      Fail(number, "':' expected after hex");
      return false;
    }
    rest.remove_prefix(1);
    std::string bytes;
    // Spaces around a byte and one comma after the last are accepted, while "01,,02" fails on the
    // empty item. A single digit counts as a byte, so "f" is 0x0f.
    while (!Trim(rest).empty()) {
      const size_t comma = rest.find(',');
      const std::string_view item = Trim(rest.substr(0, comma));
      const bool last = comma == std::string_view::npos;
      rest = last ? std::string_view() : rest.substr(comma + 1);
      if (item.empty() && last) break;  // a trailing comma
      if (item.empty() || item.size() > 2 || HexDigit(item[0]) < 0 ||
          (item.size() == 2 && HexDigit(item[1]) < 0)) {
        Fail(number, "hex data must be bytes of two hexadecimal digits separated by commas");
        return false;
      }
      int n = HexDigit(item[0]);
      if (item.size() == 2) n = n * 16 + HexDigit(item[1]);
      bytes += static_cast<char>(n);
    }
    const bool text = value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ;
    if (text && version4_) {
      // Each byte becomes a two-byte unit, zeros included: 41,00 is stored as 41 00 00 00. In a
      // version 5 file the same types already hold UTF-16LE and are copied as they are.
      value.data = Cp1252ToUtf16Le(bytes);  // the older format keeps texts in the ANSI code page
    } else {
      value.data.assign(bytes.begin(), bytes.end());
    }
    return true;
  }

  RegistryParse& result_;
  RegistryDocument& doc_;
  bool version4_ = false;
  bool deleting_ = false;
  // The open key's index in doc_.keys, or -1 before the first section and during a deletion. An
  // index stays right when the vector grows and moves its keys, where a pointer would not.
  int current_ = -1;
  // Lookups by lower-cased name, so that a large export reads in linear time.
  std::unordered_map<std::string, int> keyIndex_;          // into doc_.keys
  std::unordered_map<std::string, size_t> valueIndex_;     // into the current key's entries
};

int LineOf(std::string_view text, size_t offset) {
  int line = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

}  // namespace

// The length test is valid because lower-casing ASCII letters does not change a name's length.
bool SameRegistryName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string NormalizeKeyPath(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kRoots[] = {
      {"HKEY_CURRENT_USER", "HKCU"},   {"HKEY_CLASSES_ROOT", "HKCR"},
      {"HKEY_LOCAL_MACHINE", "HKLM"},  {"HKEY_USERS", "HKU"},
      {"HKEY_CURRENT_CONFIG", "HKCC"},
  };
  const size_t slash = path.find('\\');
  const std::string_view root = path.substr(0, slash);
  std::string out;
  for (const auto& [full, brief] : kRoots) {
    if (SameRegistryName(root, full) || SameRegistryName(root, brief)) out = full;
  }
  if (out.empty()) return "";
  // A bare root is a complete path, but "HKCU\" is not: the name after its backslash is empty and
  // the loop below gives "".
  if (slash == std::string_view::npos) return out;
  std::string_view rest = path.substr(slash + 1);
  while (true) {
    const size_t next = rest.find('\\');
    const std::string_view name = rest.substr(0, next);
    // A name with a line break is refused because a section has to fit on one line.
    if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos) return "";
    out += '\\';
    out += name;
    if (next == std::string_view::npos) return out;
    rest = rest.substr(next + 1);
  }
}

// Passing "" finds the default value. The pointer leads into entries, so adding or removing
// entries can leave it dangling.
const RegistryValue* RegistryKey::FindValue(std::string_view name) const {
  for (const auto& entry : entries) {
    if (!entry.isComment && SameRegistryName(entry.value.name, name)) return &entry.value;
  }
  return nullptr;
}

// Finds only keys with a section of their own; a parent known just through its subkeys gives null
// here, though KeyExists reports it.
const RegistryKey* RegistryDocument::FindKey(std::string_view path) const {
  for (const auto& key : keys) {
    if (SameRegistryName(key.path, path)) return &key;
  }
  return nullptr;
}

bool RegistryDocument::KeyExists(std::string_view path) const {
  if (path.find('\\') == std::string_view::npos) return true;  // a root
  for (const auto& key : keys) {
    if (IsAtOrBelow(key.path, path)) return true;
  }
  return false;
}

bool RegistryDocument::CreateKey(std::string_view path) {
  if (FindKey(path)) return false;
  // after the last key that shares its parent, so that related keys stay together
  const std::string_view parent = path.substr(0, path.rfind('\\'));
  size_t at = keys.size();
  for (size_t i = 0; i < keys.size(); ++i) {
    // The last match wins. With sections Software\A, Software\A\B and Control under one root, a
    // new Software\C goes in at index 2, ahead of Control.
    if (IsAtOrBelow(keys[i].path, parent)) at = i + 1;
  }
  keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), RegistryKey{std::string(path), {}});
  return true;
}

void RegistryDocument::SetValue(std::string_view path, RegistryValue value) {
  // Makes sure the loop below finds a section, so the value is always stored.
  CreateKey(path);
  for (auto& key : keys) {
    if (!SameRegistryName(key.path, path)) continue;
    for (auto& entry : key.entries) {
      if (!entry.isComment && SameRegistryName(entry.value.name, value.name)) {
        // The whole value is moved in next, name included, so the old spelling has to be copied
        // over first.
        value.name = entry.value.name;
        entry.value = std::move(value);
        return;
      }
    }
    key.entries.push_back(RegistryEntry{false, "", std::move(value)});
    return;
  }
}

bool RegistryDocument::DeleteValue(std::string_view path, std::string_view name) {
  for (auto& key : keys) {
    if (!SameRegistryName(key.path, path)) continue;
    for (auto it = key.entries.begin(); it != key.entries.end(); ++it) {
      if (!it->isComment && SameRegistryName(it->value.name, name)) {
        key.entries.erase(it);
        // Leaving at once matters, as the erase has made the iterator invalid. The key's section
        // stays even when this was its last value.
        return true;
      }
    }
  }
  return false;
}

bool RegistryDocument::DeleteTree(std::string_view path) {
  const std::string target(path);  // path may point into a key about to go
  const size_t before = keys.size();
  // The key's comments go with it. Parents keep whatever sections they have, but one that was
  // known only through this key no longer exists for KeyExists.
  std::erase_if(keys, [&](const RegistryKey& key) { return IsAtOrBelow(key.path, target); });
  return keys.size() != before;
}

RegistryParse ParseRegistryFile(std::string_view bytes) {
  RegistryParse result;
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    const std::string_view units = bytes.substr(2);
    const bool ok = Utf16LeToUtf8(units, text);
    if (!ok) {
      // The converter leaves in text what it could read before the fault, so counting its line
      // breaks gives the line of the broken unit.
      result.errorLine = LineOf(text, text.size());
      result.error = "the file starts as UTF-16LE but holds broken UTF-16";
      return result;
    }
  } else {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // Checking all the bytes here is what lets the parser convert quoted texts later without
    // testing for failure.
    const size_t bad = FirstBadUtf8(bytes);
    if (bad == std::string_view::npos) {
      text.assign(bytes);
    } else {
      // Code page 1252 is tried only after UTF-8 has failed, so a REGEDIT4 file that happens to be
      // valid UTF-8 is read as UTF-8.
      if (bytes.substr(0, kVersion4.size()) == kVersion4) {
        text = Cp1252ToUtf8(bytes);
      } else {
        result.errorLine = LineOf(bytes, bad);
        result.error = "the text is not valid UTF-8";
        return result;
      }
    }
  }
  Parser(result).Run(text);
  // A failed read hands back no half-filled document; error and errorLine remain.
  if (!result.error.empty()) result.document = {};
  return result;
}

std::string SerializeRegistryFile(const RegistryDocument& document) {
  std::string out = std::string(kVersion5) + "\r\n\r\n";
  for (const auto& comment : document.leadingComments) out += comment + "\r\n";
  // The blank line sets the leading comments apart from the first section; the reader skips blank
  // lines, so none of them is kept in the document.
  if (!document.leadingComments.empty()) out += "\r\n";
  for (const auto& key : document.keys) {
    out += "[" + key.path + "]\r\n";
    for (const auto& entry : key.entries) {
      if (entry.isComment) {
        out += entry.comment + "\r\n";
      } else {
        AppendValue(out, entry.value);
      }
    }
    out += "\r\n";
  }
  return out;
}

std::vector<std::uint8_t> Cp1252ToUtf16Le(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(2 * text.size());
  for (const char c : text) {
    const char16_t unit = Cp1252Unit(static_cast<unsigned char>(c));
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return out;
}

std::string Utf16LeToCp1252(const std::vector<std::uint8_t>& data) {
  // Masking off the lowest bit ignores an odd last byte, so UnitAt has two bytes to read at each
  // step.
  std::string_view in(reinterpret_cast<const char*>(data.data()), data.size() & ~size_t{1});
  std::string out;
  out.reserve(in.size() / 2);
  for (size_t i = 0; i < in.size(); i += 2) {
    const std::uint32_t unit = UnitAt(in, i);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 4 <= in.size()) {
      const std::uint32_t next = UnitAt(in, i + 2);
      // Skips the second half of a valid pair; the first half has no 1252 byte and gives the '?'.
      // A surrogate without its partner gets a '?' of its own.
      if (next >= 0xDC00 && next < 0xE000) i += 2;  // one character, one '?'
    }
    const int byte = Cp1252FromUnit(unit);
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

bool Utf8ToUtf16Le(std::string_view text, std::vector<std::uint8_t>& out) {
  std::string converted;
  converted.reserve(2 * text.size());
  bool ok = true;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t length = Utf8SequenceAt(text, i, cp);
    // A length of 0 is taken as a broken sequence. What was converted before it still goes to out,
    // so callers that care must look at the result.
    if (length == 0) {
      ok = false;
      break;
    }
    AppendUtf16Le(cp, converted);
    i += length;
  }
  out.assign(converted.begin(), converted.end());
  return ok;
}

bool Utf16LeToUtf8(std::string_view data, std::string& out) {
  // Cleared before data is read, so data must not be a view into out. On failure out keeps the
  // characters converted so far, which ParseRegistryFile uses to find the line.
  out.clear();
  out.reserve(data.size());
  const size_t even = data.size() & ~size_t{1};
  for (size_t i = 0; i < even; i += 2) {
    std::uint32_t cp = UnitAt(data, i);
    // A low surrogate may only come second in a pair, where the code below consumes it; met here
    // it stands alone and is an error.
    if (cp >= 0xDC00 && cp < 0xE000) return false;
    if (cp >= 0xD800 && cp < 0xDC00) {
      if (i + 4 > even) return false;
      const std::uint32_t next = UnitAt(data, i + 2);
      if (next < 0xDC00 || next >= 0xE000) return false;
      // Joins the two ten-bit halves: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200, which is
      // U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
      i += 2;
    }
    AppendUtf8(out, static_cast<char32_t>(cp));
  }
  return even == data.size();  // a last odd byte is a cut-off unit
}

std::string Cp1252ToUtf8(std::string_view text) {
  const auto units = Cp1252ToUtf16Le(text);
  std::string out;
  // The result needs no check: the units come in whole pairs of bytes and code page 1252 has no
  // surrogates, so the conversion has nothing to fail on.
  Utf16LeToUtf8(std::string_view(reinterpret_cast<const char*>(units.data()), units.size()), out);
  return out;
}

}  // namespace platform

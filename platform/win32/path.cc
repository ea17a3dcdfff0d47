// The Windows side of platform/path.h: UTF-16 paths, '\' and '/' as separators, drive
// letters, shares and the long form, names without regard to letter case.

#include "platform/path.h"

#include <algorithm>

#include "platform/utf8.h"

namespace platform {
namespace {

bool IsDrive(const std::string& name) {
  return name.size() == 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  // The conversion to UTF-16 would throw at a malformed byte.
  std::string repaired;
  if (!IsUtf8(utf8)) {
    AppendRepairedUtf8(utf8, repaired);
    utf8 = repaired;
  }
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::filesystem::path NormalPath(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  const bool prefixed = text.size() >= 4 && IsSeparator(text[0]) && IsSeparator(text[1]) &&
                        (text[2] == L'?' || text[2] == L'.') && IsSeparator(text[3]);
  if (!prefixed) return path.lexically_normal();
  // "\\?\" or "\\.\" as it is; what follows it in normal form.
  std::wstring prefix = text.substr(0, 4);
  std::replace(prefix.begin(), prefix.end(), L'/', L'\\');
  return std::filesystem::path(prefix + std::filesystem::path(text.substr(4)).lexically_normal().native());
}

std::size_t RootOfSplitPath(const std::vector<std::string>& parts, std::string& root) {
  root.clear();
  // (A drive letter or a share names a place of its own, as the environment reads it.)
  if (parts.size() > 1 && IsDrive(parts[0])) {
    root = parts[0] + "\\";
    return 1;
  }
  if (parts.size() < 4 || !parts[0].empty() || !parts[1].empty() || parts[2].empty() || parts[3].empty()) {
    return 0;
  }
  if (parts[2] == "?" && parts.size() > 4) {
    std::string kind = parts[3];
    for (char& c : kind) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (kind == "UNC") {
      if (parts.size() < 7 || parts[4].empty() || parts[5].empty()) return 0;
      root = "\\\\?\\UNC\\" + parts[4] + "\\" + parts[5] + "\\";
      return 6;
    }
    root = "\\\\?\\" + parts[3] + "\\";  // a drive or a volume
    return 4;
  }
  root = "\\\\" + parts[2] + "\\" + parts[3] + "\\";
  return 4;
}

bool FileNamesIgnoreCase() { return true; }

std::string_view PathSeparators() { return "\\/:"; }

std::string WithForwardSlashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace platform

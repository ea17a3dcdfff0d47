// The POSIX side of platform/path.h: paths are bytes, '/' is the only separator, and
// letter case counts.

#include "platform/path.h"

namespace platform {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::filesystem::path NormalPath(const std::filesystem::path& path) { return path.lexically_normal(); }

std::size_t RootOfSplitPath(const std::vector<std::string>& /*parts*/, std::string& root) {
  root.clear();
  return 0;
}

bool FileNamesIgnoreCase() { return false; }

std::string_view PathSeparators() { return "/"; }

std::string WithForwardSlashes(std::string text) { return text; }

}  // namespace platform

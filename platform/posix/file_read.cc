// The POSIX side of platform/file_read.h: std::filesystem for what is at the path, stdio
// for the bytes.

#include "platform/file_read.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace platform {

bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                   std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec && ec == std::errc::too_many_symbolic_link_levels) {
    error = path + ": a loop of symbolic links";
    return false;
  }
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    error = path + ": cannot read: " + ec.message();
    return false;
  }
  if (!fs::exists(st)) {
    error = path + ": file not found";
    return false;
  }
  if (!fs::is_regular_file(st)) {
    error = path + ": not a regular file";
    return false;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    error = path + ": cannot read: " + ec.message();
    return false;
  }
  if (size > maxBytes) {
    error = path + ": file too large (" + std::to_string(size) + " bytes; at most " +
            std::to_string(maxBytes) + ")";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  bytes.assign(static_cast<size_t>(size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const size_t n = std::fread(bytes.data() + got, 1, bytes.size() - got, f);
    if (n == 0) break;
    got += n;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  bytes.resize(got);  // the file may have shrunk since its size was taken
  return true;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool NamesADevice(const std::string& /*path*/) { return false; }

}  // namespace platform

// The POSIX side of platform/file_read.h: stat for what is at the path, then open without
// blocking, fstat again and read.

#include "platform/file_read.h"
#include "platform/posix/file_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

FileContent ReadFileContent(const std::string& path, std::size_t maxBytes, std::string& bytes) {
  using Status = FileContent::Status;
  FileContent content;
  bytes.clear();
  auto fail = [&](Status status, int error) {
    content.status = status;
    content.reason = std::strerror(error);
    bytes.clear();
    return content;
  };
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return fail(Status::kMissing, error);
    return fail(error == ELOOP ? Status::kLinkLoop : Status::kCannotExamine, error);
  }
  if (!S_ISREG(info.st_mode)) {
    content.status = Status::kNotAFile;
    content.what = posix::KindOf(info.st_mode);
    return content;
  }
  content.size = static_cast<std::uint64_t>(info.st_size);
  if (content.size > maxBytes) {
    content.status = Status::kTooLarge;
    return content;
  }
  // Without blocking, so that what became a named pipe meanwhile is refused, not waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(Status::kCannotOpen, errno);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(Status::kCannotRead, error);
  }
  if (!S_ISREG(opened.st_mode)) {
    ::close(fd);
    content.status = Status::kNotAFile;
    content.what = posix::KindOf(opened.st_mode);
    return content;
  }
  bytes.assign(static_cast<size_t>(content.size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return fail(Status::kCannotRead, error);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);  // the file may have shrunk since its size was taken
  return content;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool NamesADevice(const std::string& /*path*/) { return false; }

}  // namespace platform

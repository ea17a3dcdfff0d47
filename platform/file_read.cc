/*
 * Words the outcome of ReadFileContent as true or as one message that starts with the path as the
 * caller gave it.
 */
#include "platform/file_read.h"

namespace platform {

bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                   std::string& error) {
  using Status = FileContent::Status;
  // `bytes` is emptied even when the read then fails, so a caller cannot count on its old content
  // after false.
  const FileContent content = ReadFileContent(path, maxBytes, bytes);
  switch (content.status) {
    case Status::kRead: return true;
    case Status::kMissing:
    case Status::kInvalidName: error = path + ": file not found"; break;
    case Status::kDeviceName: error = path + ": the name of a device, not a file"; break;
    case Status::kTooLong: error = path + ": the path is too long for the system"; break;
    case Status::kLinkLoop: error = path + ": a loop of symbolic links"; break;
    case Status::kNotAFile: error = path + ": not a regular file"; break;
    // Both sizes are named: a file of 5 bytes with a limit of 4 gives "(5 bytes; at most 4)".
    case Status::kTooLarge:
      error = path + ": file too large (" + std::to_string(content.size) + " bytes; at most " +
              std::to_string(maxBytes) + ")";
      break;
    case Status::kCannotExamine:
    case Status::kCannotRead: error = path + ": cannot read: " + content.reason; break;
    case Status::kCannotOpen: error = path + ": cannot open: " + content.reason; break;
  }
  return false;
}

}  // namespace platform

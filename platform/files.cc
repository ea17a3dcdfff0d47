/*
 * Forwards to the piecewise overload, handing over all the bytes as one piece.
 */
#include "platform/files.h"

namespace platform {

std::string ReplaceFile(const std::string& path, std::string_view bytes) {
  return ReplaceFile(path, [bytes](const AppendToFile& append) {
    append(bytes);
    return std::string();
  });
}

}  // namespace platform

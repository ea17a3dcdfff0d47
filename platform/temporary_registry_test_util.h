#pragma once
// For tests: points PLIXO_REGISTRY at a file in a fresh temporary folder of its own for as
// long as the object lives, so no test reads or writes the user's registry.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/portable_test_util.h"

namespace platform {

class TemporaryRegistry {
 public:
  explicit TemporaryRegistry(const std::string& tag)
      : folder_(std::filesystem::temp_directory_path() /
                ("plixo-" + tag + "-" + std::to_string(portable::ProcessId()))),
        file_(folder_ / "registry.reg") {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    portable::SetEnv("PLIXO_REGISTRY", Utf8FromPath(file_));
  }
  ~TemporaryRegistry() {
    portable::UnsetEnv("PLIXO_REGISTRY");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  TemporaryRegistry(const TemporaryRegistry&) = delete;
  TemporaryRegistry& operator=(const TemporaryRegistry&) = delete;

  /// The registry file (not there until something writes it).
  const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
};

}  // namespace platform

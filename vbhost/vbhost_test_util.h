#pragma once
// Helpers of the environment's tests: a scratch folder with a copy of the sample
// project, and file reading.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vbhost::testing {

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

/// A folder of its own for the running test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = std::filesystem::temp_directory_path() / ("vbhost_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& Path() const { return path_; }

  /// A copy of examples/Sample; returns the .vbp's path.
  std::filesystem::path CopySample() const {
    const std::filesystem::path sample = std::filesystem::path(PLIXO_SOURCE_DIR) / "examples" / "Sample";
    std::filesystem::copy(sample, path_ / "Sample", std::filesystem::copy_options::recursive);
    return path_ / "Sample" / "Sample.vbp";
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vbhost::testing

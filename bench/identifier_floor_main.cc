// The floor of a cross-reference run: read every file of a folder and split its bytes into
// identifiers with their line and column, on N threads, nothing else. A real run cannot be
// faster than this; bench/whole_run_vs_anchors.sh times plixo-xref beside it.
//
//   identifier-floor [--threads N] FOLDER
//
// Prints the number of files, identifiers and a checksum of their places, so that no step
// can be left out by the optimiser.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Tally {
  std::uint64_t identifiers = 0;
  std::uint64_t checksum = 0;
};

bool IsStart(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsPart(unsigned char c) { return IsStart(c) || (c >= '0' && c <= '9') || c == '_'; }

void Split(const std::string& text, Tally& tally) {
  std::uint32_t line = 1;
  std::size_t lineStart = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      lineStart = ++i;
    } else if (IsStart(c)) {
      const std::size_t start = i;
      while (i < n && IsPart(static_cast<unsigned char>(text[i]))) ++i;
      ++tally.identifiers;
      tally.checksum += line * 131u + (start - lineStart + 1) + (i - start);
    } else {
      ++i;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const char* folder = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else {
      folder = argv[i];
    }
  }
  if (folder == nullptr) {
    std::fprintf(stderr, "usage: identifier-floor [--threads N] FOLDER\n");
    return 2;
  }
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (ec) {
    std::fprintf(stderr, "identifier-floor: %s: %s\n", folder, ec.message().c_str());
    return 1;
  }
  std::atomic<std::size_t> next{0};
  std::vector<Tally> tallies(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::string text;
      for (std::size_t k; (k = next.fetch_add(1)) < files.size();) {
        std::ifstream in(files[k], std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        Split(text, tallies[t]);
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  Tally total;
  for (const Tally& tally : tallies) {
    total.identifiers += tally.identifiers;
    total.checksum += tally.checksum;
  }
  std::printf("%zu files, %llu identifiers, checksum %llu\n", files.size(),
              static_cast<unsigned long long>(total.identifiers),
              static_cast<unsigned long long>(total.checksum));
  return 0;
}

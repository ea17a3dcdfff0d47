// Writes one of the benchmarks' generated projects into a folder, for timing whole
// programs on it:   write-generated-project LINES FOLDER   (FOLDER/P.vbp and its files).

#include <cstdio>
#include <cstdlib>

#include "bench/generated_project.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: write-generated-project LINES FOLDER\n");
    return 2;
  }
  const long lines = bench::ProjectWriter(std::atoi(argv[1])).Write(argv[2]);
  std::printf("%s/P.vbp: %ld code lines\n", argv[2], lines);
  return 0;
}

// Registering and unregistering the add-in in registry files of realistic sizes: the whole
// file is read, changed and replaced once per registration, whatever its number of values.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "addin/registration.h"

namespace {

/// A registry file of about `bytes` bytes: keys of other programs with a few values each.
std::string OtherPrograms(size_t bytes) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
  for (int key = 0; text.size() < bytes; ++key) {
    text += "[HKEY_CURRENT_USER\\Software\\Vendor" + std::to_string(key % 97) + "\\Program" +
            std::to_string(key) + "\\Settings]\r\n";
    text += "\"Path\"=\"C:\\\\Program Files\\\\Vendor\\\\Program" + std::to_string(key) + "\\\\bin\"\r\n";
    text += "\"Window\"=hex:2c,00,00,00,00,00,00,00,01,00,00,00,ff,ff,ff,ff\r\n";
    text += "\"Count\"=dword:" + std::to_string(10000000 + key) + "\r\n\r\n";
  }
  return text;
}

void BM_RegisterAndUnregister(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("plixo-registry-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "registry.reg";
  std::ofstream(file, std::ios::binary) << OtherPrograms(static_cast<size_t>(state.range(0)) << 20);
  ::setenv("PLIXO_REGISTRY", file.c_str(), 1);
  for (auto _ : state) {
    if (plixo::RegisterServer("/opt/plixo/Wendlock.so") != 0) state.SkipWithError("registration failed");
    if (plixo::UnregisterServer() != 0) state.SkipWithError("unregistration failed");
  }
  state.SetLabel(std::to_string(std::filesystem::file_size(file) >> 10) + " kB registry");
  ::unsetenv("PLIXO_REGISTRY");
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RegisterAndUnregister)->Arg(1)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

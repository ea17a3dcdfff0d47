#pragma once
// Shared by the fuzz targets: the first input byte picks the code page, the rest is the file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "host/encoding.h"

namespace fuzz {

inline std::shared_ptr<const host::AnsiCodec> PickCodec(const std::uint8_t*& data, size_t& size) {
  static constexpr int kCodePages[] = {1252, 1251, 1253, 936, 932, 950};
  int codePage = 1252;
  if (size > 0) {
    codePage = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
    ++data;
    --size;
  }
  auto codec = host::AnsiCodec::Get(codePage);
  if (!codec) std::abort();
  return codec;
}

/// Stops the run with a message when a property of the readers does not hold.
inline void Check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

inline bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace fuzz

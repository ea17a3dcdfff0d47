/*
 * Converts identifiers to and from their braced text. Both directions copy through a local struct
 * with memcpy, so the code does not depend on the field names of the platform's GUID.
 */
#include "platform/com.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// The identifier's four parts by position: the system's GUID names them Data1..Data4.
struct Parts {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
static_assert(sizeof(Parts) == sizeof(GUID));

}  // namespace

std::string GuidToString(const GUID& guid) {
  Parts g;
  std::memcpy(&g, &guid, sizeof g);
  // The text takes 38 characters and a terminator, 39 bytes in all.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1,
                g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

bool GuidFromString(const std::string& text, GUID& guid) {
  // {8-4-4-4-12}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  // Indexes into the whole text, opening brace included: 1 + 8 = 9, then 9 + 5 = 14, 19 and 24.
  static constexpr int kDashes[] = {9, 14, 19, 24};
  std::string hex;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    bool dash = false;
    for (int d : kDashes) dash |= static_cast<int>(i) == d;
    if (dash) {
      if (text[i] != '-') return false;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    hex += text[i];
  }
  // hex holds exactly 32 checked digits by now, so stoul cannot throw.
  auto part = [&](size_t at, size_t digits) { return std::stoul(hex.substr(at, digits), nullptr, 16); };
  Parts g;
  g.data1 = static_cast<std::uint32_t>(part(0, 8));
  g.data2 = static_cast<std::uint16_t>(part(8, 4));
  g.data3 = static_cast<std::uint16_t>(part(12, 4));
  for (size_t i = 0; i < 8; ++i) g.data4[i] = static_cast<std::uint8_t>(part(16 + 2 * i, 2));
  // The caller's guid is written only here, so malformed text leaves it unchanged.
  std::memcpy(&guid, &g, sizeof g);
  return true;
}

}  // namespace platform

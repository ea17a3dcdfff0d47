#include "analysis/editor_font.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/registry.h"

namespace plixo {

EditorFont ReadEditorFont() {
  // The constants unqualified (on Windows they are the system's macros); the calls
  // qualified, as the system declares the same names.
  using namespace platform;
  EditorFont font;
  HKEY key = 0;
  if (platform::RegOpenKeyExA(HKEY_CURRENT_USER, kEditorFontKey, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return font;
  }

  std::int32_t size = 0;
  DWORD dataSize = sizeof size;
  std::uint8_t sizeBytes[sizeof size] = {};
  if (platform::RegQueryValueExA(key, "Fontheight", nullptr, nullptr, sizeBytes, &dataSize) ==
      ERROR_SUCCESS) {
    // The registry type is not checked: whatever bytes came back are the number
    // (little-endian, as the registry keeps a DWORD).
    const std::uint32_t bits = static_cast<std::uint32_t>(sizeBytes[0]) |
                               static_cast<std::uint32_t>(sizeBytes[1]) << 8 |
                               static_cast<std::uint32_t>(sizeBytes[2]) << 16 |
                               static_cast<std::uint32_t>(sizeBytes[3]) << 24;
    std::memcpy(&size, &bits, sizeof size);
    font.size = size;
  }

  std::uint8_t face[128] = {};
  dataSize = sizeof face;
  if (platform::RegQueryValueExA(key, "Fontface", nullptr, nullptr, face, &dataSize) == ERROR_SUCCESS &&
      dataSize > 0) {
    // The returned size counts the terminating zero; a value stored without one still
    // ends at the end of its data.
    const size_t length = strnlen(reinterpret_cast<const char*>(face), dataSize);
    font.face = platform::RegistryTextToUtf8(
        key, std::string_view(reinterpret_cast<const char*>(face), length));
  }

  platform::RegCloseKey(key);
  return font;
}

}  // namespace plixo

#include "analysis/editor_font.h"

#include <iconv.h>

#include <cstdint>
#include <cstring>

#include "platform/registry.h"

namespace plixo {

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Without iconv's table, ASCII is still ASCII.
    for (unsigned char c : bytes) {
      if (c < 0x80) out += static_cast<char>(c); else out += "\xEF\xBF\xBD";
    }
    return out;
  }
  // One byte at a time, so that an undefined byte costs one replacement character.
  for (char c : bytes) {
    char in[1] = {c};
    char buffer[8];
    char* inPtr = in;
    size_t inLeft = 1;
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      out += "\xEF\xBF\xBD";
    } else {
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
    }
  }
  iconv_close(cd);
  return out;
}

EditorFont ReadEditorFont() {
  using namespace platform;
  EditorFont font;
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kEditorFontKey, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return font;
  }

  std::int32_t size = 0;
  DWORD dataSize = sizeof size;
  std::uint8_t sizeBytes[sizeof size] = {};
  if (RegQueryValueExA(key, "Fontheight", nullptr, nullptr, sizeBytes, &dataSize) ==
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
  if (RegQueryValueExA(key, "Fontface", nullptr, nullptr, face, &dataSize) == ERROR_SUCCESS &&
      dataSize > 0) {
    // The returned size counts the terminating zero; a value stored without one still
    // ends at the end of its data.
    const size_t length = strnlen(reinterpret_cast<const char*>(face), dataSize);
    font.face = Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(face), length));
  }

  RegCloseKey(key);
  return font;
}

}  // namespace plixo

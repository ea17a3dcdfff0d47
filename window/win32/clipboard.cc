#include "window/win32/clipboard.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace plixo::win32 {

OpenedClipboard::OpenedClipboard(HWND owner) {
  for (int attempt = 0; attempt < 20 && !open_; ++attempt) {
    open_ = OpenClipboard(owner) != FALSE;
    if (!open_) ::Sleep(10);
  }
}

OpenedClipboard::~OpenedClipboard() {
  if (open_) CloseClipboard();
}

bool PutOnClipboard(UINT format, const void* bytes, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return false;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(target, bytes, size);
  GlobalUnlock(memory);
  if (SetClipboardData(format, memory) == nullptr) {
    GlobalFree(memory);
    return false;
  }
  return true;
}

namespace {

/// Global memory of `size` bytes filled by `fill` (given its address), put on the opened
/// clipboard as `format`.
template <typename Fill>
bool PutFilled(UINT format, std::size_t size, Fill fill) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return false;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return false;
  }
  const bool filled = fill(target);
  GlobalUnlock(memory);
  if (!filled || SetClipboardData(format, memory) == nullptr) {
    GlobalFree(memory);
    return false;
  }
  return true;
}

bool IsAscii(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool PutTextOnClipboard(std::string_view utf8) {
  if (utf8.size() >= 0x7FFFFFFF / sizeof(wchar_t)) return false;
  const int length = static_cast<int>(utf8.size());
  if (IsAscii(utf8)) {
    // The same characters in UTF-16 and in every ANSI code page of the system's.
    return PutFilled(CF_UNICODETEXT, (utf8.size() + 1) * sizeof(wchar_t),
                     [&](void* target) {
                       auto* out = static_cast<wchar_t*>(target);
                       for (std::size_t i = 0; i < utf8.size(); ++i) out[i] = static_cast<unsigned char>(utf8[i]);
                       out[utf8.size()] = L'\0';
                       return true;
                     }) &&
           PutFilled(CF_TEXT, utf8.size() + 1, [&](void* target) {
             std::memcpy(target, utf8.data(), utf8.size());
             static_cast<char*>(target)[utf8.size()] = '\0';
             return true;
           });
  }
  const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), wideLength);
  const int ansiLength = WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  return PutFilled(CF_UNICODETEXT, (wide.size() + 1) * sizeof(wchar_t),
                   [&](void* target) {
                     std::memcpy(target, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
                     return true;
                   }) &&
         PutFilled(CF_TEXT, static_cast<std::size_t>(ansiLength) + 1, [&](void* target) {
           auto* out = static_cast<char*>(target);
           WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, out, ansiLength, nullptr, nullptr);
           out[ansiLength] = '\0';
           return true;
         });
}

}  // namespace plixo::win32

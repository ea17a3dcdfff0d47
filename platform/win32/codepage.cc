/*
 * Turns the bytes of one character in a Windows code page into a Unicode code point. Open gives a
 * converter only for a positive code page number that the system accepts, else null. Convert
 * judges the bytes of each call alone and keeps nothing between calls.
 */
#include "platform/codepage.h"

#include "platform/win32/system.h"

namespace platform {
namespace {

class WindowsConverter final : public CodePageConverter {
 public:
  explicit WindowsConverter(UINT codePage) : codePage_(codePage) {}

  Result Convert(const unsigned char* bytes, std::size_t n, std::uint32_t& cp) override {
    // A lone lead byte is only the start of a character, so it is reported here, before the system
    // call would reject it.
    if (n == 1 && ::IsDBCSLeadByteEx(codePage_, bytes[0])) return Result::kIncomplete;
    wchar_t units[4];
    // MB_ERR_INVALID_CHARS: bytes the code page does not define fail instead of becoming
    // the code page's default character.
    const int count = ::MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS,
                                            reinterpret_cast<const char*>(bytes),
                                            static_cast<int>(n), units, 4);
    if (count == 1 && !(units[0] >= 0xD800 && units[0] <= 0xDFFF)) {
      cp = units[0];
      return Result::kOne;
    }
    if (count == 2 && units[0] >= 0xD800 && units[0] < 0xDC00 && units[1] >= 0xDC00 &&
        units[1] < 0xE000) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((static_cast<std::uint32_t>(units[0]) - 0xD800) << 10) + (units[1] - 0xDC00);
      return Result::kOne;
    }
    return Result::kInvalid;
  }

 private:
  UINT codePage_;
};

}  // namespace

std::unique_ptr<CodePageConverter> CodePageConverter::Open(int codePage) {
  if (codePage <= 0 || !::IsValidCodePage(static_cast<UINT>(codePage))) return nullptr;
  return std::make_unique<WindowsConverter>(static_cast<UINT>(codePage));
}

}  // namespace platform

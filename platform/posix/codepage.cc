/*
 * Decodes single characters of a Windows code page through iconv. Open tries the candidate names
 * in order and wraps the first descriptor iconv accepts, or returns null when it knows none. Each
 * conversion starts from a reset descriptor, so calls do not depend on earlier ones, but they
 * share its state and must not overlap.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace platform {
namespace {

/// iconv's names for a Windows code page number, best first.
std::vector<std::string> IconvNames(int codePage) {
  std::vector<std::string> names = {"CP" + std::to_string(codePage),
                                    "WINDOWS-" + std::to_string(codePage)};
  switch (codePage) {
    case 932: names.push_back("WINDOWS-31J"); names.push_back("SHIFT_JIS"); break;
    case 936: names.push_back("GBK"); break;
    case 949: names.push_back("UHC"); break;
    case 950: names.push_back("BIG5"); break;
    default: break;
  }
  return names;
}

// Owns the descriptor and closes it on destruction.
class IconvConverter final : public CodePageConverter {
 public:
  explicit IconvConverter(iconv_t cd) : cd_(cd) {}
  ~IconvConverter() override { iconv_close(cd_); }

  // Looks at no more than four bytes, which must hold exactly one character; cp is meaningful only
  // with kOne.
  Result Convert(const unsigned char* bytes, std::size_t n, std::uint32_t& cp) override {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char in[4];
    std::copy(bytes, bytes + std::min<std::size_t>(n, sizeof in), in);
    char out[32];
    char* inPtr = in;
    std::size_t inLeft = std::min<std::size_t>(n, sizeof in);
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    const std::size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
    if (rc == static_cast<std::size_t>(-1)) {
      // Saved before the reset below can change errno.
      const int err = errno;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      // EINVAL means the input stops inside a character, so more bytes may complete it.
      return err == EINVAL ? Result::kIncomplete : Result::kInvalid;
    }
    // Flushes a character that iconv may hold back while waiting for a combining successor.
    if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
      return Result::kInvalid;
    }
    // Two characters such as "AB" give 8 bytes and are refused, as is empty input with 0.
    if (inLeft != 0 || outPtr - out != 4) return Result::kInvalid;
    const auto* u = reinterpret_cast<const unsigned char*>(out);
    cp = u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<std::uint32_t>(u[3]) << 24);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Result::kInvalid;
    return Result::kOne;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::unique_ptr<CodePageConverter> CodePageConverter::Open(int codePage) {
  for (const std::string& name : IconvNames(codePage)) {
    // Naming the byte order keeps a byte order mark out of the output.
    const iconv_t cd = iconv_open("UTF-32LE", name.c_str());
    if (cd != reinterpret_cast<iconv_t>(-1)) return std::make_unique<IconvConverter>(cd);
  }
  return nullptr;
}

}  // namespace platform

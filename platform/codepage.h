#pragma once
// The system's converter from the bytes of one Windows code page to Unicode, asked one
// byte or byte pair at a time: what the code readers build their tables from. iconv on
// Linux, MultiByteToWideChar on Windows.
//
// A converter is not safe to use from two threads at once; open one per thread.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class CodePageConverter {
 public:
  enum class Result {
    kOne,         // the bytes make exactly one character
    kIncomplete,  // the bytes begin a longer character (a lead byte)
    kInvalid,     // the code page does not define them
  };

  /// The converter of a Windows code page number; nullptr when the system lacks it.
  static std::unique_ptr<CodePageConverter> Open(int codePage);
  virtual ~CodePageConverter() = default;

  /// Converts one or two bytes on their own; sets codePoint when the result is kOne.
  virtual Result Convert(const unsigned char* bytes, std::size_t count,
                         std::uint32_t& codePoint) = 0;
};

}  // namespace platform

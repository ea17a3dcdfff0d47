// Decodes arbitrary bytes and encodes arbitrary text in the code pages the readers use.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const auto codec = fuzz::PickCodec(data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string utf8 = codec->Decode(bytes);
  fuzz::Check(fuzz::ValidUtf8(utf8), "decoding gives UTF-8");
  bool lossless = false;
  const std::string back = codec->Encode(utf8, &lossless);
  // Only undefined bytes (decoded as U+FFFD) can fail to come back.
  if (utf8.find("\xEF\xBF\xBD") == std::string::npos) {
    fuzz::Check(lossless, "defined characters encode");
    fuzz::Check(codec->Decode(back) == utf8, "encoding keeps the characters");
  }
  // The bytes taken as UTF-8, valid or not, encode without harm.
  const std::string encoded = codec->Encode(bytes, &lossless);
  if (fuzz::ValidUtf8(bytes) && lossless) {
    fuzz::Check(codec->Decode(encoded) == bytes, "encodable text comes back");
  }
  return 0;
}

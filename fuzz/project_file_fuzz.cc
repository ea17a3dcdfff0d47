// Parses arbitrary bytes as a project and as a group file.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "host/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const auto codec = fuzz::PickCodec(data, size);
  // Has to follow PickCodec, which takes data and size by reference and moves them past the byte
  // it used; a view built earlier would still include that byte.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  host::VbpFile vbp;
  if (host::ParseVbp(bytes, "fuzz.vbp", *codec, vbp, error)) {
    fuzz::Check(fuzz::ValidUtf8(vbp.name), "the project name is UTF-8");
    int line = 0;
    for (const host::VbpEntry& e : vbp.entries) {
      fuzz::Check(e.line > line, "entries in the file's order");
      line = e.line;
      fuzz::Check(!e.rawPath.empty() && fuzz::ValidUtf8(e.path) && fuzz::ValidUtf8(e.name),
                  "entries have a path, in UTF-8");
    }
  } else {
    // With position 0, rfind only tests whether the message starts with this text.
    fuzz::Check(error.rfind("fuzz.vbp: line ", 0) == 0, "an error names the file and line");
  }
  (void)host::LooksLikeVbg(bytes);
  host::VbgFile vbg;
  if (host::ParseVbg(bytes, "fuzz.vbg", *codec, vbg, error)) {
    for (const host::VbgEntry& e : vbg.projects) {
      fuzz::Check(!e.rawPath.empty() && fuzz::ValidUtf8(e.path), "projects have a path");
    }
  }
  return 0;
}

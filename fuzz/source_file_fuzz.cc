// Splits arbitrary bytes as a component file and checks what the splitter promises.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "host/source_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const auto codec = fuzz::PickCodec(data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto file = host::SourceFile::Parse(bytes, "fuzz.frm", codec, error);
  // Refusing the input is a valid outcome as long as the error says where; the checks further down
  // need a parsed file, so the run ends here.
  if (!file) {
    fuzz::Check(error.rfind("fuzz.frm: line ", 0) == 0, "an error names the file and line");
    return 0;
  }
  // Compared with the raw bytes before any decoding, so bytes that are undefined in the code page
  // must survive the split too.
  fuzz::Check(file->Serialize() == bytes, "Serialize rebuilds the input");
  const host::CodeText text = file->DecodeCode();
  fuzz::Check(text.LineCount() == file->CodeLineCount(), "one decoded line per code line");
  // Lines count from 1, so the last one is LineCount itself and an empty text skips the loop.
  for (int line = 1; line <= text.LineCount(); ++line) {
    const std::string_view l = text.Line(line);
    fuzz::Check(fuzz::ValidUtf8(l), "code lines are UTF-8");
    fuzz::Check(l.find_first_of("\r\n") == std::string_view::npos, "no line end inside a line");
  }
  fuzz::Check(fuzz::ValidUtf8(file->VbName()), "VB_Name is UTF-8");
  if (file->IsMdiForm()) fuzz::Check(file->HeaderLineCount() > 0, "an MDI form has a header");
  return 0;
}

#pragma once
// The text of a project file (.vbp) and a group file (.vbg), parsed from bytes without
// touching the disk. Paths stay as the file writes them (backslashes, maybe "..\");
// the reader resolves them.

#include <string>
#include <string_view>
#include <vector>

#include "host/encoding.h"

namespace host {

/// One component entry of a .vbp (Form=, Module=, Class=, UserControl=, PropertyPage=,
/// UserDocument=, Designer=, ResFile32=, RelatedDoc=).
struct VbpEntry {
  int line = 0;          ///< 1-based line in the .vbp
  std::string key;       ///< as written, e.g. "Module"
  int type = 0;          ///< vbide::ComponentType; a Form= entry gives kVBForm
  std::string name;      ///< Module= and Class=: the name before ';' (UTF-8); else ""
  std::string path;      ///< the file as written, unquoted, decoded to UTF-8
  std::string rawPath;   ///< the same in the file's own bytes
};

struct VbpFile {
  std::string name;  ///< Name=, unquoted, UTF-8; "" when there is none
  std::string type;  ///< Type= (Exe, OleDll, Control, ...); "" when there is none
  std::vector<VbpEntry> entries;  ///< in the file's order
  std::string condComp;  ///< CondComp=, unquoted, UTF-8: the conditional-compilation constants
  /// Reference=*\A... lines (references to other projects): the path after *\A, in key
  /// "Reference"; type 0.
  std::vector<VbpEntry> projectReferences;
  /// Reference=*\G... and Object= lines (type libraries and controls of outside libraries):
  /// their values as written, UTF-8.
  std::vector<std::string> typeLibraries;
};

/// Parses a .vbp's bytes: keys in any order, other keys ignored, and everything from the
/// first [Section] line on ignored. After a UTF-8 byte-order mark the text is UTF-8, not
/// the code page's (so too for a .vbg). False with "<fileName>: line N: <what>" for a file that
/// is no text (see SplitLines).
bool ParseVbp(std::string_view bytes, const std::string& fileName, const AnsiCodec& codec,
              VbpFile& out, std::string& error);

/// One project of a .vbg: a Project= or StartupProject= line.
struct VbgEntry {
  int line = 0;
  bool startup = false;
  std::string path;     ///< UTF-8
  std::string rawPath;  ///< the file's own bytes
};

struct VbgFile {
  std::vector<VbgEntry> projects;  ///< in the file's order
};

/// True when the bytes begin with a group file's "VBGROUP" line.
bool LooksLikeVbg(std::string_view bytes);

bool ParseVbg(std::string_view bytes, const std::string& fileName, const AnsiCodec& codec,
              VbgFile& out, std::string& error);

}  // namespace host

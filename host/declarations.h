#pragma once
// What a module's code declares: its members and its procedures, read once from the
// code lines.
//
// The reader follows the language's lexical rules: line continuations (" _" at a line's
// end, also at the end of a comment, which then goes on on the next line), string
// literals, date literals (#12:00:00 AM#), comments with ' and Rem, statements joined
// with ":" (but not ":=" of named arguments), line labels and line numbers, names in
// brackets and type-declaration suffixes. Conditional compilation is not evaluated:
// every branch of #If ... #Else ... #End If is read, and a name declared in several
// branches is one member.
//
// Names leave the reader without brackets and without a type suffix: "[Not]" is "Not",
// "[Office XP]" is "Office XP", "Command$" is "Command", as the code window lists them.

#include <string>
#include <vector>

#include "host/code_text.h"

namespace host {

struct MemberDecl {
  std::string name;
  int type = 0;   // vbide::MemberType
  int scope = 0;  // vbide::MemberScope
  bool isStatic = false;
  int line = 0;   // line of the name in its first declaration
};

/// One Sub, Function or Property accessor (a Declare statement is none).
struct ProcedureDecl {
  std::string name;
  int kind = 0;        // vbide::ProcKind
  int headerLine = 0;  // first line of the header statement
  int endLine = 0;     // line of its End statement; 0 when the module ends first
};

struct ModuleOutline {
  /// One per name (compared without regard to letter case), in declaration order. A
  /// property has the scope of its first accessor and is static when any accessor is.
  std::vector<MemberDecl> members;
  /// In the order of their headers. A header repeated with the same name and kind
  /// before the End (the branches of an #If) is one procedure; a header of another
  /// procedure before the End ends the open one on the line above it.
  std::vector<ProcedureDecl> procedures;
  /// The last line holding code (not blank, not only a comment) above the first
  /// procedure; 0 when there is none or when the module has no procedure.
  int declarationsEnd = 0;
};

ModuleOutline ReadOutline(const CodeText& text);

}  // namespace host

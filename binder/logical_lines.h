#pragma once
// A module's code read as the language reads it: tokens, grouped into statements.
//
// Physical lines joined by line continuations (" _" at a line's end, also at the end of a
// comment, which then goes on on the next line) make a logical line; ":" (but not ":=")
// separates statements within it. Comments (' and Rem) are dropped, string literals with
// doubled quotes and date literals (#1/2/2003#) are single tokens, names in brackets lose
// their brackets, and a type character ($ % & ! # @) is taken off a name and kept beside
// it. A line number or a label (a name and ":" at a line's start) is a statement of its own.
//
// Conditional compilation: #Const and #If/#ElseIf/#Else/#End If are evaluated with the
// project's constants (CondComp=) and the module's own #Const lines; every statement in a
// branch that the constants do not select is still read and marked inactive.
//
// Tokens view the CodeText they were read from: it must outlive them, unchanged.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/code_text.h"

namespace binder {

#define BINDER_KEYWORDS(X)                                                                      \
  X(AddressOf) X(Alias) X(And) X(Any) X(As) X(Base) X(Boolean) X(ByRef) X(Byte) X(ByVal) X(Call) \
  X(Case) X(Compare) X(Const) X(Currency) X(Date) X(Declare) X(DefBool) X(DefByte) X(DefCur)    \
  X(DefDate) X(DefDbl) X(DefDec) X(DefInt) X(DefLng) X(DefObj) X(DefSng) X(DefStr) X(DefVar)    \
  X(Dim) X(Do) X(Double) X(Each) X(Else) X(ElseIf) X(Empty) X(End) X(EndIf) X(Enum) X(Eqv)      \
  X(Erase) X(Event) X(Exit) X(Explicit) X(False) X(For) X(Friend) X(Function) X(Get) X(Global)  \
  X(GoSub) X(GoTo) X(If) X(Imp) X(Implements) X(In) X(Integer) X(Is) X(Let) X(Lib) X(Like)     \
  X(Long) X(Loop) X(LSet) X(Me) X(Mod) X(New) X(Next) X(Not) X(Nothing) X(Null) X(Object) X(On) \
  X(Open) X(Option) X(Optional) X(Or) X(ParamArray) X(Preserve) X(Print) X(Private) X(Property) \
  X(PtrSafe) X(Public) X(Put) X(RaiseEvent) X(ReDim) X(Rem) X(Resume) X(Return) X(RSet) X(Select) \
  X(Set) X(Single) X(Static) X(Step) X(Stop) X(String) X(Sub) X(Then) X(To) X(True) X(Type)     \
  X(TypeOf) X(Until) X(Variant) X(Wend) X(While) X(With) X(WithEvents) X(Xor) X(Line) X(Input)  \
  X(Close) X(Write) X(Seek) X(Lock) X(Unlock) X(Width) X(Error) X(Name) X(Module) X(Text)       \
  X(Binary) X(Output) X(Append) X(Random) X(Access) X(Read) X(Shared) X(Len) X(Database)

enum class Kw : std::uint8_t {
  kNone,
#define BINDER_KW_ENUM(name) k##name,
  BINDER_KEYWORDS(BINDER_KW_ENUM)
#undef BINDER_KW_ENUM
};

/// The keyword that `name` spells (any letter case), kNone for another name.
Kw KeywordOf(std::string_view name);

enum class TokKind : std::uint8_t { kName, kNumber, kString, kDate, kPunct };

struct Token {
  /// A name without brackets and type character; an operator's characters; a literal
  /// as written.
  std::string_view text;
  std::int32_t line = 0;    ///< code line, from 1
  std::int32_t column = 0;  ///< character column of `text`'s first character, from 1
  std::int32_t length = 0;  ///< characters of `text`
  TokKind kind = TokKind::kName;
  char typeChar = 0;        ///< a name's or number's type character, 0 when none
  bool bracketed = false;   ///< a name written in brackets (never a keyword)
  /// No blank before it (and not the first token of a line): "a.b" vs "a .b".
  bool joined = false;
  Kw keyword = Kw::kNone;   ///< for an unbracketed name

  bool Is(char c) const { return kind == TokKind::kPunct && text.size() == 1 && text[0] == c; }
  bool Is(std::string_view op) const { return kind == TokKind::kPunct && text == op; }
  bool Is(Kw kw) const { return kind == TokKind::kName && keyword == kw; }
};

struct Statement {
  std::uint32_t first = 0;  ///< index of its first token
  std::uint32_t end = 0;    ///< one past its last token
  std::int32_t line = 0;    ///< code line of its first token
  /// The last code line and the column after its last character (for extents).
  std::int32_t endLine = 0;
  std::int32_t endColumn = 0;
  bool inactive = false;    ///< in a branch of #If that is not selected
  bool label = false;       ///< a line label or line number: its one token is the label
  bool Empty() const { return first == end; }
  std::uint32_t Size() const { return end - first; }
};

/// Conditional-compilation constants by folded name.
using CondConstants = std::map<std::string, long long>;

/// Parses a .vbp's CondComp= value ("DEBUG = 1 : TRACE = -1"). Malformed parts are skipped.
CondConstants ParseCondComp(std::string_view value);

struct LogicalModule {
  std::vector<Token> tokens;
  std::vector<Statement> statements;
  /// Whether an active line reads "Option Explicit".
  bool optionExplicit = false;
};

/// Reads `text` into tokens and statements, evaluating conditional compilation with
/// `projectConstants` (Win32 is true and Win16 false unless given). Never fails: text
/// that is no valid code is read as tokens all the same.
void ReadLogicalLines(const host::CodeText& text, const CondConstants& projectConstants,
                      LogicalModule& out);

}  // namespace binder

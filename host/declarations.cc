#include "host/declarations.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "host/text_chars.h"
#include "vbide/vbide.h"

namespace host {

namespace {

enum class TokKind : std::uint8_t { Ident, Number, String, Date, Punct };

struct Token {
  /// Field by field, so that a token is built in place without a wide copy of a view
  /// that was just stored in halves (which stalls the reader).
  Token(TokKind k, bool b, int l, std::string_view t)
      : data(t.data()), size(static_cast<std::uint32_t>(t.size())), line(l), kind(k), bracketed(b) {}
  /// An identifier without brackets and type suffix.
  std::string_view Text() const { return {data, size}; }

  const char* data;
  std::uint32_t size;
  int line;
  TokKind kind;
  bool bracketed;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(char c) { return IsAsciiDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool IsTypeSuffix(char c) {
  return c == '$' || c == '%' || c == '&' || c == '!' || c == '#' || c == '@';
}

/// Keyword test: ASCII letters without regard to case; `lower` is written in lower case.
bool SameWord(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lower[i]) return false;
  }
  return true;
}

/// " _" (or a lone "_") as the last thing on the line, trailing blanks aside.
bool EndsWithContinuation(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsSpace(s[e - 1])) --e;
  if (e == 0 || s[e - 1] != '_') return false;
  return e == 1 || IsSpace(s[e - 2]);
}

bool OnlySpaceFrom(std::string_view s, size_t pos) {
  for (; pos < s.size(); ++pos) {
    if (!IsSpace(s[pos])) return false;
  }
  return true;
}

/// The character at pos without moving past it; `next` receives the position after it.
char32_t PeekChar(std::string_view s, size_t pos, size_t& next) {
  next = pos;
  return DecodeUtf8(s, next);
}

bool IsIdentContinue(char32_t c) { return IsWordChar(c) || c == '_'; }

/// End of a date literal such as #1/1/2000 12:00:00 AM# starting at pos, or 0. The code
/// window writes dates in this form; a file number (#1, Print #1: Close #1) never has it.
size_t DateLiteralEnd(std::string_view s, size_t pos) {
  bool digit = false;
  size_t j = pos + 1;
  for (; j < s.size() && s[j] != '#'; ++j) {
    const char c = s[j];
    if (IsAsciiDigit(c)) {
      digit = true;
    } else if (c == '/' || c == ':' || c == '.' || c == '-' || c == ' ') {
    } else if ((c | 0x20) == 'a' || (c | 0x20) == 'p' || (c | 0x20) == 'm') {
    } else {
      return 0;
    }
  }
  if (j >= s.size() || !digit) return 0;
  return j + 1;
}

enum class Block { None, Procedure, Type, Enum };

class OutlineReader {
 public:
  explicit OutlineReader(const CodeText& text) : text_(text) {}

  ModuleOutline Read() {
    Lex();
    return std::move(out_);
  }

 private:
  // ---- lexing ----

  void Lex() {
    bool continuing = false;     // the statement goes on on the next line
    bool commentGoesOn = false;  // the next line is still comment
    bool directiveGoesOn = false;
    const int n = text_.LineCount();
    for (int line = 1; line <= n; ++line) {
      const std::string_view s = text_.Line(line);
      if (commentGoesOn) {
        commentGoesOn = EndsWithContinuation(s);
        continue;
      }
      if (directiveGoesOn) {
        MarkCode(line);
        directiveGoesOn = EndsWithContinuation(s);
        continue;
      }
      if (!continuing) {
        EndStatement();
        lineStart_ = true;
      }
      continuing = false;
      line_ = line;
      size_t pos = 0;
      size_t lastClose = 0;  // the line's last "]", looked up once when needed
      bool lastCloseKnown = false;
      while (pos < s.size() && IsSpace(s[pos])) ++pos;
      if (lineStart_ && pos + 1 < s.size() && s[pos] == '#' &&
          ((s[pos + 1] | 0x20) >= 'a' && (s[pos + 1] | 0x20) <= 'z')) {
        // #If, #ElseIf, #Else, #End If, #Const: every branch is read, nothing declared.
        MarkCode(line);
        directiveGoesOn = EndsWithContinuation(s);
        continue;
      }
      while (pos < s.size()) {
        const char c = s[pos];
        if (IsSpace(c)) {
          ++pos;
        } else if (c == '\'') {
          commentGoesOn = EndsWithContinuation(s);
          break;
        } else if (c == '"') {
          size_t j = pos + 1;
          while (j < s.size()) {
            if (s[j] != '"') {
              ++j;
            } else if (j + 1 < s.size() && s[j + 1] == '"') {
              j += 2;
            } else {
              break;
            }
          }
          const size_t end = j < s.size() ? j + 1 : s.size();
          Emit(TokKind::String, s.substr(pos, end - pos));
          pos = end;
        } else if (c == '[') {
          if (!lastCloseKnown) {
            lastClose = s.rfind(']');
            lastCloseKnown = true;
          }
          size_t close = std::string_view::npos;
          if (lastClose != std::string_view::npos && lastClose > pos) close = s.find(']', pos + 1);
          if (close == std::string_view::npos) {
            Emit(TokKind::Punct, s.substr(pos, 1));
            ++pos;
          } else {
            const std::string_view name = s.substr(pos + 1, close - pos - 1);
            pos = SkipSuffix(s, close + 1);
            Emit(TokKind::Ident, name, true);
          }
        } else if (c == '_') {
          if ((pos == 0 || IsSpace(s[pos - 1])) && OnlySpaceFrom(s, pos + 1)) {
            MarkCode(line);
            continuing = true;
            break;
          }
          Emit(TokKind::Punct, s.substr(pos, 1));
          ++pos;
        } else if (c == ':') {
          if (pos + 1 < s.size() && s[pos + 1] == '=') {
            Emit(TokKind::Punct, s.substr(pos, 2));
            pos += 2;
          } else {
            MarkCode(line);
            EndStatement();
            lineStart_ = false;
            ++pos;
          }
        } else if (c == '#') {
          const size_t end = DateLiteralEnd(s, pos);
          if (end != 0) {
            Emit(TokKind::Date, s.substr(pos, end - pos));
            pos = end;
          } else {
            Emit(TokKind::Punct, s.substr(pos, 1));
            ++pos;
          }
        } else if (IsAsciiDigit(c) || (c == '.' && pos + 1 < s.size() && IsAsciiDigit(s[pos + 1])) ||
                   (c == '&' && pos + 2 < s.size() &&
                    ((s[pos + 1] | 0x20) == 'h' || (s[pos + 1] | 0x20) == 'o') &&
                    IsAsciiAlnum(s[pos + 2]))) {
          size_t j = pos + (c == '&' ? 2 : 1);
          while (j < s.size() && (IsAsciiAlnum(s[j]) || s[j] == '.')) ++j;
          if (j < s.size() && IsTypeSuffix(s[j]) && s[j] != '$') ++j;
          if (lineStart_ && stmt_.empty() && IsAsciiDigit(c)) {
            MarkCode(line);  // a line number: a label, the statement follows
            lineStart_ = false;
          } else {
            Emit(TokKind::Number, s.substr(pos, j - pos));
          }
          pos = j;
        } else {
          size_t next = pos + 1;
          const bool ascii = static_cast<unsigned char>(c) < 0x80;
          if (ascii ? !((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : !IsLetter(PeekChar(s, pos, next))) {
            Emit(TokKind::Punct, s.substr(pos, next - pos));
            pos = next;
            continue;
          }
          size_t end = next;
          while (end < s.size()) {
            const char d = s[end];
            if (static_cast<unsigned char>(d) < 0x80) {
              if (!IsAsciiAlnum(d) && d != '_') break;
              ++end;
              continue;
            }
            size_t after = 0;
            if (!IsIdentContinue(PeekChar(s, end, after))) break;
            end = after;
          }
          const std::string_view name = s.substr(pos, end - pos);
          if (stmt_.empty() && SameWord(name, "rem")) {
            commentGoesOn = EndsWithContinuation(s);  // Rem runs to the line's end, ":" too
            break;
          }
          pos = SkipSuffix(s, end);
          Emit(TokKind::Ident, name);
        }
      }
    }
    EndStatement();
  }

  /// Past a type-declaration suffix at pos, unless it is an operator such as rs!Field.
  static size_t SkipSuffix(std::string_view s, size_t pos) {
    if (pos >= s.size() || !IsTypeSuffix(s[pos])) return pos;
    if (pos + 1 < s.size()) {
      size_t after = 0;
      const char32_t c = PeekChar(s, pos + 1, after);
      if (IsIdentContinue(c) || c == '[') return pos;
    }
    return pos + 1;
  }

  void MarkCode(int line) {
    if (line != lastCodeLine_) {
      prevCodeLine_ = lastCodeLine_;
      lastCodeLine_ = line;
    }
  }

  void Emit(TokKind kind, std::string_view text, bool bracketed = false) {
    if (stmt_.empty()) codeBeforeStatement_ = lastCodeLine_ < line_ ? lastCodeLine_ : prevCodeLine_;
    MarkCode(line_);
    // Inside a procedure or a Type or Enum block only the statement's start matters (an
    // End, or the header of a procedure); at module level a list of names may be long.
    if (block_ == Block::None || stmt_.size() < kBlockStatementTokens) {
      stmt_.emplace_back(kind, bracketed, line_, text);
    }
    lineStart_ = false;
  }

  /// Enough for the longest procedure header's start: "Private Static Property Get Name".
  static constexpr size_t kBlockStatementTokens = 8;

  void EndStatement() {
    if (!stmt_.empty()) Statement();
    stmt_.clear();
  }

  // ---- statements ----

  bool Kw(size_t i, std::string_view lower) const {
    return i < stmt_.size() && stmt_[i].kind == TokKind::Ident && !stmt_[i].bracketed &&
           SameWord(stmt_[i].Text(), lower);
  }
  bool IsIdent(size_t i) const { return i < stmt_.size() && stmt_[i].kind == TokKind::Ident; }
  bool IsPunct(size_t i, std::string_view p) const {
    return stmt_[i].kind == TokKind::Punct && stmt_[i].Text() == p;
  }

  bool IsStatementKeyword(size_t i) const {
    for (std::string_view k : {"sub", "function", "property", "declare", "event", "const", "type",
                               "enum", "implements", "option"}) {
      if (Kw(i, k)) return true;
    }
    return false;
  }

  enum class What { None, Procedure, Declare, Event, Const, Variables, TypeBlock, EnumBlock };

  struct Decl {
    What what = What::None;
    int scope = 0;  // 0: no scope word
    bool isStatic = false;
    size_t at = 0;  // the name, or the first element of a list
    int kind = vbide::kProcProc;
  };

  Decl Classify() const {
    Decl d;
    size_t i = 0;
    bool dim = false;
    for (;; ++i) {
      if (Kw(i, "public") || Kw(i, "global")) {
        d.scope = vbide::kScopePublic;
      } else if (Kw(i, "private")) {
        d.scope = vbide::kScopePrivate;
      } else if (Kw(i, "friend")) {
        d.scope = vbide::kScopeFriend;
      } else if (Kw(i, "static")) {
        d.isStatic = true;
      } else if (Kw(i, "dim")) {
        dim = true;
      } else {
        break;
      }
    }
    if ((Kw(i, "sub") || Kw(i, "function")) && IsIdent(i + 1)) {
      d.what = What::Procedure;
      d.at = i + 1;
    } else if (Kw(i, "property") && IsIdent(i + 2) &&
               (Kw(i + 1, "get") || Kw(i + 1, "let") || Kw(i + 1, "set"))) {
      d.what = What::Procedure;
      d.at = i + 2;
      d.kind = Kw(i + 1, "get") ? vbide::kProcGet : Kw(i + 1, "let") ? vbide::kProcLet : vbide::kProcSet;
    } else if (d.isStatic || dim) {
      // Static goes only with a procedure; Dim only with variables.
      if (dim && !d.isStatic && IsIdent(i) && !IsStatementKeyword(i)) {
        d.what = What::Variables;
        d.at = i;
      }
    } else if (Kw(i, "declare")) {
      size_t j = i + 1;
      if (Kw(j, "ptrsafe")) ++j;
      if ((Kw(j, "sub") || Kw(j, "function")) && IsIdent(j + 1)) {
        d.what = What::Declare;
        d.at = j + 1;
      }
    } else if (Kw(i, "event") && IsIdent(i + 1)) {
      d.what = What::Event;
      d.at = i + 1;
    } else if (Kw(i, "const")) {
      d.what = What::Const;
      d.at = i + 1;
    } else if (Kw(i, "type") && IsIdent(i + 1)) {
      d.what = What::TypeBlock;
    } else if (Kw(i, "enum") && IsIdent(i + 1)) {
      d.what = What::EnumBlock;
    } else if (d.scope != 0 && IsIdent(i) && !IsStatementKeyword(i)) {
      d.what = What::Variables;
      d.at = i;
    }
    return d;
  }

  /// The shape of a line of a Type or Enum block: one name, then nothing, "(", "As" or "=".
  bool IsField() const {
    if (!IsIdent(0)) return false;
    return stmt_.size() == 1 || Kw(1, "as") || IsPunct(1, "(") || IsPunct(1, "=");
  }

  bool IsEndOf(std::string_view a, std::string_view b, std::string_view c = {}) const {
    return Kw(0, "end") && (Kw(1, a) || Kw(1, b) || (!c.empty() && Kw(1, c)));
  }

  void Statement() {
    if (block_ == Block::Procedure) {
      if (IsEndOf("sub", "function", "property")) {
        out_.procedures.back().endLine = stmt_[0].line;
        block_ = Block::None;
        return;
      }
      const Decl d = Classify();
      if (d.what == What::Procedure) Header(d);
      return;
    }
    if (block_ == Block::Type || block_ == Block::Enum) {
      if (IsEndOf("type", "enum")) {
        block_ = Block::None;
        return;
      }
      // A field ("x As Long", "a(1 To 9) As Byte", "Red = 1", "Green") declares nothing
      // and starts nothing, also when its name is spelt like a keyword ("sUB As Long").
      if (IsField()) return;
      if (Classify().what != What::Procedure) return;
      block_ = Block::None;  // a block that never ended; go on at module level
    }
    const Decl d = Classify();
    switch (d.what) {
      case What::None:
        break;
      case What::Procedure:
        Header(d);
        break;
      case What::Declare:
        AddMember(stmt_[d.at], vbide::kMemberMethod, d.scope ? d.scope : vbide::kScopePublic, false);
        break;
      case What::Event:
        AddMember(stmt_[d.at], vbide::kMemberEvent, d.scope ? d.scope : vbide::kScopePublic, false);
        break;
      case What::Const:
        List(d.at, vbide::kMemberConst, d.scope ? d.scope : vbide::kScopePrivate);
        break;
      case What::Variables:
        List(d.at, vbide::kMemberVariable, d.scope ? d.scope : vbide::kScopePrivate);
        break;
      case What::TypeBlock:
        block_ = Block::Type;
        break;
      case What::EnumBlock:
        block_ = Block::Enum;
        break;
    }
  }

  void Header(const Decl& d) {
    const Token& name = stmt_[d.at];
    AddMember(name, d.kind == vbide::kProcProc ? vbide::kMemberMethod : vbide::kMemberProperty,
              d.scope ? d.scope : vbide::kScopePublic, d.isStatic);
    const int line = stmt_[0].line;
    if (block_ == Block::Procedure) {
      ProcedureDecl& open = out_.procedures.back();
      if (open.kind == d.kind && FoldText(open.name) == FoldText(name.Text())) return;
      open.endLine = std::max(open.headerLine, line - 1);
    }
    if (out_.procedures.empty()) out_.declarationsEnd = codeBeforeStatement_;
    out_.procedures.push_back(ProcedureDecl{std::string(name.Text()), d.kind, line, 0});
    block_ = Block::Procedure;
  }

  /// Names of "a As Long, WithEvents b As X, c(1 To 9) As String" or "A = 1, B As Long = 2".
  void List(size_t i, int type, int scope) {
    int depth = 0;
    bool expectName = true;
    for (; i < stmt_.size(); ++i) {
      if (expectName) {
        if (type == vbide::kMemberVariable && Kw(i, "withevents")) continue;
        expectName = false;
        if (IsIdent(i)) {
          AddMember(stmt_[i], type, scope, false);
          continue;
        }
      }
      if (IsPunct(i, "(")) {
        ++depth;
      } else if (IsPunct(i, ")")) {
        if (depth > 0) --depth;
      } else if (IsPunct(i, ",") && depth == 0) {
        expectName = true;
      }
    }
  }

  void AddMember(const Token& name, int type, int scope, bool isStatic) {
    auto [it, added] = byName_.try_emplace(FoldText(name.Text()), out_.members.size());
    if (!added) {
      MemberDecl& m = out_.members[it->second];
      if (m.type == vbide::kMemberProperty && type == vbide::kMemberProperty) {
        m.isStatic = m.isStatic || isStatic;
      }
      return;
    }
    out_.members.push_back(MemberDecl{std::string(name.Text()), type, scope, isStatic, name.line});
  }

  const CodeText& text_;
  ModuleOutline out_;
  std::vector<Token> stmt_;
  std::unordered_map<std::string, size_t> byName_;
  Block block_ = Block::None;
  int line_ = 0;
  bool lineStart_ = true;
  int lastCodeLine_ = 0;
  int prevCodeLine_ = 0;
  int codeBeforeStatement_ = 0;
};

}  // namespace

ModuleOutline ReadOutline(const CodeText& text) { return OutlineReader(text).Read(); }

}  // namespace host

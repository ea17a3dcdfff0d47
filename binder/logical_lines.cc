// The logical-line reader: tokens and statements of a module, conditional compilation
// evaluated.

#include "binder/logical_lines.h"

#include <array>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "host/text_chars.h"

namespace binder {
namespace {

// Turns a module's text into a flat token list and a list of statements that index into it. Reader
// takes one logical line at a time: it joins continued physical lines, cuts tokens, and closes a
// statement at each separating colon, label and line end. Only then does Directive look at the
// line; a conditional-compilation line updates the branch stack or the constants and is removed
// again. Statements in branches not selected are kept but flagged inactive. ConditionEvaluator
// works out the conditions from the tokens, with constants that ParseCondComp can supply from a
// project setting.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Maps folded spelling to enum value by position: the first name in BINDER_KEYWORDS gets 1, the
// second 2, and so on. Kw must therefore number its keywords in that same order starting from 1,
// or lookups return the wrong keyword.
struct KeywordTable {
  std::unordered_map<std::string, Kw> byName;
  KeywordTable() {
    const char* names[] = {
#define BINDER_KW_NAME(name) #name,
        BINDER_KEYWORDS(BINDER_KW_NAME)
#undef BINDER_KW_NAME
    };
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
      std::string key;
      for (const char* p = names[i]; *p != 0; ++p) key += Lower(*p);
      byName.emplace(key, static_cast<Kw>(i + 1));
    }
  }
};

bool AsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool AsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }
bool IsTypeChar(char c) { return c == '$' || c == '%' || c == '&' || c == '!' || c == '#' || c == '@'; }

/// Whether the character at `pos` starts a name (a letter).
bool NameStart(std::string_view s, size_t pos) {
  const char c = s[pos];
  if (AsciiLetter(c)) return true;
  if (static_cast<unsigned char>(c) < 0x80) return false;
  // Decoding moves the index it is given, so it works on a copy and `pos` stays at the character
  // under test.
  size_t p = pos;
  return host::IsLetter(host::DecodeUtf8(s, p));
}

/// Past a name's characters (letters, digits, underscore) from `pos`.
size_t NameEnd(std::string_view s, size_t pos) {
  while (pos < s.size()) {
    const char c = s[pos];
    if (AsciiLetter(c) || AsciiDigit(c) || c == '_') {
      ++pos;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) break;
    size_t p = pos;
    const char32_t u = host::DecodeUtf8(s, p);
    if (!host::IsWordChar(u)) break;
    pos = p;
  }
  return pos;
}

// Counts characters rather than bytes by skipping UTF-8 continuation bytes, those of the form
// 10xxxxxx. For "é" (C3 A9) the first byte counts and the second does not, giving 1. Token columns
// and lengths are in this unit, while `pos` in the reader is a byte offset.
std::int32_t Chars(std::string_view s) {
  std::int32_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

/// Whether text[pos] is a continuation: "_" after a blank (or at the line's start) with
/// only blanks after it.
bool IsContinuation(std::string_view s, size_t pos) {
  if (s[pos] != '_') return false;
  if (pos > 0 && !Blank(s[pos - 1])) return false;
  for (size_t i = pos + 1; i < s.size(); ++i) {
    if (!Blank(s[i])) return false;
  }
  return true;
}

/// Whether a comment that takes the rest of `s` from `pos` ends with " _".
bool CommentContinues(std::string_view s, size_t pos) {
  size_t end = s.size();
  while (end > pos && Blank(s[end - 1])) --end;
  // The underscore needs a blank before it unless it is the first character looked at. That
  // exception matters for the follow-up lines of a comment, which are checked from position 0 and
  // may consist of "_" alone.
  return end > pos && s[end - 1] == '_' && (end - 1 == pos || Blank(s[end - 2]));
}

/// Whether a '#' at `pos` opens a date literal; sets `close` to its closing '#'.
bool DateLiteralAt(std::string_view s, size_t pos, size_t& close) {
  const size_t next = s.find('#', pos + 1);
  if (next == std::string_view::npos || next == pos + 1) return false;
  const std::string_view inner = s.substr(pos + 1, next - pos - 1);
  if (inner.find('"') != std::string_view::npos) return false;
  bool separator = false, digit = false, word = false;
  int letters = 0;
  for (const char c : inner) {
    if (c == '/' || c == ':' || c == '-') separator = true;
    if (AsciiDigit(c)) digit = true;
    letters = AsciiLetter(c) ? letters + 1 : 0;
    if (letters >= 3) word = true;
    if (!(AsciiLetter(c) || AsciiDigit(c) || Blank(c) || c == '/' || c == ':' || c == '-' || c == ',' ||
          c == '.')) {
      return false;
    }
  }
  // A '#' pair alone is not enough, since file numbers use the same sign. In `Print #1, x, #2` the
  // text between the signs has a digit but no separator and no run of three letters, so it is
  // refused. `#1/2/2000#` passes by its separator, `#5 March 2000#` by digit and word.
  if (!(separator || (digit && word))) return false;
  close = next;
  return true;
}

/// The #If machinery: a stack of branches.
struct CondFrame {
  // Whether the code around the whole #If is active. It is stored when the frame is pushed, so
  // later branches need not look further down the stack.
  bool outerActive;
  bool taken;   // a branch of this #If was selected
  bool active;  // the current branch is selected
};

// A recursive-descent parser over the tokens from `first` up to `end`. Each level calls the next
// tighter one, from Imp down to Primary, then loops over its own operators, which makes them
// left-associative. Truth is -1 or 0, so the bitwise operators also serve as logical ones. It
// holds references to the tokens and constants, so neither may change during Evaluate. Tokens left
// over after a complete expression are ignored.
class ConditionEvaluator {
 public:
  ConditionEvaluator(const std::vector<Token>& tokens, size_t first, size_t end,
                     const CondConstants& constants)
      : t_(tokens), pos_(first), end_(end), constants_(constants) {}
  long long Evaluate() {
    const long long v = Imp();
    return v;
  }

 private:
  static std::string Fold(std::string_view s) { return host::FoldText(s); }
  // Consumes the operator word if it is next, and otherwise leaves the position alone. `w` must be
  // lower case, as it is compared with folded text. A bracketed name is never an operator.
  bool Word(const char* w) {
    if (pos_ < end_ && t_[pos_].kind == TokKind::kName && !t_[pos_].bracketed &&
        Fold(t_[pos_].text) == w) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Op(std::string_view op) {
    if (pos_ < end_ && t_[pos_].Is(op)) {
      ++pos_;
      return true;
    }
    return false;
  }
  static long long B(bool b) { return b ? -1 : 0; }
  long long Imp() {
    long long l = Eqv();
    while (Word("imp")) { const long long r = Eqv(); l = (~l) | r; }
    return l;
  }
  long long Eqv() {
    long long l = Xor();
    while (Word("eqv")) { const long long r = Xor(); l = ~(l ^ r); }
    return l;
  }
  long long Xor() {
    long long l = Or();
    while (Word("xor")) l ^= Or();
    return l;
  }
  long long Or() {
    long long l = And();
    while (Word("or")) l |= And();
    return l;
  }
  long long And() {
    long long l = Not();
    while (Word("and")) l &= Not();
    return l;
  }
  long long Not() {
    int count = 0;
    while (Word("not")) ++count;
    const long long v = Compare();
    // Repeated Not is counted in a loop instead of by recursion, so a long run cannot deepen the
    // stack. Pairs cancel out, and an odd count inverts the bits: Not -1 is 0, but Not 1 is -2,
    // which still counts as true.
    return count % 2 == 1 ? ~v : v;
  }
  long long Compare() {
    long long l = Add();
    for (;;) {
      // Comparisons chain from the left on the -1/0 result: `1 = 1 = 1` first gives -1, then
      // compares -1 with 1 and ends as 0.
      if (Op("=")) { l = B(l == Add()); continue; }
      if (Op("<>")) { l = B(l != Add()); continue; }
      if (Op("<=")) { l = B(l <= Add()); continue; }
      if (Op(">=")) { l = B(l >= Add()); continue; }
      if (Op("<")) { l = B(l < Add()); continue; }
      if (Op(">")) { l = B(l > Add()); continue; }
      return l;
    }
  }
  long long Add() {
    long long l = Mul();
    for (;;) {
      if (Op("+")) { l += Mul(); continue; }
      if (Op("-")) { l -= Mul(); continue; }
      return l;
    }
  }
  long long Mul() {
    long long l = Unary();
    for (;;) {
      if (Op("*")) { l *= Unary(); continue; }
      // A zero divisor gives 0, because an integer division by zero would be undefined behavior
      // here. The divisor is read first in either case, so its tokens are consumed.
      if (Op("/") || Op("\\")) { const long long r = Unary(); l = r == 0 ? 0 : l / r; continue; }
      if (Word("mod")) { const long long r = Unary(); l = r == 0 ? 0 : l % r; continue; }
      return l;
    }
  }
  long long Unary() {
    bool negative = false;
    for (;;) {
      if (Op("-")) { negative = !negative; continue; }
      if (Op("+")) continue;
      break;
    }
    const long long v = Primary();
    return negative ? -v : v;
  }
  long long Primary() {
    // A missing operand reads as 0, so an #If with no expression is false.
    if (pos_ >= end_) return 0;
    const Token& tok = t_[pos_++];
    if (tok.Is('(')) {
      // Each parenthesis passes through all the precedence levels again, so the limit bounds stack
      // use. Moving to the end makes the waiting levels find no further operator and return.
      if (++nesting_ > 200) {  // deeper than any real condition: the rest reads as 0
        pos_ = end_;
        return 0;
      }
      const long long v = Imp();
      --nesting_;
      // The result is not checked, so a missing closing parenthesis is tolerated.
      Op(")");
      return v;
    }
    if (tok.kind == TokKind::kNumber) return Number(tok.text);
    // The token text includes its quotes, hence the comparison with 2.
    if (tok.kind == TokKind::kString) return tok.text.size() > 2 ? 1 : 0;
    if (tok.kind == TokKind::kName) {
      const std::string key = Fold(tok.text);
      if (key == "true") return -1;
      if (key == "false") return 0;
      const auto it = constants_.find(key);
      return it == constants_.end() ? 0 : it->second;  // an undefined constant is Empty
    }
    return 0;
  }
  // Reads the leading digits and stops at the first other character, so "12.5" gives 12.
  // Hexadecimal "&HFF" is built as 15, then 15 * 16 + 15 = 255.
  static long long Number(std::string_view s) {
    long long v = 0;
    if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h')) {
      for (size_t i = 2; i < s.size(); ++i) {
        const char c = Lower(s[i]);
        if (AsciiDigit(c)) v = v * 16 + (c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + (c - 'a' + 10);
        else break;
      }
      return v;
    }
    for (const char c : s) {
      if (!AsciiDigit(c)) break;
      v = v * 10 + (c - '0');
    }
    return v;
  }

  const std::vector<Token>& t_;
  size_t pos_;
  size_t end_;
  const CondConstants& constants_;
  int nesting_ = 0;
};

class Reader {
 public:
  Reader(const host::CodeText& text, const CondConstants& projectConstants, LogicalModule& out)
      : text_(text), out_(out), constants_(projectConstants) {
    // emplace leaves an existing entry alone, so a project that defines these names itself keeps
    // its own values.
    constants_.emplace("win32", -1);
    constants_.emplace("win16", 0);
  }

  void Run() {
    out_.tokens.clear();
    out_.statements.clear();
    out_.optionExplicit = false;
    const int lines = text_.LineCount();
    int line = 1;
    while (line <= lines) line = LogicalLine(line);
  }

 private:
  // The top frame is enough: a branch can only become active when the code around its #If was
  // active.
  bool Active() const { return conds_.empty() || conds_.back().active; }

  void Push(Token tok) { out_.tokens.push_back(tok); }

  /// Ends the statement that started at `stmtFirst_` (if it has tokens).
  void EndStatement(bool label = false) {
    const auto end = static_cast<std::uint32_t>(out_.tokens.size());
    // Nothing was read since the last statement, as between two colons in a row or on a blank
    // line, so no empty statement is stored. This also ensures that a stored statement has a first
    // and a last token.
    if (end == stmtFirst_) return;
    Statement st;
    st.first = stmtFirst_;
    st.end = end;
    st.line = out_.tokens[stmtFirst_].line;
    const Token& last = out_.tokens[end - 1];
    st.endLine = last.line;
    // The column just past the statement. A token's length leaves out its type character and
    // brackets, so they are added here. For `[ab]$` starting at column 5, the token has column 6
    // and length 2, and the end is 6 + 2 + 1 + 1 = 10.
    st.endColumn = last.column + last.length + (last.typeChar != 0) + (last.bracketed ? 1 : 0);
    // Taken before Directive sees the current line, so a directive affects only the lines after
    // it.
    st.inactive = !Active();
    st.label = label;
    out_.statements.push_back(st);
    stmtFirst_ = end;
  }

  /// Reads the logical line that starts at physical line `line`; returns the line after it.
  int LogicalLine(int line) {
    const size_t lineFirst = out_.tokens.size();
    stmtFirst_ = static_cast<std::uint32_t>(lineFirst);
    bool atLineStart = true;       // no token yet on this logical line
    bool atStatementStart = true;  // no token yet in this statement
    const int lines = text_.LineCount();
    for (;;) {
      const std::string_view s = text_.Line(line);
      size_t pos = 0;
      std::int32_t col = 1;
      bool continued = false;
      bool blankBefore = true;
      // Moves byte offset and character column together. Changing `pos` alone is fine only when
      // the rest of the physical line is dropped.
      auto advance = [&](size_t to) {
        col += Chars(s.substr(pos, to - pos));
        pos = to;
      };
      while (pos < s.size()) {
        const char c = s[pos];
        if (Blank(c)) {
          advance(pos + 1);
          blankBefore = true;
          continue;
        }
        Token tok;
        tok.line = line;
        tok.column = col;
        tok.joined = !blankBefore;
        blankBefore = false;
        if (c == '\'') {
          // May move `line` on to the last line of a continued comment. `continued` stays false,
          // so the logical line ends there and the increment after the loop steps past the
          // comment.
          SkipComment(s, pos, line);
          pos = s.size();
          break;
        }
        if (IsContinuation(s, pos)) {
          continued = true;
          pos = s.size();
          break;
        }
        if (c == '"') {
          size_t p = pos + 1;
          for (;;) {
            const size_t q = s.find('"', p);
            if (q == std::string_view::npos) { p = s.size(); break; }
            // A doubled quote is part of the string, so `"a""b"` is one token. Without a closing
            // quote the string runs to the end of the physical line.
            if (q + 1 < s.size() && s[q + 1] == '"') { p = q + 2; continue; }
            p = q + 1;
            break;
          }
          tok.kind = TokKind::kString;
          tok.text = s.substr(pos, p - pos);
          tok.length = Chars(tok.text);
          advance(p);
          Push(tok);
          atLineStart = atStatementStart = false;
          continue;
        }
        if (c == '[') {
          const size_t close = s.find(']', pos + 1);
          const size_t stop = close == std::string_view::npos ? s.size() : close;
          tok.kind = TokKind::kName;
          tok.bracketed = true;
          tok.text = s.substr(pos + 1, stop - pos - 1);
          tok.column = col + 1;
          tok.length = Chars(tok.text);
          size_t p = close == std::string_view::npos ? s.size() : close + 1;
          // A '!' followed by a name or a bracket is member access, as in `[a]!b`, and stays a
          // separate token; elsewhere it is a type character.
          if (p < s.size() && IsTypeChar(s[p]) && !(s[p] == '!' && p + 1 < s.size() &&
                                                    (NameStart(s, p + 1) || s[p + 1] == '['))) {
            tok.typeChar = s[p];
            ++p;
          }
          advance(p);
          Push(tok);
          atLineStart = atStatementStart = false;
          continue;
        }
        if (NameStart(s, pos)) {
          const size_t e = NameEnd(s, pos);
          tok.kind = TokKind::kName;
          tok.text = s.substr(pos, e - pos);
          tok.length = Chars(tok.text);
          tok.keyword = KeywordOf(tok.text);
          // As with brackets, '!' before a name is left as an operator. An '&' before H or O is
          // left too, so `x&HFF` splits into the name x and the number &HFF.
          size_t p = e;
          if (p < s.size() && IsTypeChar(s[p]) &&
              !(s[p] == '!' && p + 1 < s.size() && (NameStart(s, p + 1) || s[p + 1] == '[')) &&
              !(s[p] == '&' && p + 1 < s.size() && (s[p + 1] == 'H' || s[p + 1] == 'h' || s[p + 1] == 'O' || s[p + 1] == 'o'))) {
            tok.typeChar = s[p];
            ++p;
          }
          // Rem opens a comment only where a statement can start. The check comes before Push, so
          // the word itself leaves no token.
          if (atStatementStart && tok.keyword == Kw::kRem) {
            SkipComment(s, pos, line);
            pos = s.size();
            break;
          }
          advance(p);
          // A label: a name and ":" at the line's start.
          if (atLineStart && !tok.typeChar && p < s.size() && s[p] == ':' &&
              !(p + 1 < s.size() && s[p + 1] == '=') && tok.keyword == Kw::kNone) {
            // Keywords are excluded, so `Else:` is not a label, and neither is the name before
            // `:=`. The label forms a statement of its own, and clearing atLineStart means that in
            // `a: b: c` only `a` is one.
            Push(tok);
            EndStatement(true);
            advance(p + 1);
            atLineStart = false;
            atStatementStart = true;
            continue;
          }
          Push(tok);
          atLineStart = atStatementStart = false;
          continue;
        }
        if (AsciiDigit(c) || (c == '.' && pos + 1 < s.size() && AsciiDigit(s[pos + 1])) ||
            (c == '&' && pos + 1 < s.size() &&
             (s[pos + 1] == 'H' || s[pos + 1] == 'h' || s[pos + 1] == 'O' || s[pos + 1] == 'o'))) {
          size_t p = pos;
          if (c == '&') {
            p += 2;
            while (p < s.size() && (AsciiDigit(s[p]) || (Lower(s[p]) >= 'a' && Lower(s[p]) <= 'f'))) ++p;
          } else {
            while (p < s.size() && AsciiDigit(s[p])) ++p;
            if (p < s.size() && s[p] == '.') {
              ++p;
              while (p < s.size() && AsciiDigit(s[p])) ++p;
            }
            // The exponent letter belongs to the number only when a digit or sign follows;
            // otherwise it is left for the next token.
            if (p < s.size() && (s[p] == 'E' || s[p] == 'e' || s[p] == 'D' || s[p] == 'd') &&
                p + 1 < s.size() && (AsciiDigit(s[p + 1]) || s[p + 1] == '+' || s[p + 1] == '-')) {
              p += 2;
              while (p < s.size() && AsciiDigit(s[p])) ++p;
            }
          }
          tok.kind = TokKind::kNumber;
          tok.text = s.substr(pos, p - pos);
          tok.length = Chars(tok.text);
          // A sign directly followed by a name is an operator: `1&x` becomes the number 1, '&' and
          // the name x.
          if (p < s.size() && (IsTypeChar(s[p]) || s[p] == '^') && !(p + 1 < s.size() && NameStart(s, p + 1))) {
            tok.typeChar = s[p];
            ++p;
          }
          advance(p);
          // A line number: a number first on a physical line that starts the logical one.
          if (atLineStart && line == firstLineOf(lineFirst, line) && c != '&') {
            // In `10 x = 1` the 10 becomes a label statement and `x = 1` the next one. A colon
            // after the number is optional and is swallowed here.
            Push(tok);
            EndStatement(true);
            if (pos < s.size() && s[pos] == ':') advance(pos + 1);
            atLineStart = false;
            atStatementStart = true;
            continue;
          }
          Push(tok);
          atLineStart = atStatementStart = false;
          continue;
        }
        if (c == '#') {
          size_t close = 0;
          // The size test keeps the look back within the current statement. After a name, number
          // or ')' the sign is not tried as a date, so `As #1` keeps '#' as punctuation.
          const bool afterValue = out_.tokens.size() > stmtFirst_ &&
                                  (out_.tokens.back().kind == TokKind::kName ||
                                   out_.tokens.back().kind == TokKind::kNumber ||
                                   out_.tokens.back().Is(')'));
          // A '#' at the start of a statement must stay punctuation, because Directive recognizes
          // its lines by that token.
          if (!atStatementStart && !afterValue && DateLiteralAt(s, pos, close)) {
            tok.kind = TokKind::kDate;
            tok.text = s.substr(pos, close + 1 - pos);
            tok.length = Chars(tok.text);
            advance(close + 1);
            Push(tok);
            atLineStart = atStatementStart = false;
            continue;
          }
        }
        if (c == ':' && !(pos + 1 < s.size() && s[pos + 1] == '=')) {
          advance(pos + 1);
          EndStatement();
          atStatementStart = true;
          atLineStart = false;
          continue;
        }
        // Operators.
        size_t len = 1;
        if (pos + 1 < s.size()) {
          const char d = s[pos + 1];
          if ((c == '<' && (d == '=' || d == '>')) || (c == '>' && d == '=') || (c == ':' && d == '=')) len = 2;
        }
        // Takes a whole multi-byte character, so that it is never split across tokens. Its length
        // in characters is still 1.
        if (static_cast<unsigned char>(c) >= 0x80) {
          size_t p = pos;
          host::DecodeUtf8(s, p);
          len = p - pos;
        }
        tok.kind = TokKind::kPunct;
        tok.text = s.substr(pos, len);
        tok.length = 1;
        advance(pos + len);
        Push(tok);
        atLineStart = atStatementStart = false;
      }
      // A continuation on the module's last line has nothing to join, so the logical line ends
      // there too.
      if (!continued || line >= lines) {
        ++line;
        break;
      }
      ++line;
    }
    // The last statement must be closed before Directive runs, so that a directive's statements
    // are already in the list it trims.
    EndStatement();
    Directive(lineFirst);
    return line;
  }

  /// The physical line of the logical line's first token (the line itself when none).
  int firstLineOf(size_t lineFirst, int line) const {
    return lineFirst < out_.tokens.size() ? out_.tokens[lineFirst].line : line;
  }

  /// Skips a comment from s[pos]; a comment ending in " _" goes on on the next lines.
  void SkipComment(std::string_view s, size_t pos, int& line) {
    bool more = CommentContinues(s, pos);
    while (more && line < text_.LineCount()) {
      ++line;
      const std::string_view next = text_.Line(line);
      more = CommentContinues(next, 0);
    }
  }

  /// When the logical line from token `lineFirst` is a directive, evaluates it and takes
  /// its tokens and statements out again. Marks Option Explicit.
  void Directive(size_t lineFirst) {
    auto& t = out_.tokens;
    if (lineFirst >= t.size()) return;
    if (t[lineFirst].Is(Kw::kOption) && lineFirst + 1 < t.size() && t[lineFirst + 1].Is(Kw::kExplicit) &&
        Active()) {
      // Only noted, not removed: the statement stays in the output like any other.
      out_.optionExplicit = true;
    }
    if (!t[lineFirst].Is('#') || lineFirst + 1 >= t.size() || t[lineFirst + 1].kind != TokKind::kName) return;
    const Kw kw = t[lineFirst + 1].keyword;
    const size_t exprFirst = lineFirst + 2;
    const size_t end = t.size();
    auto condition = [&]() {
      size_t stop = end;
      // The closing Then is not part of the expression and is dropped before evaluation.
      if (stop > exprFirst && t[stop - 1].Is(Kw::kThen)) --stop;
      return ConditionEvaluator(t, exprFirst, stop, constants_).Evaluate() != 0;
    };
    bool directive = true;
    switch (kw) {
      case Kw::kIf: {
        const bool outer = Active();
        const bool value = outer && condition();
        // A frame is pushed even in inactive code, where the condition is not evaluated, so that
        // each #End If closes its own #If.
        conds_.push_back({outer, value, value});
        break;
      }
      case Kw::kElseIf:
        if (!conds_.empty()) {
          CondFrame& f = conds_.back();
          // Evaluated only while no earlier branch was selected. With `#If 0`, `#ElseIf 1`,
          // `#Else`, the first leaves taken false, the second sets active and taken, and the third
          // finds taken set and stays inactive.
          const bool value = f.outerActive && !f.taken && condition();
          f.active = value;
          f.taken = f.taken || value;
        }
        break;
      case Kw::kElse:
        if (!conds_.empty()) {
          CondFrame& f = conds_.back();
          f.active = f.outerActive && !f.taken;
          // Set whether or not this branch is active, so that an #ElseIf after the #Else can no
          // longer be selected.
          f.taken = true;
        }
        break;
      case Kw::kEnd:
      case Kw::kEndIf:
        // An end without an open #If is ignored.
        if (!conds_.empty()) conds_.pop_back();
        break;
      case Kw::kConst:
        if (Active() && exprFirst < end && t[exprFirst].kind == TokKind::kName) {
          size_t p = exprFirst + 1;
          if (p < end && t[p].Is('=')) ++p;
          // Uses the constants known so far: after `#Const A = 1`, `#Const B = A + 1` stores 2.
          // The name is folded as Primary folds it for lookup, and a later definition replaces an
          // earlier one or a project value.
          constants_[host::FoldText(t[exprFirst].text)] = ConditionEvaluator(t, p, end, constants_).Evaluate();
        }
        break;
      default:
        directive = false;
    }
    if (!directive) return;
    // Leaves stmtFirst_ past the end of the list; LogicalLine sets it afresh for the next line.
    t.resize(lineFirst);
    while (!out_.statements.empty() && out_.statements.back().first >= lineFirst) out_.statements.pop_back();
  }

  const host::CodeText& text_;
  LogicalModule& out_;
  // A copy, so that a module's #Const lines do not reach the caller's project constants.
  CondConstants constants_;
  std::vector<CondFrame> conds_;
  std::uint32_t stmtFirst_ = 0;
};

}  // namespace

Kw KeywordOf(std::string_view name) {
  static const KeywordTable table;
  // No keyword longer than the 16-byte buffer can be found, so adding one means raising this limit
  // and the buffer together.
  if (name.size() > 16 || name.empty()) return Kw::kNone;
  std::array<char, 16> buf{};
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) >= 0x80) return Kw::kNone;
    buf[i] = Lower(c);
  }
  const auto it = table.byName.find(std::string(buf.data(), name.size()));
  return it == table.byName.end() ? Kw::kNone : it->second;
}

// Reads a list such as "A = 1 : B = -1" into a=1 and b=-1, with folded names. A part without '=',
// a name or a decimal digit is dropped, and a repeated name keeps its last value.
CondConstants ParseCondComp(std::string_view value) {
  CondConstants out;
  size_t pos = 0;
  while (pos <= value.size()) {
    size_t colon = value.find(':', pos);
    if (colon == std::string_view::npos) colon = value.size();
    const std::string_view part = value.substr(pos, colon - pos);
    const size_t eq = part.find('=');
    if (eq != std::string_view::npos) {
      std::string_view name = part.substr(0, eq);
      std::string_view number = part.substr(eq + 1);
      while (!name.empty() && Blank(name.front())) name.remove_prefix(1);
      while (!name.empty() && Blank(name.back())) name.remove_suffix(1);
      while (!number.empty() && Blank(number.front())) number.remove_prefix(1);
      bool negative = false;
      if (!number.empty() && number.front() == '-') {
        negative = true;
        number.remove_prefix(1);
      }
      long long v = 0;
      bool digits = false;
      for (const char c : number) {
        if (!AsciiDigit(c)) break;
        v = v * 10 + (c - '0');
        digits = true;
      }
      if (!name.empty() && digits) out[host::FoldText(name)] = negative ? -v : v;
    }
    pos = colon + 1;
  }
  return out;
}

// Each call uses a new Reader, so open #If branches and module constants do not carry over to the
// next module. What `out` held before is cleared.
void ReadLogicalLines(const host::CodeText& text, const CondConstants& projectConstants,
                      LogicalModule& out) {
  Reader(text, projectConstants, out).Run();
}

}  // namespace binder

#include "listing/rtf_report.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>

#include "analysis/color_key.h"
#include "listing/listing.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/user_locale.h"
#include "platform/utf8.h"

namespace plixo {
namespace {

constexpr const char* kCrLf = "\r\n";

/// The code page 1252 byte of a code point, or 0 when 1252 has none.
unsigned char Cp1252Byte(std::uint32_t cp) {
  if (cp >= 0xA0 && cp <= 0xFF) return static_cast<unsigned char>(cp);
  // Slot i belongs to byte 0x80 + i, and 0 marks a byte without a character. U+20AC in slot 0
  // gives 0x80.
  static constexpr std::uint16_t kHigh[32] = {
      0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  for (int i = 0; i < 32; ++i) {
    // The test for 0 keeps code point 0 from matching an empty slot.
    if (kHigh[i] != 0 && kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
  }
  return 0;
}

void AppendHexByte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\'";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

/// One UTF-16 unit as \uN (N signed, as RTF wants) with a one-character fallback.
void AppendUnicodeUnit(std::string& out, std::uint32_t unit, std::uint32_t codePoint) {
  out += "\\u";
  // A unit of 0x8000 or more becomes negative: 0xD83D is 55357, written as 55357 - 65536 = -10179.
  out += std::to_string(unit >= 0x8000 ? static_cast<int>(unit) - 0x10000 : static_cast<int>(unit));
  const unsigned char fallback = Cp1252Byte(codePoint);
  if (fallback != 0) {
    AppendHexByte(out, fallback);
  } else {
    out += '?';
  }
}

/// Text as RTF: control characters escaped, CR LF (or a lone CR or LF) as \par, TAB as
/// \tab, everything beyond ASCII as \uN with a code page 1252 or '?' fallback.
void AppendEscaped(std::string& out, std::string_view text, bool inFontTable = false) {
  // The printable ASCII characters that stand for themselves (';' too, outside the font
  // table), appended a stretch at a time.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<size_t>(c)] = true;
    plain['\\'] = plain['{'] = plain['}'] = false;
    return plain;
  }();
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && kPlain[static_cast<unsigned char>(text[end])] && !(inFontTable && text[end] == ';')) {
      ++end;
    }
    if (end != i) {
      out.append(text.data() + i, end - i);
      i = end;
      continue;
    }
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::uint32_t cp = platform::DecodeUtf8(text, i);
      if (cp >= 0x10000) {
        const std::uint32_t v = cp - 0x10000;
        AppendUnicodeUnit(out, 0xD800 + (v >> 10), cp);
        AppendUnicodeUnit(out, 0xDC00 + (v & 0x3FF), cp);
      } else {
        AppendUnicodeUnit(out, cp, cp);
      }
      continue;
    }
    ++i;
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '{': out += "\\{"; break;
      case '}': out += "\\}"; break;
      case '\t': out += "\\tab "; break;
      case '\r':
        if (i < text.size() && text[i] == '\n') ++i;
        out += "\\par\r\n";
        break;
      case '\n': out += "\\par\r\n"; break;
      case ';':
        if (inFontTable) break;  // ends a font name
        out += c;
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          if (c != '\0') AppendHexByte(out, static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
}

/// The colour's number in the colour table (from 1); a colour not in it is added when
/// `add`, else answers 0.
int ColorNumber(std::vector<Color>& colors, Color color, bool add) {
  size_t k = 0;
  while (k < colors.size() && colors[k] != color) ++k;
  if (k == colors.size()) {
    if (!add) return 0;
    colors.push_back(color);
  }
  return static_cast<int>(k) + 1;
}

/// Everything before the first run: the font and colour tables, the paragraph's start.
void AppendHeader(std::string& out, const std::string& face, double points, const std::vector<Color>& colors) {
  out += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\r\n{\\fonttbl{\\f0\\fnil\\fcharset0 ";
  AppendEscaped(out, face, true);
  out += ";}}\r\n{\\colortbl ;";
  for (Color c : colors) {
    out += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) +
           "\\blue" + std::to_string((c >> 16) & 0xFF) + ";";
  }
  const int halfPoints = points > 0 ? static_cast<int>(points * 2 + 0.5) : 18;
  out += "}\r\n\\viewkind4\\pard\\plain\\f0\\fs" + std::to_string(halfPoints) + " ";
}

/// The attributes the RTF text has switched on so far (colour 0: none yet).
struct RunState {
  bool bold = false, italic = false, underline = false;
  int color = 0;
};

/// One run: the controls that change the attributes, then its text.
void AppendRun(std::string& out, RunState& state, bool bold, bool italic, bool underline, int color,
               std::string_view text) {
  std::string controls;
  if (bold != state.bold) controls += bold ? "\\b" : "\\b0";
  if (italic != state.italic) controls += italic ? "\\i" : "\\i0";
  if (underline != state.underline) controls += underline ? "\\ul" : "\\ulnone";
  if (color != state.color) controls += "\\cf" + std::to_string(color);
  if (!controls.empty()) {
    out += controls;
    out += ' ';
  }
  state = RunState{bold, italic, underline, color};
  AppendEscaped(out, text);
}

std::string Version(const VersionRecord& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.revision);
}

// The space is kept, so "P (Project)" gives "P ". Text without a space gives an empty string.
std::string UpToFirstSpace(const std::string& text) {
  const size_t space = text.find(' ');
  return space == std::string::npos ? std::string() : text.substr(0, space + 1);
}

/// "0,0": grouped in threes, at least two digits.
std::string GroupedWhole(std::uintmax_t value, std::string_view grouping) {
  std::string digits = std::to_string(value);
  if (digits.size() < 2) digits.insert(0, 1, '0');
  std::string out;
  // The leading group takes what is left over from the threes: 12345 has 5 % 3 = 2, so "12" comes
  // first and "345" follows.
  const size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out.append(digits, 0, first);
  for (size_t i = first; i < digits.size(); i += 3) {
    out += grouping;
    out.append(digits, i, 3);
  }
  return out;
}

}  // namespace

// ---- RtfDocument ----

void RtfDocument::Clear() {
  // The font face and size survive a Clear; only the runs and the text attributes are reset.
  runs_.clear();
  bold_ = italic_ = underline_ = false;
  color_ = kBlack;
}

void RtfDocument::Append(const std::string& text) {
  if (text.empty()) return;
  if (!runs_.empty()) {
    Run& last = runs_.back();
    // Text in the same style extends the last run, so setting an attribute to the value it already
    // has never splits one.
    if (last.bold == bold_ && last.italic == italic_ && last.underline == underline_ &&
        last.color == color_) {
      last.text += text;
      return;
    }
  }
  runs_.push_back(Run{text, bold_, italic_, underline_, color_});
}

std::string RtfDocument::ToRtf() const {
  // The colour table: every run colour once, in the order of first use, from index 1.
  std::vector<Color> colors;
  std::vector<int> runColor(runs_.size());
  for (size_t r = 0; r < runs_.size(); ++r) {
    runColor[r] = ColorNumber(colors, runs_[r].color, true);
  }

  size_t size = 256;
  for (const Run& run : runs_) size += run.text.size() + 16;
  std::string out;
  out.reserve(size + size / 8);
  AppendHeader(out, face_, points_, colors);
  RunState state;
  for (size_t r = 0; r < runs_.size(); ++r) {
    const Run& run = runs_[r];
    AppendRun(out, state, run.bold, run.italic, run.underline, runColor[r], run.text);
  }
  out += "\r\n}\r\n";
  return out;
}

std::string RtfDocument::SaveFile(const std::string& path) const {
  // ReplaceFile reports success as an empty reason, which is passed on as an empty message.
  const std::string reason = platform::ReplaceFile(path, ToRtf());
  return reason.empty() ? std::string() : "Cannot write the report \"" + path + "\": " + reason;
}

// ---- the report ----

namespace {

/// The runs of the report, into an RtfDocument or anything with its setters and Append.
template <class Document>
void Compose(Document& document, const ReportInput& input, const std::function<void(float)>& progress) {
  static const ReferenceTree kNoTree;
  const ReferenceTree& tree = input.tree ? *input.tree : kNoTree;
  const VersionRecord& version = input.version ? *input.version : kVersion;
  const std::string rootText = tree.Count() > 0 ? tree[1].text : std::string();
  const Color rootColor = tree.Count() > 0 ? tree[1].foreColor : kBlack;

  // 1. and 2.
  document.SetBold(true);
  document.SetItalic(false);
  document.SetUnderline(true);
  document.SetColor(rootColor);
  document.Append("Cross Reference Listing for " + rootText);
  document.SetBold(false);
  document.SetItalic(false);
  document.SetUnderline(false);
  document.Append("     " + input.dateTime + kCrLf);

  if (input.hasComponents) {
    // 3. to 5.
    document.SetBold(true);
    document.SetItalic(false);
    document.SetUnderline(false);
    document.SetColor(kBlack);
    document.Append(std::string(kCrLf) + "Color Key");
    document.SetBold(false);
    document.SetColor(kRed);
    document.Append(std::string("\tComponent") + kCrLf);
    for (int i = 1; i <= kColorKeyClasses; ++i) {
      const std::string& label = input.colorkeyLabels[static_cast<size_t>(i)];
      if (label.empty()) continue;
      document.SetBold(false);
      document.SetItalic(false);
      document.SetUnderline(false);
      document.SetColor(ClassColor(i));
      document.Append("\t\t" + label + kCrLf);
    }
  } else {
    // 3a.
    document.SetBold(false);
    document.SetItalic(false);
    document.SetUnderline(false);
    document.Append(kCrLf);
  }

  if (input.hasMarkedNodes) {
    // 6.
    document.SetBold(false);
    document.SetItalic(true);
    document.SetUnderline(false);
    document.SetColor(kGrey);
    document.Append(std::string("\t\tItalic = Unreferenced or Duplicated") + kCrLf);
    document.SetItalic(false);
  }

  // 7. to 9.: the nodes in display order; the level is the depth.
  const std::int32_t count = tree.Count();
  std::int64_t counter = 0;
  NodeIndex node = count > 0 ? tree.Child(1) : 0;
  std::string line;  // a node's line, made in the same buffer each time
  while (node != 0) {
    const Node& n = tree[node];
    if constexpr (Document::kColorsOnly) {
      // Every node's line is a run of text in its colour.
      document.SetColor(n.foreColor);
      document.Append(kCrLf);
      node = tree.NextBelow(node, 1);
      continue;
    }
    document.SetItalic(n.backColor != kWhite);
    document.SetUnderline(false);
    document.SetColor(n.foreColor);
    if (n.level == 1) {
      document.SetBold(true);
      line.assign(kCrLf);
      line += '\t';
      line += n.text;
      line += kCrLf;
      document.Append(line);
      document.SetBold(false);
    } else {
      document.SetBold(false);
      line.assign(static_cast<size_t>(n.level), '\t');
      AppendCompactPosition(line, n.text);
      line += kCrLf;
      document.Append(line);
    }
    counter += 100;
    if (progress) progress(static_cast<float>(static_cast<double>(counter) / count));

    node = tree.NextBelow(node, 1);
  }

  // 10. and 11.
  document.SetBold(true);
  document.SetItalic(false);
  document.SetUnderline(false);
  document.SetColor(kBlack);
  document.Append(std::string(kCrLf) + "End of Cross Reference Listing for " +
                  UpToFirstSpace(rootText));
  document.SetBold(false);
  document.Append(std::string(kCrLf) + "Created by " + version.productName + " Version " +
                  Version(version) + kCrLf + version.legalCopyright);
}

/// The colours of the runs in the order of first use, as RtfDocument::ToRtf numbers them.
class ColorCollector {
 public:
  static constexpr bool kColorsOnly = true;
  void SetBold(bool) {}
  void SetItalic(bool) {}
  void SetUnderline(bool) {}
  void SetColor(Color color) { color_ = color; }
  void Append(const std::string& text) {
    if (!text.empty()) ColorNumber(colors_, color_, true);
  }
  const std::vector<Color>& Colors() const { return colors_; }

 private:
  Color color_ = kBlack;
  std::vector<Color> colors_;
};

/// The RTF text written as the runs come, the same bytes as RtfDocument::ToRtf: the text
/// of the run being composed waits until its attributes change (a run's text is escaped
/// as a whole there), and is escaped in part only up to a line's end when it grows large.
class RtfStream {
 public:
  static constexpr bool kColorsOnly = false;
  RtfStream(const platform::AppendToFile& append, std::vector<Color> colors, const std::string& face, double points)
      : append_(append), colors_(std::move(colors)) {
    AppendHeader(out_, face, points, colors_);
  }
  void SetBold(bool on) { bold_ = on; }
  void SetItalic(bool on) { italic_ = on; }
  void SetUnderline(bool on) { underline_ = on; }
  void SetColor(Color color) { color_ = color; }
  void Append(const std::string& text) {
    if (text.empty()) return;
    const int color = ColorNumber(colors_, color_, false);
    if (!pending_.empty() && (bold_ != runBold_ || italic_ != runItalic_ || underline_ != runUnderline_ ||
                              color != runColor_)) {
      Escape(pending_.size());
    }
    if (pending_.empty()) {
      runBold_ = bold_;
      runItalic_ = italic_;
      runUnderline_ = underline_;
      runColor_ = color;
    }
    pending_ += text;
    if (pending_.size() >= kPiece) {
      // Up to the last line break: no CR LF pair nor UTF-8 sequence is split there.
      const size_t lineEnd = pending_.rfind('\n');
      if (lineEnd != std::string::npos) Escape(lineEnd + 1);
    }
    if (out_.size() >= kPiece) Flush();
  }
  /// The rest and the document's end; false when the file could not be written.
  bool Finish() {
    Escape(pending_.size());
    out_ += "\r\n}\r\n";
    Flush();
    return ok_;
  }

 private:
  static constexpr size_t kPiece = size_t{1} << 16;
  void Escape(size_t length) {
    if (length == 0) return;
    AppendRun(out_, state_, runBold_, runItalic_, runUnderline_, runColor_, std::string_view(pending_).substr(0, length));
    pending_.erase(0, length);
  }
  void Flush() {
    if (ok_ && !out_.empty()) ok_ = append_(out_);
    out_.clear();
  }

  const platform::AppendToFile& append_;
  std::vector<Color> colors_;
  std::string out_;
  std::string pending_;  // the run's text not yet escaped
  bool bold_ = false, italic_ = false, underline_ = false;
  Color color_ = kBlack;
  bool runBold_ = false, runItalic_ = false, runUnderline_ = false;
  int runColor_ = 0;
  RunState state_;
  bool ok_ = true;
};

}  // namespace

void ComposeReport(RtfDocument& document, const ReportInput& input,
                   const std::function<void(float)>& progress) {
  Compose(document, input, progress);
}

std::string SaveReport(const std::string& path, const ReportInput& input, const std::string& face,
                       double points) {
  ColorCollector collector;
  Compose(collector, input, {});
  const std::string reason = platform::ReplaceFile(path, [&](const platform::AppendToFile& append) {
    RtfStream stream(append, collector.Colors(), face, points);
    Compose(stream, input, {});
    stream.Finish();
    return std::string();
  });
  return reason.empty() ? std::string() : "Cannot write the report \"" + path + "\": " + reason;
}

std::string LocaleDateTime() {
  const std::time_t now = std::time(nullptr);
  const std::tm local = platform::LocalTime(now);
  char buffer[128];
  const size_t length = std::strftime(buffer, sizeof buffer, "%x %X", &local);
  return std::string(buffer, length);
}

std::string SizeMessage(const std::string& path, std::uintmax_t bytes, char grouping,
                        char decimal) {
  // The views point at this function's own parameters, which live until the call returns.
  return SizeMessage(path, bytes, std::string_view(&grouping, 1), std::string_view(&decimal, 1));
}

std::string SizeMessage(const std::string& path, std::uintmax_t bytes, std::string_view grouping,
                        std::string_view decimal) {
  const size_t slash = path.find_last_of(platform::PathSeparators());
  const std::string name =
      platform::UpperCaseInUserLocale(slash == std::string::npos ? path : path.substr(slash + 1));
  std::string size;
  if (bytes < 1024) {
    size = GroupedWhole(bytes, grouping) + " Bytes";
  } else {
    // n / 1024 to the nearest tenth, halves up, in whole numbers.
    const std::uintmax_t tenths = bytes / 1024 * 10 + (bytes % 1024 * 10 + 512) / 1024;
    size = GroupedWhole(tenths / 10, grouping);
    size += decimal;
    size += static_cast<char>('0' + tenths % 10);
    size += " kB (" + GroupedWhole(bytes, grouping) + " Bytes)";
  }
  return "File " + name + " saved; " + size;
}

std::string LocaleSizeMessage(const std::string& path, std::uintmax_t bytes) {
  const std::lconv* conv = std::localeconv();
  // These views point into storage owned by the C library, which a later setlocale or localeconv
  // may change, so they are used at once. An empty separator is accepted and leaves 12345
  // ungrouped, whereas an empty decimal point is replaced by '.', or 12.1 would read as 121.
  const std::string_view grouping = conv && conv->thousands_sep ? conv->thousands_sep : "";
  const std::string_view decimal =
      conv && conv->decimal_point && *conv->decimal_point ? conv->decimal_point : ".";
  return SizeMessage(path, bytes, grouping, decimal);
}

}  // namespace plixo

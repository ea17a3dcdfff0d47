#pragma once
// The RTF report: a document composed from runs (text with bold, italic, underline and
// colour), the runs of the report in order, and the size message.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/version_record.h"
#include "analysis/reference_tree.h"

namespace plixo {

/// Composes a document run by run; the attributes stay as last set.
class RtfDocument {
 public:
  static constexpr bool kColorsOnly = false;  // (for the report's composer: every run is wanted)
  struct Run {
    std::string text;  // UTF-8; CR LF breaks paragraphs, TAB is a tab
    bool bold = false;
    bool italic = false;
    bool underline = false;
    Color color = kBlack;
    bool operator==(const Run&) const = default;
  };

  void Clear();
  void SetBold(bool on) { bold_ = on; }
  void SetItalic(bool on) { italic_ = on; }
  void SetUnderline(bool on) { underline_ = on; }
  void SetColor(Color color) { color_ = color; }
  void SetFont(const std::string& face, double points) { face_ = face; points_ = points; }
  void Append(const std::string& text);

  const std::vector<Run>& Runs() const { return runs_; }
  bool Empty() const { return runs_.empty(); }
  /// The whole document as RTF text.
  std::string ToRtf() const;
  /// Writes ToRtf() to path as platform::ReplaceFile does (through links; only a regular
  /// file that may be written is replaced; the old file stays whole on any failure).
  /// Returns an empty string on success, else a message naming the file and the reason.
  std::string SaveFile(const std::string& path) const;

 private:
  std::vector<Run> runs_;
  bool bold_ = false, italic_ = false, underline_ = false;
  Color color_ = kBlack;
  std::string face_ = "Arial";
  double points_ = 9;
};

struct ReportInput {
  const ReferenceTree* tree = nullptr;
  std::array<std::string, 7> colorkeyLabels{};  // 1 to 6 used
  bool hasComponents = false;
  bool hasMarkedNodes = false;
  std::string dateTime;  // the locale's short date, a space, its time
  const VersionRecord* version = &kVersion;
};

/// Appends the runs of the report; progress(value 0..100) after every node line.
void ComposeReport(RtfDocument& document, const ReportInput& input,
                   const std::function<void(float)>& progress = {});

/// Writes the report of ComposeReport to path as it is composed, the same bytes as
/// RtfDocument::SaveFile of the composed document in that font, without holding it whole
/// (the tree is walked twice: first for the colour table). Returns what SaveFile does.
std::string SaveReport(const std::string& path, const ReportInput& input, const std::string& face = "Arial",
                       double points = 9);

/// The current moment as the locale's short date, a blank and its time: strftime's "%x %X"
/// in the C library's current LC_TIME locale.
std::string LocaleDateTime();

/// "File NAME.RTF saved; 04.9 kB (5,000 Bytes)", with the given grouping and decimal
/// characters; the name in capitals by the case rules of the user's locale
/// (platform::UpperCaseInUserLocale).
std::string SizeMessage(const std::string& path, std::uintmax_t bytes, char grouping = ',',
                        char decimal = '.');
/// The same with grouping and decimal texts of any length (a locale's may be several
/// bytes of UTF-8; an empty grouping text groups nothing).
std::string SizeMessage(const std::string& path, std::uintmax_t bytes, std::string_view grouping,
                        std::string_view decimal);
/// The same with the grouping and decimal characters of the C library's current locale
/// (localeconv(); the program sets it from the environment with setlocale).
std::string LocaleSizeMessage(const std::string& path, std::uintmax_t bytes);

}  // namespace plixo

/*
 * Takes the place of the window for the analysis: the control setters store their value in
 * controls_ and, while recording is on, append a text to calls_. State() thus shows the end result
 * and Calls() the order that led to it. Colour-key labels are kept apart and are not recorded.
 */
#include "analysis/headless_view.h"

#include <charconv>

namespace plixo {
namespace {

// Without a precision, to_chars writes the shortest text that reads back as the same value. It
// adds no terminating zero, so the string ends at result.ptr.
std::string Number(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A separate overload, because a float widened to double would print the extra digits of its exact
// value instead of, say, "33.3333".
std::string Number(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The leading blank separates the word from the call's name, as in "LogoVisible on".
std::string OnOff(bool on) { return on ? " on" : " off"; }

}  // namespace

void HeadlessView::Colorkey(int index, const std::string& label) {
  if (index < 1 || index > 6) return;
  std::string& slot = labels_[static_cast<size_t>(index)];
  if (slot != label) slot = label;
}

const std::string& HeadlessView::ColorkeyLabel(int index) const {
  // Slot 0 is never written, so it stays empty and answers for every index outside 1 to 6.
  return labels_[index >= 1 && index <= 6 ? static_cast<size_t>(index) : 0];
}

void HeadlessView::ResetColorKey() {
  for (int i = 1; i <= 6; ++i) labels_[static_cast<size_t>(i)].clear();
}

// Tests recording_ itself, so callers with a fixed text need no test of their own.
void HeadlessView::Record(std::string call) {
  if (recording_) calls_.push_back(std::move(call));
}

void HeadlessView::SetLogoVisible(bool visible) {
  controls_.logoVisible = visible;
  // Tested before the call too, so that no text is built when nothing is recorded.
  if (recording_) Record("LogoVisible" + OnOff(visible));
}

void HeadlessView::SetProgressVisible(bool visible) {
  controls_.progressVisible = visible;
  if (recording_) Record("ProgressVisible" + OnOff(visible));
}

void HeadlessView::SetProgressValue(float value) {
  controls_.progressValue = value;
  // Appended even when the value repeats, whereas controls_ keeps just the latest.
  progressValues_.push_back(value);
  if (recording_) Record("ProgressValue " + Number(value));
}

void HeadlessView::SetStatusCaption(const std::string& caption) {
  controls_.statusCaption = caption;
  if (recording_) Record("StatusCaption " + caption);
}

void HeadlessView::SetStatusVisible(bool visible) {
  controls_.statusVisible = visible;
  if (recording_) Record("StatusVisible" + OnOff(visible));
}

void HeadlessView::ShowWindow() {
  controls_.windowShown = true;
  Record("ShowWindow");
}

void HeadlessView::Repaint() {
  ++controls_.repaints;
  Record("Repaint");
}

void HeadlessView::SetTreeFontName(const std::string& face) {
  controls_.treeFontName = face;
  if (recording_) Record("TreeFontName " + face);
}

void HeadlessView::SetTreeFontSize(double points) {
  controls_.treeFontSize = points;
  if (recording_) Record("TreeFontSize " + Number(points));
}

void HeadlessView::SetReportFontName(const std::string& face) {
  controls_.reportFontName = face;
  if (recording_) Record("ReportFontName " + face);
}

void HeadlessView::SetReportFontSize(double points) {
  controls_.reportFontSize = points;
  if (recording_) Record("ReportFontSize " + Number(points));
}

void HeadlessView::SetBusyPointer(bool busy) {
  controls_.busyPointer = busy;
  if (recording_) Record("BusyPointer" + OnOff(busy));
}

void HeadlessView::Yield() { Record("Yield"); }

void HeadlessView::Sleep(int milliseconds) {
  if (recording_) Record("Sleep " + std::to_string(milliseconds));
}

std::shared_ptr<vbide::CommandBars> HeadlessVBE::CommandBars() {
  throw vbide::HostError(vbide::kErrNotFound, "There are no command bars without a window");
}

std::shared_ptr<vbide::Events> HeadlessVBE::Events() {
  throw vbide::HostError(vbide::kErrNotFound, "There are no events without a window");
}

}  // namespace plixo

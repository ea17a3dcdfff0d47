#include "analysis/node_key.h"

#include <charconv>
#include <cmath>

namespace plixo {

std::string CounterText(double value) {
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::general, 15);
  return std::string(buffer, result.ptr);
}

int KeyLevel(std::string_view key) {
  if (key.size() < 2 || key.front() != 'X') return 0;
  double number = 0;
  const auto result = std::from_chars(key.data() + 1, key.data() + key.size(), number,
                                      std::chars_format::fixed);
  if (result.ec != std::errc()) return 0;
  return static_cast<int>(std::lround(number));
}

void KeyCounter::Reset() {
  value_ = static_cast<double>(level_);
  steps_ = 0;
  key_ = "X" + CounterText(value_);
}

const std::string& KeyCounter::Advance(const ReferenceTree& tree) {
  value_ += 0.000001;
  ++steps_;
  key_.assign(1, 'X');
  key_ += CounterText(value_);
  // The text reads as the counter's value rounded; only near a half does the rounding of
  // the text itself need a look.
  const double fraction = value_ - std::floor(value_);
  const int level = std::fabs(fraction - 0.5) > 1e-6 ? static_cast<int>(std::lround(value_))
                                                      : KeyLevel(key_);
  if (level != level_ || tree.Find(key_) != 0) {
    key_.assign(1, 'X');
    key_ += std::to_string(level_);
    key_ += ".0#";
    key_ += std::to_string(steps_);
  }
  return key_;
}

}  // namespace plixo

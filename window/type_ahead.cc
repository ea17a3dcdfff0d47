#include "window/type_ahead.h"

#include <algorithm>

#include "analysis/find_rule.h"

namespace plixo {
namespace {

bool StartsWith(std::string_view text, std::string_view upperPrefix) {
  if (text.size() < upperPrefix.size()) return false;
  // Only as much of the text as the prefix can take is upper-cased (a letter may change
  // its length in UTF-8; a little more than the prefix covers that).
  const std::string head = UpperCase(text.substr(0, std::min(text.size(), upperPrefix.size() + 8)));
  return std::string_view(head).substr(0, upperPrefix.size()) == upperPrefix;
}

}  // namespace

int TypeAhead::Type(std::string_view typed, std::uint32_t nowMs, int current, int rowCount,
                    const std::function<std::string_view(int)>& text) {
  if (rowCount <= 0 || typed.empty()) return -1;
  const std::string key = UpperCase(typed);
  const bool goesOn = !typed_.empty() && nowMs - lastMs_ <= kIntervalMs;
  lastMs_ = nowMs;
  typed_ = goesOn ? typed_ + key : key;

  // The same letter again and again: the next row of that letter.
  bool sameKey = typed_.size() > key.size();
  for (size_t i = 0; sameKey && i < typed_.size(); i += key.size()) {
    sameKey = typed_.compare(i, key.size(), key) == 0;
  }
  const std::string_view search = sameKey ? std::string_view(key) : std::string_view(typed_);
  const bool below = !goesOn || sameKey;
  const int start = current < 0 || current >= rowCount ? 0 : below ? (current + 1) % rowCount : current;
  for (int k = 0; k < rowCount; ++k) {
    const int row = (start + k) % rowCount;
    if (StartsWith(text(row), search)) return row;
  }
  return -1;
}

}  // namespace plixo

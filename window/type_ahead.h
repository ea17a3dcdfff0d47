#pragma once
// Type-ahead in the rows of a tree: typing a name's first letters selects the next row
// whose text starts with them, as the tree controls of the desktops do.
//
// Ownership: a plain value, one per tree control. Thread rules: the user-interface thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plixo {

class TypeAhead {
 public:
  /// Keys further apart than this start a new search.
  static constexpr std::uint32_t kIntervalMs = 1000;

  /// The row to select after the character `typed` (UTF-8) was typed at `nowMs` with row
  /// `current` selected (-1 for none) among `rowCount` rows whose texts `text` gives; -1
  /// when no row matches (the selection stays). A new search starts below the current
  /// row; a key soon after the last one adds to the search, which then may stay on the
  /// current row; the same letter again and again goes from row to row of that letter.
  /// The search goes round to the top once. Letters match in either case.
  int Type(std::string_view typed, std::uint32_t nowMs, int current, int rowCount,
           const std::function<std::string_view(int)>& text);
  /// Forgets what was typed: the next key starts a new search.
  void Reset() { typed_.clear(); }

 private:
  std::string typed_;  // upper-cased
  std::uint32_t lastMs_ = 0;
};

}  // namespace plixo

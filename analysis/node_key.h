#pragma once
// Node keys of the reference tree: "X0Root" for the root, else "X" + the text of the
// counter of the node's level (1.0, 2.0 or 3.0 at the start, 0.000001 more per node).
//
// Keys are internal names and never shown, so their decimal separator is always '.',
// whatever the user's locale: the same project gives the same keys everywhere.
//
// After about half a million nodes of one level the counter's text no longer reads as
// that level (and after a million it runs into the next counter's texts). From that
// point a counter hands out derived keys "X<level>.0#<n>", n being the node's number
// within its level: they read as the right level, and since no counter text holds a '#'
// they can never meet another key. Up to that point the keys are the counter texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/reference_tree.h"

namespace plixo {

inline constexpr std::string_view kRootKey = "X0Root";

/// The general-number form of a counter: at most 15 significant digits, rounded, no
/// trailing zeros or trailing separator, no grouping, '.' as the decimal separator.
std::string CounterText(double value);
/// The same text made by the standard library's formatting alone (CounterText takes a
/// faster way where it can): for comparison in the tests.
std::string CounterTextByLibrary(double value);

/// The level a key reads as: the number after "X" rounded to the nearest whole number
/// (reading stops at the first character that cannot continue it); 0 for "X0Root" and for
/// a key that holds no number.
int KeyLevel(std::string_view key);

/// One of the three counters of an analysis.
class KeyCounter {
 public:
  explicit KeyCounter(int level) : level_(level) { Reset(); }

  /// Back to the level's start value; Key() is then "X" + the level.
  void Reset();
  /// Advances the counter by 0.000001 and makes the key of the next node of this level:
  /// "X" + the counter's text, or a derived key when that text reads as another level or
  /// names a node of `tree` already.
  const std::string& Advance(const ReferenceTree& tree);
  /// Advance in two steps, for a caller that adds the node with ReferenceTree::TryAdd:
  /// Step advances and makes the key from the counter's text alone (the derived key when
  /// the text reads as another level); when that key names a node already, Derive gives
  /// the derived key instead. Step, then Derive when TryAdd answers 0, equals Advance.
  const std::string& Step();
  const std::string& Derive();
  /// `steps` Steps at once (at least 1), the key made only for the last: a copy of the
  /// counter made before gives the keys between by its own Steps.
  const std::string& Skip(std::int64_t steps);
  /// The key made last: the key of the node of this level added last.
  const std::string& Key() const { return key_; }
  double Value() const { return value_; }
  int Level() const { return level_; }

 private:
  int level_;
  double value_ = 0;
  std::int64_t steps_ = 0;
  std::string key_;
  bool derived_ = false;  // key_ is the derived key of this step
};

}  // namespace plixo

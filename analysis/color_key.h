#pragma once
// The six colour-key classes: their labels and the colours the tree draws them in (the
// colours 1 to 6 of the standard 16-colour console palette).

#include <array>
#include <string_view>

#include "analysis/reference_tree.h"

namespace plixo {

inline constexpr int kColorKeyClasses = 6;
inline constexpr int kReferenceClass = 6;

/// Index 1 to 6; index 0 is unused.
inline constexpr std::array<std::string_view, 7> kColorKeyLabels{
    "", "Sub or Function", "Property", "Event", "Variable", "Constant", "Reference"};
inline constexpr std::array<Color, 7> kColorKeyColors{
    kBlack, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080};

/// The colour of class 1 to 6; black for any other index.
constexpr Color ClassColor(int colorClass) {
  return colorClass >= 1 && colorClass <= kColorKeyClasses
             ? kColorKeyColors[static_cast<size_t>(colorClass)]
             : kBlack;
}

/// The colour-key class of a host member type: 1 -> 1, 2 -> 2, 3 -> 4, 4 -> 3, 5 -> 5;
/// 0 (no class) for any other type.
constexpr int MemberClass(int memberType) {
  switch (memberType) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 3;
    case 5: return 5;
    default: return 0;
  }
}

}  // namespace plixo

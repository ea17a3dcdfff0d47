#pragma once
// The find dialog without its toolkit: its size, the design places of its controls and
// what its handlers write to the shared find state (shared/mplixo.h). The front ends
// (window/qt/ffind.h, window/win32/ffind.h) build the controls and call these.

#include <string>
#include <string_view>

#include "window/twips.h"

namespace plixo {

/// The dialog's controls.
enum class FindControl { txFind, ckWholeWord, ckMore, btOK, btCancel, img };

struct FindForm {
  static constexpr const char* kCaption = "Find ";
  static constexpr int kClientWidth = 4335;  // twips
  static constexpr int kClientHeight = 1110;
  /// The longest text the box takes.
  static constexpr int kMaxLength = 40;

  /// A control's design place in twips.
  static TwipRect Twips(FindControl control);
  /// ckMore_Click: unchecking "More..." makes the next search start at the top
  /// (mPlixo::FindPosition 0); checking it changes nothing.
  static void MoreClicked(bool checked);
  /// btOK_Click: the typed text without its leading and trailing blanks (blanks only),
  /// which also becomes mPlixo::LastFindText.
  static std::string Accept(std::string_view typed);
};

}  // namespace plixo

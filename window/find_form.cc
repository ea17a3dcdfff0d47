/*
 * Serves both front ends with fixed control places and turns dialog input into the shared find
 * state that outlives the dialog.
 */
#include "window/find_form.h"

#include <array>

#include "shared/mplixo.h"

namespace plixo {

// The rows stand in the enumerators' order, since the value is the index.
TwipRect FindForm::Twips(FindControl control) {
  // By FindControl.
  static constexpr std::array<TwipRect, 6> kDesign{{
      {435, 165, 2775, 300},   // txFind
      {435, 660, 1590, 195},   // ckWholeWord
      {2430, 660, 810, 195},   // ckMore
      {3375, 150, 870, 330},   // btOK
      {3375, 615, 870, 330},   // btCancel
      {105, 195, 240, 240},    // img
  }};
  return kDesign[static_cast<size_t>(control)];
}

void FindForm::MoreClicked(bool checked) {
  if (!checked) mPlixo::FindPosition = 0;
}

std::string FindForm::Accept(std::string_view typed) {
  // Blanks alone meet in the middle and store "", replacing the earlier text.
  size_t begin = 0, end = typed.size();
  while (begin < end && typed[begin] == ' ') ++begin;
  while (end > begin && typed[end - 1] == ' ') --end;
  mPlixo::LastFindText = std::string(typed.substr(begin, end - begin));
  return mPlixo::LastFindText;
}

}  // namespace plixo

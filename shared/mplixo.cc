/*
 * Defines the values shared through the header and lets ResetAll put each one back to false, zero
 * or empty.
 */
#include "shared/mplixo.h"

namespace mPlixo {

bool HasMarkedNodes = false;
bool HasComponents = false;
std::int32_t LastWindowState = 0;
std::string LastFindText;
std::int32_t FindPosition = 0;
std::int32_t WholeWordOnly = 0;

void ResetAll() {
  HasMarkedNodes = false;
  HasComponents = false;
  LastWindowState = 0;
  LastFindText.clear();
  FindPosition = 0;
  WholeWordOnly = 0;
}

}  // namespace mPlixo

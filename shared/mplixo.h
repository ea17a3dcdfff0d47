#pragma once
// State shared by the add-in's parts for as long as the library is loaded. Every value
// starts at zero or empty.

#include <cstdint>
#include <string>

namespace mPlixo {

extern bool HasMarkedNodes;
extern bool HasComponents;
/// 0 normal, 2 maximised; never 1.
extern std::int32_t LastWindowState;
extern std::string LastFindText;
/// Index of the node last found; 0 = start at the top.
extern std::int32_t FindPosition;
/// 1 = whole-word matching.
extern std::int32_t WholeWordOnly;

/// Back to the values of a freshly loaded library (for tests).
void ResetAll();

}  // namespace mPlixo

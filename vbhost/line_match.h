#pragma once
// Which line of an edited text each line of the text before the edit became.

#include <string_view>
#include <vector>

namespace vbhost {

/// For each line of `before` (index i for line i + 1), the 1-based number of the line of
/// `after` that it became, or 0 when it is gone. Equal lines are matched by a shortest
/// edit script; inside a run of changed lines, a line is matched to a similar changed line
/// of `after` (most of it kept at its start and end), in order, so that a line that was
/// only edited counts as still there. The matches only ever increase.
std::vector<int> MatchLines(const std::vector<std::string_view>& before,
                            const std::vector<std::string_view>& after);

/// Whether `after` is `before` edited rather than a different line: at least half of the
/// longer one (blanks at the ends not counted) is a common start plus a common end.
bool SimilarLines(std::string_view before, std::string_view after);

}  // namespace vbhost

#include "vbhost/line_match.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace vbhost {
namespace {

// Beyond this many differing lines the edit script is not worked out; the rest counts
// as one run of changed lines (memory grows with the square of it).
constexpr int kMaxEditDistance = 2000;
// How far ahead in a changed run a similar line is looked for.
constexpr int kSimilarLookahead = 64;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Matches a changed run before[i0, i1) against after[j0, j1) by similarity, in order.
void MatchRun(const std::vector<std::string_view>& before, const std::vector<std::string_view>& after,
              int i0, int i1, int j0, int j1, std::vector<int>& match) {
  int next = j0;
  for (int i = i0; i < i1 && next < j1; ++i) {
    const int last = std::min(j1, next + kSimilarLookahead);
    for (int j = next; j < last; ++j) {
      if (SimilarLines(before[static_cast<size_t>(i)], after[static_cast<size_t>(j)])) {
        match[static_cast<size_t>(i)] = j + 1;
        next = j + 1;
        break;
      }
    }
  }
}

// Myers' greedy shortest edit script over a[0, n) and b[0, m) (line ids), as the list of
// matched pairs in order; false when the distance exceeds kMaxEditDistance.
bool EditScript(const int* a, int n, const int* b, int m, std::vector<std::pair<int, int>>& pairs) {
  const int maxD = std::min(n + m, kMaxEditDistance);
  const int offset = maxD + 1;
  std::vector<int> v(static_cast<size_t>(2 * maxD + 3), 0);
  std::vector<std::vector<int>> trace;  // v[-d .. d] before each step d
  int found = -1;
  for (int d = 0; d <= maxD && found < 0; ++d) {
    trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    for (int k = -d; k <= d; k += 2) {
      int x;
      if (k == -d || (k != d && v[static_cast<size_t>(offset + k - 1)] < v[static_cast<size_t>(offset + k + 1)])) {
        x = v[static_cast<size_t>(offset + k + 1)];
      } else {
        x = v[static_cast<size_t>(offset + k - 1)] + 1;
      }
      int y = x - k;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      v[static_cast<size_t>(offset + k)] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return false;
  // Walk back from (n, m): trace[d] holds v before step d, i.e. the end points of step d-1.
  int x = n, y = m;
  for (int d = found; d > 0; --d) {
    const std::vector<int>& prev = trace[static_cast<size_t>(d)];
    auto at = [&](int k) { return prev[static_cast<size_t>(k + d)]; };
    const int k = x - y;
    int prevK;
    if (k == -d || (k != d && at(k - 1) < at(k + 1))) {
      prevK = k + 1;
    } else {
      prevK = k - 1;
    }
    const int prevX = at(prevK);
    const int prevY = prevX - prevK;
    const int startX = prevK == k + 1 ? prevX : prevX + 1;  // after the insertion or deletion
    const int startY = startX - k;
    while (x > startX && y > startY) pairs.emplace_back(--x, --y);
    x = prevX;
    y = prevY;
  }
  while (x > 0 && y > 0) pairs.emplace_back(--x, --y);
  std::reverse(pairs.begin(), pairs.end());
  return true;
}

}  // namespace

bool SimilarLines(std::string_view before, std::string_view after) {
  before = Trim(before);
  after = Trim(after);
  if (before.empty() || after.empty()) return false;
  const size_t shorter = std::min(before.size(), after.size());
  size_t prefix = 0;
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < shorter - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  return 2 * (prefix + suffix) >= std::max(before.size(), after.size());
}

std::vector<int> MatchLines(const std::vector<std::string_view>& before,
                            const std::vector<std::string_view>& after) {
  const int n = static_cast<int>(before.size());
  const int m = static_cast<int>(after.size());
  std::vector<int> match(static_cast<size_t>(n), 0);

  int prefix = 0;
  while (prefix < n && prefix < m && before[static_cast<size_t>(prefix)] == after[static_cast<size_t>(prefix)]) {
    match[static_cast<size_t>(prefix)] = prefix + 1;
    ++prefix;
  }
  int suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix &&
         before[static_cast<size_t>(n - 1 - suffix)] == after[static_cast<size_t>(m - 1 - suffix)]) {
    match[static_cast<size_t>(n - 1 - suffix)] = m - suffix;
    ++suffix;
  }
  const int n0 = n - prefix - suffix;
  const int m0 = m - prefix - suffix;
  if (n0 == 0 || m0 == 0) return match;

  // Lines as numbers, so that the script compares integers.
  std::unordered_map<std::string_view, int> ids;
  std::vector<int> a(static_cast<size_t>(n0)), b(static_cast<size_t>(m0));
  for (int i = 0; i < n0; ++i) a[static_cast<size_t>(i)] = ids.emplace(before[static_cast<size_t>(prefix + i)], static_cast<int>(ids.size())).first->second;
  for (int j = 0; j < m0; ++j) b[static_cast<size_t>(j)] = ids.emplace(after[static_cast<size_t>(prefix + j)], static_cast<int>(ids.size())).first->second;

  std::vector<std::pair<int, int>> pairs;
  if (!EditScript(a.data(), n0, b.data(), m0, pairs)) pairs.clear();
  int i = 0, j = 0;
  for (const auto& [pi, pj] : pairs) {
    MatchRun(before, after, prefix + i, prefix + pi, prefix + j, prefix + pj, match);
    match[static_cast<size_t>(prefix + pi)] = prefix + pj + 1;
    i = pi + 1;
    j = pj + 1;
  }
  MatchRun(before, after, prefix + i, prefix + n0, prefix + j, prefix + m0, match);
  return match;
}

}  // namespace vbhost

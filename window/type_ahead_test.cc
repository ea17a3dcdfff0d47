/*
 * Feeds timed key strokes to TypeAhead and checks the row each one selects. Every case starts with
 * a fresh object and a given current row, and a hit becomes the current row for the next key, as
 * it would in a tree control.
 */
#include "window/type_ahead.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plixo {
namespace {

TEST(TypeAheadTest, SelectsTheNextRowThatStartsWithWhatWasTyped) {
  const std::vector<std::string> rows = {"Project1 (Project)", "Form1 (Form)", "Form12 (Form)",
                                         "Module1 (Module)", "form2 (Form)", "Émile (Module)"};
  struct Key {
    const char* typed;
    std::uint32_t ms;
    int row;  // selected after the key; -1: no row matches, the selection stays
  };
  struct Case {
    const char* name;
    int current;
    std::vector<Key> keys;
  };
  // The interval is measured from the last key, not from the first: "o" at 1000 comes exactly 1000
  // ms after "f" and still adds, while "r" at 2001 comes 1001 ms later, starts a new search for
  // "R" and finds no row.
  const Case cases[] = {
      {"a new search starts below the current row", 1, {{"f", 0, 2}}},
      {"and goes round to the top", 4, {{"f", 0, 1}}},
      {"without a selection from the top", -1, {{"m", 0, 3}}},
      {"letters soon after add to the search", 0, {{"f", 0, 1}, {"o", 100, 1}, {"r", 200, 1}, {"m", 300, 1},
                                                   {"1", 400, 1}, {"2", 500, 2}}},
      {"either case", 0, {{"F", 0, 1}, {"O", 10, 1}, {"R", 20, 1}, {"M", 30, 1}, {"2", 40, 4}}},
      {"the same letter goes from row to row", 0, {{"f", 0, 1}, {"f", 100, 2}, {"f", 200, 4}, {"f", 300, 1}}},
      {"a pause starts anew", 0, {{"m", 0, 3}, {"p", 2000, 0}}},
      {"a pause of the interval still adds", 0, {{"f", 0, 1}, {"o", 1000, 1}, {"r", 2001, -1}}},
      {"no match keeps what was typed", 0, {{"x", 0, -1}, {"m", 100, -1}}},
      {"letters beyond ASCII", 0, {{"é", 0, 5}, {"M", 10, 5}}},
      {"the current row alone", 5, {{"é", 0, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypeAhead typeAhead;
    int current = c.current;
    for (const Key& key : c.keys) {
      SCOPED_TRACE(key.typed);
      const int row = typeAhead.Type(key.typed, key.ms, current, static_cast<int>(rows.size()),
                                     [&](int r) { return std::string_view(rows[static_cast<size_t>(r)]); });
      EXPECT_EQ(row, key.row);
      // A miss keeps the current row, so the next key searches from the same place.
      if (row >= 0) current = row;
    }
  }
}

TEST(TypeAheadTest, NoRowsNoMatch) {
  TypeAhead typeAhead;
  // With no rows the answer comes before the callback is asked for a text.
  EXPECT_EQ(typeAhead.Type("a", 0, -1, 0, [](int) { return std::string_view(); }), -1);
}

}  // namespace
}  // namespace plixo

// Grid formatting: cell texts, column kinds, width classes and text answers as rows.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "grid/query.h"

namespace hisabot::grid {

using CellRow = std::vector<std::string>;
using Cells = std::vector<CellRow>;

// Width in characters of each column class the add-on draws; "F" takes the rest of the line and counts 0.
const std::map<std::string, int>& classWidths();

// Two decimals, correctly rounded (ties to even), Indian digit grouping: 1,23,45,678.00.
// A value that is not finite reads "Infinity", "-Infinity" or "NaN".
std::string indian(double value);

// An amount's cell: blank for zero, as the host leaves it, else indian().
std::string amountCell(double value);
// A balance's cell, debit positive: "1,500.00 Dr", "20.00 Cr", blank for zero.
std::string balanceCell(double value);
// A date (YYYY-MM-DD) as the host shows it, 1-Apr-2024, and a month (YYYY-MM)
// as Apr-2024; any other text unchanged.
std::string dateCell(const std::string& text);

// A number column headed as a balance ("Closing Balance", "closing") shows balanceCell()s.
struct FormattedGrid {
  std::vector<std::string> kinds;  // "N" numeric or "T" text, one per column
  Cells cells;                     // same shape as the rows given
};

FormattedGrid formatGrid(const std::vector<std::string>& columns, const std::vector<ValueRow>& rows);

// Leaves out the columns that are empty (or a zero amount, which is blank) in
// every row, as they tell nothing and take the width others need; a grid
// without rows, or with one column, stays whole.
void dropEmptyColumns(std::vector<std::string>& columns, FormattedGrid& grid);

// One class per column ("S", "M", "L", "K", "N", exactly one "F"): the longest text column fills
// the rest of the line (of several too long for L, the shortest); every other column takes the narrowest class that shows its cells whole
// (the add-on draws a border inside every column but the first), then a wider one for its heading
// while the other classes stay within 118 characters. Only text columns are narrowed, from the
// right, when the line is still too long.
std::vector<std::string> layout(const std::vector<std::string>& columns, const std::vector<std::string>& kinds,
                                const Cells& cells);

struct FittedLayout {
  std::vector<std::string> classes;
  std::vector<std::string> leftOut;  // headings of the columns left out, for the message line
};

// layout() after leaving out number columns, the fewest filled first, while the others' classes
// pass 118 characters: an amount the screen would cut is never shown as another figure.
FittedLayout fitLayout(std::vector<std::string>& columns, FormattedGrid& grid);

// A free text answer as one-cell rows, lines wrapped at 110 characters and keeping their indentation.
Cells textRows(std::string_view text);

}  // namespace hisabot::grid

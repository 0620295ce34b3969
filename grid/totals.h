// The Total row a ready-made report ends with.
#pragma once

#include <string>
#include <vector>

#include "grid/query.h"

namespace hisabot::grid {

// Appends one row that reads "Total" in the first column not summed and carries the sum of each
// column named in `summed` (integers stay integers, amounts are kept to the paisa); other cells
// stay empty. Nothing is added to a single row, which is its own total, when no named column is in
// the result, or when the result was cut short, as the sum of the rows shown would not be the
// report's total.
void appendTotal(QueryResult& result, const std::vector<std::string>& summed, bool cutShort);

}  // namespace hisabot::grid

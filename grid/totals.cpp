// The Total row a ready-made report ends with.
#include "grid/totals.h"

#include <algorithm>
#include <cmath>

namespace hisabot::grid {

namespace {

// Amounts add up in paise, so the Total of rows shown with two decimals is their exact sum.
Value columnSum(const std::vector<ValueRow>& rows, size_t column) {
  int64_t whole = 0;
  int64_t paise = 0;
  bool fractional = false;
  for (const ValueRow& row : rows) {
    if (const auto* i = std::get_if<int64_t>(&row[column])) whole += *i;
    if (const auto* d = std::get_if<double>(&row[column])) {
      paise += std::llround(*d * 100);
      fractional = true;
    }
  }
  if (!fractional) return whole;
  return static_cast<double>(whole * 100 + paise) / 100;
}

bool isSummed(const std::vector<std::string>& summed, const std::string& column) {
  return std::find(summed.begin(), summed.end(), column) != summed.end();
}

}  // namespace

void appendTotal(QueryResult& result, const std::vector<std::string>& summed, bool cutShort) {
  if (result.rows.size() < 2 || cutShort) return;
  ValueRow total(result.columns.size());
  bool labelled = false;
  bool any = false;
  for (size_t c = 0; c < result.columns.size(); ++c) {
    if (isSummed(summed, result.columns[c])) {
      total[c] = columnSum(result.rows, c);
      any = true;
    } else if (!labelled) {
      total[c] = std::string("Total");
      labelled = true;
    }
  }
  if (any) result.rows.push_back(std::move(total));
}

}  // namespace hisabot::grid

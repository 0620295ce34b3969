// The sample company as Tally exports it for one period, and scaled up for benchmarks.
#pragma once

#include <string>

#include "intake/rows.h"
#include "tools/company/company.h"

namespace standin {

// The company with every voucher repeated `factor` times (new master ids and
// numbers), for a year of as many vouchers as a benchmark needs.
company::Company scaledCompany(const company::Company& c, int factor);

// The six datasets as Tally exports them while its period is `from` to `to`
// (YYYY-MM-DD): the vouchers and inventory entries dated in the period, and the
// group and ledger closing balances as on `to`. Stock and pending bills stay as
// at the end of the books; the sample company records them for that date only.
datasetRows periodRows(const company::Company& c, const std::string& from, const std::string& to);

}  // namespace standin

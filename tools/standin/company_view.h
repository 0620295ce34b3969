// The sample company as Tally exports it for one period, and scaled up for benchmarks.
#pragma once

#include <string>

#include "tools/company/company.h"

namespace hisabot::standin {

// The company with every voucher repeated `factor` times (new master ids and
// numbers), for a year of as many vouchers as a benchmark needs.
company::Company scaledCompany(const company::Company& c, int factor);

}  // namespace hisabot::standin

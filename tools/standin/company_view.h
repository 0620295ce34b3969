// The sample company as Tally exports it for one period, and scaled up for benchmarks.
#pragma once

#include <string>

#include "tools/company/company.h"

namespace hisabot::standin {

// The company's year `factor` times over: openings multiplied, every voucher
// repeated with new master ids, numbers and bill names, for a year of as many
// vouchers as a benchmark needs.
company::Company scaledCompany(const company::Company& c, int factor);

}  // namespace hisabot::standin

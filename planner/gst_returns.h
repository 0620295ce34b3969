// The GST returns as ready-made reports: GSTR-1 by section, its HSN summary and GSTR-3B with the credit set-off.
#pragma once

#include <string>
#include <vector>

#include "planner/ready_reports.h"

namespace hisabot::planner {

// The return reports followed by `rest`: a return's words are preferred over the registers'.
std::vector<ReadyReport> withGstReturns(std::vector<ReadyReport> rest);

// Sales by the GST rate charged on each line, a bill of several rates split over them.
std::string rateWiseSales();

}  // namespace hisabot::planner

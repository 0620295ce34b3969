// A ready-made report narrowed to one party or item that the command names:
// a register of one party, the sales of one item, one ledger's statement.
#pragma once

#include <string>
#include <vector>

#include "planner/plan.h"

namespace hisabot::planner {

// Adds to a ready-made plan with name words the datasets that hold the names
// and those of the reports it may turn into.
void askForNames(Plan& plan);

struct CompanyNames {
  std::vector<std::string> ledgers, items;
};

// Narrows the plan to the one name its words mean, binding it as :name (and
// the period as :from and :to). Several names fitting equally turn the plan
// into a question; none leaves the report whole, with a note of the words.
void narrowToName(Plan& plan, const CompanyNames& names);

}  // namespace hisabot::planner

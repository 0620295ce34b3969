// The 28 ready-made reports and the matcher that turns a command into one of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "planner/plan.h"

struct readyReport {
  std::string ID;  // the code after "rpt-" in a menu command
  std::string Title;
  std::vector<std::string> Words;      // at least one must occur in the command
  std::vector<std::string> AlsoWords;  // when not empty, one of these must occur as well
  std::vector<std::string> Need;       // datasets Tally must send
  std::string SQL;                     // one SELECT over the snapshot; bill reports use :today
};

// The catalogue in table order, which is also the matcher's order of preference.
const std::vector<readyReport>& readyReports();

// True when one of `words` occurs in `text` as a substring; false for no words.
bool hasAny(std::string_view text, const std::vector<std::string>& words);

// The plan of the report that `command` names ("rpt-" + ID) or matches by
// keywords, with Need, SQL and Title filled in; the help plan when none does.
Plan builtinPlan(std::string_view command);

// What a command asks that no report gives (request_words.txt): a change to
// the books, or a condition on amounts that a ready-made report cannot apply.
#pragma once

#include <string>
#include <vector>

#include "planner/words.h"

namespace hisabot::planner {

// Whether the command asks to change the books ("delete the voucher", "ledger hatao").
bool asksToChange(const CommandWords& words);

// Whether words left over by a report set a condition ("above 2 lakh").
bool setsCondition(const std::vector<std::string>& leftover);

}  // namespace hisabot::planner

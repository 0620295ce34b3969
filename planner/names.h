// Which company name (a ledger or a stock item) the leftover words of a command
// mean: "sharma ka hisaab" -> "Sharma Traders".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "planner/words.h"

namespace hisabot::planner {

// The command words that neither the report nor the period took, less filler
// words ("ka", "dikhao", "show") and "and".
std::vector<std::string> leftoverWords(const CommandWords& words, const std::vector<size_t>& used);

// The names that fit `words` best, in the order given. A name fits when every
// word equals one of its words, or begins one when it has four letters or more;
// case, blanks and punctuation do not count. Whole words beat beginnings, and a
// name that is exactly the words beats them all. Empty when none fits.
std::vector<size_t> bestNames(const std::vector<std::string>& words, const std::vector<std::string>& names);

}  // namespace hisabot::planner

// Which company name (a ledger or a stock item) the leftover words of a command
// mean: "sharma ka hisaab" -> "Sharma Traders".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "planner/words.h"

namespace hisabot::planner {

// The command words that neither the report nor the period took, less filler
// words ("ka", "dikhao", "show", "zara") in any of their word forms.
std::vector<std::string> leftoverWords(const CommandWords& words, const std::vector<size_t>& used);

// Whether the command holds a word that carries on from the one before ("ab",
// "aur", "sirf", "only").
bool hasFollowUpWord(const CommandWords& words);

// Whether the command asks for Tally's data to be read again ("refresh", "naya data", "ताज़ा").
bool asksFreshData(const CommandWords& words);

struct NameMatch {
  std::vector<size_t> best;         // the names that fit equally best, in the order given
  std::vector<std::string> unused;  // the words that fit no word of the first of them
};

// The names whose words the command words cover best, whatever other words
// stand around them. A word covers a name's word when it is the same word,
// sounds the same in the other script (शर्मा, Sharma), begins it with four
// letters or more, or across scripts has its consonants (वर्मा, Verma); case,
// blanks and punctuation do not count. A word many names share counts for
// less, a name said whole beats one said in part, and a name that is exactly
// the words beats them all. Empty when no word covers any name.
NameMatch bestNames(const std::vector<std::string>& words, const std::vector<std::string>& names);

}  // namespace hisabot::planner

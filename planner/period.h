// The period a command names in words or dates ("pichle mahine", "Q2",
// "1.7.2024 se 31.7.2024 tak"), as a pure function of the command, today and
// Tally's current period. The financial year runs from April to March.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "planner/words.h"

namespace hisabot::planner {

struct DateSpan {
  std::string from, to;  // YYYY-MM-DD
};

struct NamedPeriod {
  DateSpan span;
  std::vector<size_t> used;  // the command words that named it
};

// The period the words name, if any. `today` is YYYY-MM-DD; `tally` is Tally's
// current period, the start of "till B" and "as on B". A range whose start is
// after its end names nothing.
std::optional<NamedPeriod> namedPeriod(const CommandWords& words, std::string_view today, const DateSpan& tally);

// The first words shaped like a date that does not exist ("31/4/2024", "31st
// april"), as the normalised command has them; empty when there are none.
std::string impossibleDate(const CommandWords& words, std::string_view today);

}  // namespace hisabot::planner

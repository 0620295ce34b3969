// Fuzz target: any command text, on any day, alone or as a follow-up of a
// report, gives a report or an answer in words, and a period, when one is named,
// that runs forward between two real dates.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "planner/ready_reports.h"

namespace {

bool isoShaped(const std::string& d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (d[i] < '0' || d[i] > '9') return false;
  }
  return true;
}

void checkPlan(const hisabot::planner::Plan& plan) {
  // A query, or an answer in words (help, or a refusal such as a date that does not exist), never both.
  if (plan.SQL.empty() == plan.Answer.empty()) std::abort();
  if (plan.From.empty() != plan.To.empty()) std::abort();
  if (!plan.From.empty() && (!isoShaped(plan.From) || !isoShaped(plan.To) || plan.From > plan.To)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the day, so month ends, leap days and year ends all come up.
  if (size == 0) return 0;
  static const char* const days[] = {"2025-02-12", "2024-02-29", "2025-03-31", "2024-12-31", "2025-01-01"};
  std::string_view today = days[data[0] % 5];
  std::string_view command(reinterpret_cast<const char*>(data) + 1, size - 1);
  const hisabot::planner::DateSpan tally{"2024-04-01", "2025-03-31"};
  static const hisabot::planner::Plan previous = hisabot::planner::builtinPlan("pichle mahine ki bikri", today, tally);
  checkPlan(hisabot::planner::builtinPlan(command, today, tally));
  checkPlan(hisabot::planner::builtinPlan(command, today, tally, &previous));
  return 0;
}

// The ready-made reports and the matcher that turns a command into one of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "planner/period.h"
#include "planner/plan.h"

namespace hisabot::planner {

// Which side of the books a list of amounts to come in or to go out shows; `both` is the one list of the two
// together, which takes the place of one side's list when a command asks for both sides.
enum class BookSide { none, receivable, payable, both };

// What a menu command puts before a report's code: "rpt-debtors".
inline constexpr std::string_view kReportCodePrefix = "rpt-";

struct ReadyReport {
  std::string ID;  // the code after kReportCodePrefix in a menu command
  std::string Title;
  std::string Menu;               // the add-on's menu that lists it
  std::vector<std::string> Need;  // datasets Tally must send
  std::string SQL;                // one SELECT over the snapshot; bill reports age bills as on :asof
  // The columns the report's Total row adds up; none for a report whose rows do not add up or
  // that carries its own totals.
  std::vector<std::string> Totals = {};
  // For a report of flows read from ledger balances: what it runs when the
  // command names a period, the period's own entries.
  std::vector<std::string> FlowNeed = {};
  std::string FlowSQL = {};
  bool AsOn = false;        // balances as on the period's end, titled with that day alone
  bool YearToDate = false;  // final accounts: income and expenses from the start of the year
  bool CarriesIn = false;   // runs month by month from the year's start, as the credit set-off does
  // Narrowed to one name: the reports whose rows serve a party or an item in its place, or the SQL of
  // the ledger statement it turns into; all empty when it narrows by its own Party or Item column.
  std::string PartyReport = {};
  std::string ItemReport = {};
  std::string StatementSQL = {};
  BookSide Side = BookSide::none;
};

// The catalogue in table order, which is also the matcher's order of preference, read once from the
// embedded table; a catalogue that does not load stops the program, as no build should carry one.
const std::vector<ReadyReport>& readyReports();

// The plan of the report that `command` names ("rpt-" + ID) or matches by its
// words (Need, SQL, Title), with the period the command names, if any, in From
// and To; the help plan, with the nearest reports, when no report fits.
// `today` and `tally` (Tally's current period) anchor the named period.
// `previous`, the plan this function made for the command before, lets a
// command that names only a period, or a name after a word such as "ab" or
// "sirf", repeat its report; the title says so.
Plan builtinPlan(std::string_view command, std::string_view today, const DateSpan& tally,
                 const Plan* previous = nullptr);

// The answer to a command that no report may serve, in the command's language:
// one asking to change the books, or naming a date that does not exist.
std::optional<Plan> refusedPlan(std::string_view command, std::string_view today);

}  // namespace hisabot::planner

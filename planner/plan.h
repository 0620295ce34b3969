// One query plan: what to fetch from Tally, for which period, and the SELECT to run.
#pragma once

#include <string>
#include <vector>

namespace hisabot::planner {

struct ChatMsg {
  std::string Role;  // "user" or "assistant"
  std::string Content;
};

struct Plan {
  // Exported fields, in JSON order: need, from, to, sql, title, message, answer.
  std::vector<std::string> Need;
  std::string From;
  std::string To;
  std::string SQL;
  std::string Title;
  std::string Message;
  std::string Answer;

  // Internal fields, never in JSON.
  std::string cmd;
  std::string today;  // YYYY-MM-DD
  // The day bills age from, bound as :asof: the end of the period the command names, else today.
  std::string asOf;
  std::string reply;  // the planner's plan as JSON text, for the conversation history
  std::string via;    // Name of the provider that answered
  std::string fbSQL;  // the matching ready-made report: the fallback
  std::string fbTitle;
  std::vector<std::string> totals;    // the ready-made report's columns its Total row adds up
  std::vector<std::string> fbTotals;  // the same for the fallback report
  bool yearToDate = false;            // the report runs from the start of its To date's financial year
  bool asOnTitle = false;             // balances as on To: the title names that day, not a range
  bool fbAsOnTitle = false;           // the same for the fallback report
  // The data starts with the financial year (or the books) so that figures carry in from the months
  // before the period; the report shows the period from shownFrom, bound as :shown_from.
  bool carriesIn = false;
  std::string shownFrom;
  std::string companyState, companyGstin;  // as Tally sent them, bound as :cmpstate and :cmpgstin
  std::vector<ChatMsg> msgs;
  std::string report;                  // the ready-made report's ID
  std::vector<std::string> nameWords;  // words that may name a party or an item
  std::string name;                    // the party or item the report is narrowed to, bound as :name
  std::string titleNote;               // kept at the end of the title when it is narrowed
  std::string booksFrom, lastEntry;    // the books' first day and the last entry's date, YYYY-MM-DD, if Tally sent them

  // Whether the period lies wholly before the books or after their last entry, when Tally sent both.
  bool outsideBooks() const { return !booksFrom.empty() && !lastEntry.empty() && (To < booksFrom || From > lastEntry); }
};

}  // namespace hisabot::planner

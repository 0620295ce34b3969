// Which ready-made report a command in words asks for: every report has its
// words (vocabulary.txt), and the report whose words the command covers best wins.
#pragma once

#include <vector>

#include "planner/messages.h"
#include "planner/ready_reports.h"
#include "planner/words.h"

namespace hisabot::planner {

struct ReportMatch {
  const ReadyReport* report = nullptr;  // none when no report has all its "must" words
  int score = 0;                        // how many of the report's word lines the command touches
  std::vector<size_t> used;             // the command words the report's words took
};

// The best-fitting report; between equal fits the one that takes more of the
// command's words ("ग्राहकों से कितना लेना है": the customers' debts, not their
// sales), then the earlier report in the catalogue.
ReportMatch matchReport(const CommandWords& words);

// A command in words for a catalogue row in the script of `lang`, to show the
// user the words that work; empty when the table has none in that script.
std::string reportExample(const ReadyReport& report, Lang lang);

// The `count` reports nearest to fitting, best first, for a command that fits none.
std::vector<const ReadyReport*> closestReports(const CommandWords& words, size_t count);

}  // namespace hisabot::planner

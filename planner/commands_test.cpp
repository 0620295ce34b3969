// The table of everyday commands: the report each one gets and the period it carries.
#include <gtest/gtest.h>

#include <cstdio>

#include "planner/command_table.h"
#include "planner/matcher.h"
#include "planner/ready_reports.h"

namespace hisabot::planner {

namespace {

using commands::kCommandTable, commands::kToday, commands::kTally, commands::CommandCase;

std::string reportOf(const Plan& plan) {
  for (const auto& r : readyReports()) {
    if (r.Title == plan.Title) return r.ID;
  }
  return plan.Title == "Help" ? "help" : "?";
}

TEST(Commands, EachGetsItsReportAndPeriod) {
  size_t reports = 0, periods = 0, total = std::size(kCommandTable);
  for (const CommandCase& c : kCommandTable) {
    Plan plan = builtinPlan(c.command, kToday, kTally);
    bool reportOk = reportOf(plan) == c.report;
    bool periodOk = plan.From == c.from && plan.To == c.to;
    reports += reportOk;
    periods += periodOk;
    EXPECT_TRUE(reportOk) << c.command << ": " << reportOf(plan) << ", expected " << c.report;
    EXPECT_TRUE(periodOk) << c.command << ": " << plan.From << ".." << plan.To << ", expected " << c.from << ".."
                          << c.to;
  }
  std::printf("report %zu/%zu, period %zu/%zu\n", reports, total, periods, total);
}

}  // namespace

// The words the period and the report took are known, so the rest (a party's
// name, say) can be read apart.
TEST(Commands, ConsumedWordsAreKnown) {
  CommandWords words = commandWords("Sharma Traders ki bikri pichle mahine");
  auto period = namedPeriod(words, kToday, kTally);
  ASSERT_TRUE(period);
  EXPECT_EQ(period->used, (std::vector<size_t>{4, 5}));
  ReportMatch match = matchReport(words);
  ASSERT_TRUE(match.report);
  EXPECT_EQ(match.report->ID, "sales_month");
  EXPECT_EQ(match.used, (std::vector<size_t>{3, 5}));
  EXPECT_EQ(words.word(0), "sharma");
}

}  // namespace hisabot::planner

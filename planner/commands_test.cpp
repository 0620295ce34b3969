// The table of everyday commands: the report each one gets and the period it carries.
#include <gtest/gtest.h>

#include <cstdio>

#include "planner/command_table.h"
#include "planner/matcher.h"
#include "planner/ready_reports.h"

namespace hisabot::planner {

namespace {

using commands::kCommandTable, commands::kToday, commands::kTally, commands::CommandCase;

// The report of the plan's title, or "help".
std::string reportByTitle(const Plan& plan) {
  for (const auto& r : readyReports()) {
    if (r.Title == plan.Title) return r.ID;
  }
  return plan.Title == "Help" ? "help" : "?";
}

TEST(Commands, EachGetsItsReportAndPeriod) {
  size_t reports = 0, periods = 0, total = std::size(kCommandTable);
  for (const CommandCase& c : kCommandTable) {
    Plan plan = builtinPlan(c.command, kToday, kTally);
    bool reportOk = reportByTitle(plan) == c.report;
    bool periodOk = plan.From == c.from && plan.To == c.to;
    reports += reportOk;
    periods += periodOk;
    EXPECT_TRUE(reportOk) << c.command << ": " << reportByTitle(plan) << ", expected " << c.report;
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

namespace hisabot::planner {

namespace {

// A command no report may serve gets one plain sentence, in its own script;
// `answer` is the start of the reply, empty where the command is served.
struct Refusal {
  const char* command;
  const char* answer;
};

const Refusal kRefusals[] = {
    {"delete the voucher of sharma", "Hisabot only reads your books; it never changes them."},
    {"sharma ka ledger hatao", "Hisabot only reads your books; it never changes them."},
    {"शर्मा का लेजर हटाओ", "हिसाबॉट केवल आपकी बहियाँ पढ़ता है; उनमें कोई बदलाव नहीं करता।"},
    {"sales of 31/4/2024", "'31/4/2024' is not a date."},
    {"31st april 2024 ki bikri", "'31st april 2024' is not a date."},
    {"day book of 30 feb", "'30 feb' is not a date."},
    {"29.2.2023 se 31.3.2023 tak ki kharid", "'29.2.2023' is not a date."},
    {"31 अप्रैल की बिक्री", "'31 अप्रैल' कोई तारीख़ नहीं है।"},
    // served as asked: a financial year, a day that exists, "after" is no "alter"
    {"fy 22-23 expenses", ""},
    {"sales of 29/2/2024", ""},
    {"sales after 1 april", ""},
    {"gst rate 2.5 wali bikri", ""},
};

}  // namespace

TEST(Commands, RefusedInTheirOwnScript) {
  for (const Refusal& r : kRefusals) {
    Plan plan = builtinPlan(r.command, kToday, kTally);
    if (*r.answer == '\0') {
      EXPECT_FALSE(refusedPlan(r.command, kToday)) << r.command;
      continue;
    }
    EXPECT_TRUE(plan.SQL.empty() && plan.Need.empty()) << r.command;
    EXPECT_EQ(plan.Answer.substr(0, std::string(r.answer).size()), r.answer) << r.command;
  }
}

TEST(Commands, HelpComesInTheCommandsScript) {
  EXPECT_EQ(builtinPlan("wholesale", kToday, kTally).Answer.substr(0, 35), "This command needs an AI provider.\n");
  std::string hindi = builtinPlan("नमस्ते जी", kToday, kTally).Answer;
  EXPECT_NE(hindi.find("क्या आपका मतलब यह था:"), std::string::npos) << hindi;
  EXPECT_EQ(hindi.find("Did you mean"), std::string::npos) << hindi;
  // The example after "या लिखें:" of each suggestion is a command in Devanagari.
  for (size_t at = hindi.find("या लिखें: "); at != std::string::npos; at = hindi.find("या लिखें: ", at + 1)) {
    std::string example = hindi.substr(at + std::string("या लिखें: ").size());
    example = example.substr(0, example.find('\n'));
    EXPECT_EQ(commandLang(example), Lang::hi) << example;
  }
  EXPECT_NE(hindi.find("या लिखें: "), std::string::npos) << hindi;
}

}  // namespace hisabot::planner

// The ready-made report catalogue and the plans made from it.
#include "planner/ready_reports.h"

#include <cstdio>
#include <cstdlib>

#include "planner/matcher.h"
#include "planner/messages.h"
#include "planner/names.h"
#include "planner/narrowing.h"
#include "planner/report_catalogue.h"
#include "planner/requests.h"

namespace hisabot::planner {

namespace {

const ReadyReport* byId(std::string_view id) {
  for (const auto& report : readyReports()) {
    if (report.ID == id) return &report;
  }
  return nullptr;
}

const ReadyReport* byCode(std::string_view text) {
  return text.starts_with(kReportCodePrefix) ? byId(text.substr(kReportCodePrefix.size())) : nullptr;
}

constexpr size_t kSuggestions = 3;

// A named period fills the plan's dates; a report of flows then reads the
// period's entries, as the closing balance of an income or expense ledger runs
// from the start of the financial year.
Plan planOf(const ReadyReport& report, const std::optional<NamedPeriod>& period) {
  Plan plan;
  bool flow = period && !report.FlowSQL.empty();
  plan.Need = flow ? report.FlowNeed : report.Need;
  plan.SQL = flow ? report.FlowSQL : report.SQL;
  plan.Title = report.Title;
  plan.totals = report.Totals;
  plan.yearToDate = report.YearToDate;
  plan.asOnTitle = report.AsOn;
  plan.carriesIn = report.CarriesIn;
  if (period) {
    plan.From = period->span.from;
    plan.To = period->span.to;
    plan.asOf = period->span.to;
  }
  return plan;
}

Plan helpPlan(const CommandWords& words, Lang lang) {
  Plan plan;
  plan.Title = "Help";
  plan.Answer = say(lang, "help") + "\n" + say(lang, "did_you_mean");
  for (const ReadyReport* r : closestReports(words, kSuggestions)) {
    plan.Answer += "\n   " + say(lang, "suggestion", {r->Title, r->Menu, reportExample(*r, lang)});
  }
  return plan;
}

Plan answerPlan(std::string title, std::string answer) {
  Plan plan;
  plan.Title = std::move(title);
  plan.Answer = std::move(answer);
  return plan;
}

}  // namespace

const std::vector<ReadyReport>& readyReports() {
  static const std::vector<ReadyReport> reports = [] {
    Res<std::vector<ReadyReport>> read = readReportCatalogue(reportCatalogueFiles());
    if (!read.ok()) {
      std::fprintf(stderr, "hisabot: the report catalogue does not load: %s\n", read.error().msg.c_str());
      std::abort();
    }
    return std::move(read.value());
  }();
  return reports;
}

std::optional<Plan> refusedPlan(std::string_view command, std::string_view today) {
  CommandWords words = commandWords(command);
  Lang lang = commandLang(command);
  if (asksToChange(words)) return answerPlan("Read only", say(lang, "read_only"));
  std::string notADate = impossibleDate(words, today);
  if (!notADate.empty()) return answerPlan("Not a date", say(lang, "not_a_date", {notADate}));
  return std::nullopt;
}

namespace {

std::optional<NamedPeriod> periodOf(const Plan& plan) {
  if (plan.From.empty()) return std::nullopt;
  return NamedPeriod{{plan.From, plan.To}, {}};
}

// A command with a period, or with a name and a word that carries on ("ab
// sirf Verma ka", "aur June mein?"), but no report: the previous report again,
// with what the command changes and the rest as before.
std::optional<Plan> followUp(const CommandWords& words, const std::optional<NamedPeriod>& period, const Plan& previous) {
  const ReadyReport* report = byId(previous.report);
  if (!report) return std::nullopt;
  std::vector<std::string> names = leftoverWords(words, period ? period->used : std::vector<size_t>{});
  bool newName = !names.empty() && hasFollowUpWord(words);
  if (!period && !newName) return std::nullopt;
  Plan plan = planOf(*report, period ? period : periodOf(previous));
  plan.report = report->ID;
  plan.nameWords = newName ? names : previous.nameWords;
  plan.titleNote = std::string(" (as before, new ") + (newName && period ? "name and period" : newName ? "name" : "period") + ")";
  plan.Title += plan.titleNote;
  if (!plan.nameWords.empty()) askForNames(plan);
  return plan;
}

}  // namespace

Plan builtinPlan(std::string_view command, std::string_view today, const DateSpan& tally, const Plan* previous) {
  CommandWords words = commandWords(command);
  if (const ReadyReport* report = byCode(words.text)) {
    Plan plan = planOf(*report, std::nullopt);
    plan.report = report->ID;
    return plan;
  }
  if (std::optional<Plan> refused = refusedPlan(command, today)) return *refused;
  ReportMatch match = matchReport(words);
  std::optional<NamedPeriod> period = namedPeriod(words, today, tally);
  if (!match.report) {
    std::optional<Plan> again = previous ? followUp(words, period, *previous) : std::nullopt;
    return again ? *again : helpPlan(words, commandLang(command));
  }
  Plan plan = planOf(*match.report, period);
  plan.report = match.report->ID;
  if (period) match.used.insert(match.used.end(), period->used.begin(), period->used.end());
  plan.nameWords = leftoverWords(words, match.used);
  if (!plan.nameWords.empty()) askForNames(plan);
  plan.yearToDate = plan.yearToDate && plan.nameWords.empty();  // a ledger's statement keeps its period
  return plan;
}

}  // namespace hisabot::planner

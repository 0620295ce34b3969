// Narrowing a ready-made report to a named party or item.
#include "planner/narrowing.h"

#include <algorithm>

#include "intake/datasets.h"
#include "planner/messages.h"
#include "planner/names.h"
#include "planner/ready_reports.h"
#include "planner/requests.h"

namespace hisabot::planner {

namespace {

constexpr size_t kNamesAsked = 10;

const ReadyReport* reportById(std::string_view id) {
  for (const ReadyReport& r : readyReports()) {
    if (r.ID == id) return &r;
  }
  return nullptr;
}

bool hasColumn(const ReadyReport* report, std::string_view column) {
  return report->SQL.find("AS \"" + std::string(column) + "\"") != std::string::npos;
}

// What a report turns into for one party or one item: the reports the catalogue
// names for it, else itself when it has the column; or a ledger's statement.
struct Targets {
  const ReadyReport* party = nullptr;
  const ReadyReport* item = nullptr;
  const std::string* statement = nullptr;  // the statement's SQL
};

Targets targetsOf(std::string_view id) {
  const ReadyReport* self = reportById(id);
  if (!self) return {};
  if (!self->StatementSQL.empty()) return {nullptr, nullptr, &self->StatementSQL};
  if (!self->PartyReport.empty() || !self->ItemReport.empty()) {
    return {reportById(self->PartyReport), reportById(self->ItemReport)};
  }
  return {hasColumn(self, "Party") ? self : nullptr, hasColumn(self, "Item") ? self : nullptr};
}

void addNeed(Plan& plan, std::string_view name) {
  if (std::find(plan.Need.begin(), plan.Need.end(), name) == plan.Need.end()) plan.Need.emplace_back(name);
}

void addNeeds(Plan& plan, const std::vector<std::string>& names) {
  for (const std::string& name : names) addNeed(plan, name);
}

std::string spaced(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The note goes first: it says how the grid differs from what was asked.
void noteFirst(Plan& plan, const std::string& note) {
  plan.Message = note + (plan.Message.empty() ? "" : "  " + plan.Message);
}

// Words beside a name that was found changed nothing; they go after any other note.
void noteUnused(Plan& plan, const std::vector<std::string>& words) {
  std::string note = say(commandLang(plan.cmd), "words_not_understood", {joined(words)});
  plan.Message += (plan.Message.empty() ? "" : "  ") + note;
}

// Words that named no one: a condition the report cannot apply, or a name the books lack.
void noteUnmatched(Plan& plan, const Targets& t) {
  Lang lang = commandLang(plan.cmd);
  std::string words = spaced(plan.nameWords);
  if (setsCondition(plan.nameWords)) return noteFirst(plan, say(lang, "condition_not_applied", {words}));
  std::string shown = say(lang, t.statement                ? "all_ledgers"
                                : t.item && !t.party       ? "all_items"
                                : t.item                   ? "all_parties_items"
                                                           : "all_parties");
  noteFirst(plan, say(lang, "name_not_found", {words, shown}));
}

// A report with no party or item column: the words either name someone it
// cannot be narrowed to, or changed nothing at all.
void noteNotNarrowable(Plan& plan, const CompanyNames& names) {
  Lang lang = commandLang(plan.cmd);
  std::string words = spaced(plan.nameWords);
  if (setsCondition(plan.nameWords)) return noteFirst(plan, say(lang, "condition_not_applied", {words}));
  std::vector<std::string> all = names.ledgers;
  all.insert(all.end(), names.items.begin(), names.items.end());
  if (!bestNames(plan.nameWords, all).best.empty()) return noteFirst(plan, say(lang, "not_per_name", {words}));
  noteFirst(plan, say(lang, "words_not_understood", {joined(plan.nameWords)}));
}

void askWhichOne(Plan& plan, const std::vector<std::string>& names) {
  std::vector<std::string> shown(names.begin(), names.begin() + static_cast<long>(std::min(names.size(), kNamesAsked)));
  plan.SQL.clear();
  std::string list = joined(shown);
  Lang lang = commandLang(plan.cmd);
  if (names.size() > shown.size()) list += " " + say(lang, "and_more", {std::to_string(names.size() - shown.size())});
  plan.Answer = say(lang, "which_one", {list});
}

// The report's rows of one party or item; the name stays a bound parameter.
void narrow(Plan& plan, const ReadyReport& target, std::string_view column, const std::string& name) {
  std::string sql = &target == reportById(plan.report) ? plan.SQL : target.SQL;
  plan.SQL = "SELECT * FROM (" + sql + ") WHERE \"" + std::string(column) + "\" = :name";
  plan.Title = target.Title + ": " + name + plan.titleNote;
  plan.totals = target.Totals;
  plan.name = name;
}

}  // namespace

void askForNames(Plan& plan) {
  Targets t = targetsOf(plan.report);
  using intake::datasetName;
  if (t.statement) {
    addNeed(plan, datasetName("ledgers"));
    addNeed(plan, datasetName("vouchers"));
  }
  if (t.party) {
    addNeeds(plan, t.party->Need);
    addNeed(plan, datasetName("ledgers"));
  }
  if (t.item) {
    addNeeds(plan, t.item->Need);
    addNeed(plan, datasetName("stock"));
  }
}

void narrowToName(Plan& plan, const CompanyNames& names) {
  if (plan.nameWords.empty()) return;
  Targets t = targetsOf(plan.report);
  // Parties first, items after, so one list of candidates serves both.
  std::vector<std::string> candidates;
  if (t.party || t.statement) candidates = names.ledgers;
  size_t firstItem = candidates.size();
  if (t.item) candidates.insert(candidates.end(), names.items.begin(), names.items.end());
  if (!t.party && !t.item && !t.statement) return noteNotNarrowable(plan, names);
  std::vector<std::string> best;
  bool item = false;
  NameMatch match = bestNames(plan.nameWords, candidates);
  for (size_t i : match.best) {
    if (std::find(best.begin(), best.end(), candidates[i]) != best.end()) continue;
    best.push_back(candidates[i]);
    item = i >= firstItem;
  }
  if (best.empty()) return noteUnmatched(plan, t);
  if (best.size() > 1) return askWhichOne(plan, best);
  if (!match.unused.empty()) noteUnused(plan, match.unused);
  if (item) return narrow(plan, *t.item, "Item", best.front());
  if (t.party) return narrow(plan, *t.party, "Party", best.front());
  plan.SQL = *t.statement;
  plan.totals.clear();  // the statement carries its own opening and closing balances
  plan.asOnTitle = false;  // a statement runs over its period
  plan.Title = "Ledger Statement: " + best.front() + plan.titleNote;
  plan.name = best.front();
}

}  // namespace hisabot::planner

// /plan: decides the datasets, the period and the query for one command.
#include <re2/re2.h>

#include <algorithm>
#include <initializer_list>
#include <unordered_map>

#include "ask/endpoints.h"
#include "ask/envelopes.h"
#include "ask/state.h"
#include "base/table_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "intake/body.h"
#include "intake/datasets.h"
#include "intake/values.h"
#include "planner/messages.h"
#include "planner/names.h"
#include "planner/planner.h"
#include "planner/ready_reports.h"

namespace hisabot::ask {

namespace {

using intake::requestTag;

// Enough of an unreadable AI reply in log.txt to see what came back.
constexpr size_t kMaxLoggedReply = 2000;

using TagMap = std::unordered_map<std::string, std::string>;

TagMap tagMap(const std::string& body) {
  TagMap tags;
  for (intake::leaf& l : intake::leaves(body)) tags[l.tag] = std::move(l.text);  // a later leaf wins
  return tags;
}

std::string tagValue(const TagMap& tags, std::string_view tag) {
  auto it = tags.find(std::string(tag));
  return it == tags.end() ? "" : it->second;
}

bool isIsoShape(const std::string& d) {
  static const RE2 shape("\\d{4}-\\d{2}-\\d{2}");
  return RE2::FullMatch(d, shape);
}

std::string firstValidDate(std::initializer_list<std::string> candidates) {
  for (const std::string& c : candidates) {
    std::string d = intake::isoDate(c);
    if (intake::validDate(d)) return d;
  }
  return "";
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string listText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? " " : "") + items[i];
  return out + "]";
}

using Period = planner::DateSpan;

Period tallyPeriod(runtime::Log& log, const TagMap& tags, const Query& query, const std::string& today) {
  std::string sentFrom = tagValue(tags, requestTag("PFROM")), sentFrom2 = tagValue(tags, requestTag("PFROM2"));
  Period p{firstValidDate({sentFrom, sentFrom2, queryValue(query, "f")}),
           firstValidDate({tagValue(tags, requestTag("PTO")), tagValue(tags, requestTag("PTO2")),
                           queryValue(query, "t")})};
  if (!p.from.empty() && !p.to.empty() && p.from <= p.to) return p;
  log.line("  ! Tally period not received (PFROM=" + quoted(sentFrom) + " PFROM2=" + quoted(sentFrom2) +
          " f=" + quoted(queryValue(query, "f")) + "); using the financial year of " + today);
  auto [from, to] = financialYear(today);
  return {from, to};
}

std::vector<planner::ChatMsg> plannerMessages(AskState& state, const std::string& company, const std::string& today,
                                     const Period& period, const std::string& command) {
  std::vector<planner::ChatMsg> msgs;
  {
    MutexLock lock(state.mutex);
    size_t skip = state.history.size() > kHistorySent ? state.history.size() - kHistorySent : 0;
    for (size_t i = skip; i < state.history.size(); ++i) {
      msgs.push_back({"user", state.history[i].cmd});
      msgs.push_back({"assistant", state.history[i].reply});
    }
  }
  msgs.push_back({"user", "Company: " + company + "\nToday: " + today + "\nCurrent Tally period: " + period.from +
                              " to " + period.to + "\n\nCommand: " + command});
  return msgs;
}

// The failure in plain words; its text, which may hold the provider's raw
// reply, is already in log.txt and never reaches the user.
planner::Plan fallbackAfterFailure(const std::string& command, const std::string& today, const Period& period, const Err& err) {
  planner::Plan plan = builtinPlan(command, today, period);
  planner::Lang lang = planner::commandLang(command);
  std::string note = planner::say(lang, planner::aiFailureKey(err));
  if (plan.SQL.empty()) {
    plan.Answer = note + "\n" + plan.Answer;
    return plan;
  }
  note += " " + planner::say(lang, "closest_report", {plan.Title});
  plan.Message = note + (plan.Message.empty() ? "" : "  " + plan.Message);
  return plan;
}

planner::Plan aiPlan(AskState& state, const std::string& command, const std::string& company, const std::string& today,
            const Period& period) {
  std::vector<planner::ChatMsg> msgs = plannerMessages(state, company, today, period, command);
  auto reply = planner::callAI(state.services, planner::plannerPrompt(), msgs);
  if (!reply.ok()) return fallbackAfterFailure(command, today, period, reply.error());
  auto extracted = planner::extractPlan(reply.value().text);
  if (!extracted.ok()) {
    state.services.log().line("  ! " + reply.value().via + ": " + extracted.error().msg + "; the reply was: " + shortened(reply.value().text, kMaxLoggedReply));
    return fallbackAfterFailure(command, today, period, extracted.error());
  }
  planner::Plan plan = std::move(extracted.value());
  plan.via = reply.value().via;
  plan.msgs = std::move(msgs);
  plan.reply = planner::planJSON(plan);
  if (plan.SQL.empty()) return plan;
  // The AI's dates stand only when the command names a period as the ready-made reports read it.
  if (!planner::namedPeriod(planner::commandWords(command), today, period)) {
    plan.From = period.from;
    plan.To = period.to;
  }
  planner::Plan ready = builtinPlan(command, today, period);
  if (!ready.SQL.empty()) {
    plan.asOf = ready.asOf;
    plan.fbSQL = ready.SQL;
    plan.fbTitle = ready.Title;
    plan.fbTotals = ready.totals;
    plan.fbAsOnTitle = ready.asOnTitle;
    plan.Need.insert(plan.Need.end(), ready.Need.begin(), ready.Need.end());
  }
  return plan;
}

// A ready-made plan, which may carry on from the previous one ("aur June mein?").
planner::Plan readyPlan(AskState& state, const std::string& command, const std::string& today, const Period& period) {
  std::shared_ptr<const planner::Plan> previous;
  {
    MutexLock lock(state.mutex);
    previous = state.lastReady;
  }
  planner::Plan plan = planner::builtinPlan(command, today, period, previous.get());
  if (!plan.report.empty()) {
    MutexLock lock(state.mutex);
    state.lastReady = std::make_shared<const planner::Plan>(plan);
  }
  return plan;
}

std::vector<std::string> knownDatasets(const std::vector<std::string>& need) {
  std::vector<std::string> kept;
  for (const std::string& name : need) {
    if (intake::findDataset(name) && std::find(kept.begin(), kept.end(), name) == kept.end()) kept.push_back(name);
  }
  for (size_t i = 0, asked = kept.size(); i < asked; ++i) {
    std::string_view with = intake::findDataset(kept[i])->takenWith;
    for (size_t w = 0; w < tableWordCount(with); ++w) {
      std::string name(tableWord(with, w));
      if (std::find(kept.begin(), kept.end(), name) == kept.end()) kept.push_back(name);
    }
  }
  return kept;
}

void settlePeriod(planner::Plan& plan, const Period& tally) {
  plan.From = intake::isoDate(plan.From);
  if (!intake::validDate(plan.From)) plan.From = tally.from;
  plan.To = intake::isoDate(plan.To);
  if (!intake::validDate(plan.To)) plan.To = tally.to;
  if (plan.From > plan.To) {
    plan.From = tally.from;
    plan.To = tally.to;
  }
  if (!plan.yearToDate && !plan.carriesIn) return;
  // The year starts no earlier than the books: there is nothing, not even a balance, before them.
  std::string start = financialYear(plan.To).first;
  if (plan.booksFrom > start && plan.booksFrom <= plan.To) start = plan.booksFrom;
  if (plan.carriesIn) {
    plan.shownFrom = plan.From;
    start = std::min(start, plan.From);
  }
  plan.From = start;
}

// Check Setup's fixed command: every dataset over one day, the last of Tally's period, and a grid of what
// arrived, so the user's screen shows each exchange and what the bridge received.
constexpr std::string_view kCheckSetupCommand = "hisabot-check-setup";

std::string sqlText(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The change marks with the plan, and what the bridge keeps between commands.
std::string marksStep(const std::optional<BooksMarks>& marks, const std::string& cacheState) {
  std::string received = marks ? "AltVchId " + std::to_string(marks->vouchers) + ", AltMstId " +
                                     std::to_string(marks->masters) + ", data kept: " + cacheState
                               : "none: every command reads Tally again";
  return " UNION ALL SELECT 'Change marks (/plan)', " + sqlText(marks ? "passed" : "not sent") + ", " + sqlText(received);
}

planner::Plan checkSetupPlan(const Period& tally, const std::optional<BooksMarks>& marks, const std::string& cacheState) {
  planner::Plan plan;
  plan.Title = "Check Setup";
  for (const intake::Dataset& d : intake::datasets) plan.Need.emplace_back(d.name);
  plan.From = plan.To = tally.to;
  auto step = [](const char* name, const char* table) {
    return std::string(" UNION ALL SELECT 'Data: ") + name + " (/data)', CASE WHEN COUNT(*) > 0 THEN 'passed'" +
           " ELSE 'no rows' END, COUNT(*) || ' rows' FROM " + table;
  };
  plan.SQL = R"sql(SELECT 'Plan (/plan)' AS "Step", 'passed' AS "Result",)sql"
             R"sql( 'period ' || :from || ' to ' || :to AS "What the bridge received")sql" +
             step("groups", "groups") + step("ledgers", "ledgers") + step("stock items", "stock_items") +
             step("vouchers of the day", "voucher_entries") + step("inventory of the day", "inventory_entries") +
             step("bills", "bills") +
             marksStep(marks, cacheState) +
             R"sql( UNION ALL SELECT 'Run and rows (/run, /rows)', 'passed', 'this grid (encoding and wrappers: log.txt)')sql";
  return plan;
}

bool isReadyMadeCommand(const std::string& command) {
  return lowerAscii(trimAsciiSpace(command)).starts_with(planner::kReportCodePrefix);
}

// The command's number; the data and the result of the one before it stop counting, and the
// rows it received (perhaps hundreds of megabytes) go now rather than after planning.
uint64_t startPlan(AskState& state) {
  MutexLock lock(state.mutex);
  state.currentPlan = ++state.plansMade;
  if (state.currentPlan == 0) state.currentPlan = ++state.plansMade;  // 0 means none
  state.pendingPlan.reset();
  state.received.clear();
  state.dataFault.clear();
  state.pendingMarks.reset();
  return state.currentPlan;
}

// What the cache serves of the plan's datasets, with the time it was read on the message line.
// Check Setup and a command that asks for fresh data take none, so every dataset is exported; a
// command without marks is never served.
CacheHit fromCache(AskState& state, planner::Plan& plan, const std::optional<BooksMarks>& marks, bool fresh) {
  CacheHit hit;
  hit.missing = plan.Need;
  if (!marks || fresh || plan.Need.empty()) return hit;
  hit = state.cache.lookup(*marks, plan.From, plan.To, plan.Need);
  if (hit.rows.empty()) return hit;
  std::string names;
  for (const auto& [name, rows] : hit.rows) names += (names.empty() ? "" : ", ") + name;
  state.services.log().line("  from the data read at " + hit.readAt + ": " + names);
  std::string note = planner::say(planner::commandLang(plan.cmd), "cached_data", {hit.readAt});
  plan.Message = std::string(trimAsciiSpace(plan.Message + "  " + note));
  return hit;
}

}  // namespace

std::pair<std::string, std::string> financialYear(const std::string& today) {
  int year = std::stoi(today.substr(0, 4)), month = std::stoi(today.substr(5, 2));
  int start = month <= 3 ? year - 1 : year;
  return {std::to_string(start) + "-04-01", std::to_string(start + 1) + "-03-31"};
}

std::string handlePlan(AskState& state, const std::string& body, const Query& query) {
  if (body.size() >= kMaxPlanBodyBytes) {  // cut where the server stopped holding it
    state.services.log().line("> Command: (" + std::to_string(body.size()) + " bytes or more)");
    return planXML("ERR", kCommandTooLong, "", "", {});
  }
  TagMap tags = tagMap(body);
  std::string command = tagValue(tags, requestTag("CMD"));
  if (command.empty()) command = std::string(trimAsciiSpace(queryValue(query, "q")));
  std::string today = intake::isoDate(tagValue(tags, requestTag("TODAY")));
  // The shape alone would let "99999999" through and send Tally a period it cannot read.
  if (!isIsoShape(today) || !intake::validDate(today)) today = state.services.clock().date();
  Period period = tallyPeriod(state.services.log(), tags, query, today);
  state.services.log().line("> Command: " + command);
  if (command.empty()) return planXML("ERR", "The command did not reach the bridge (" + intake::diag(body) + ").", "", "", {});
  if (command.size() > kMaxCommandBytes) return planXML("ERR", kCommandTooLong, "", "", {});
  const uint64_t number = startPlan(state);

  bool readyMade = state.services.config().get().Provider == "builtin" || isReadyMadeCommand(command);
  std::optional<planner::Plan> refused = readyMade ? std::nullopt : planner::refusedPlan(command, today);
  const std::string company = tagValue(tags, requestTag("COMPANY"));
  std::optional<BooksMarks> marks = booksMarks(company, tagValue(tags, requestTag("BOOKSFROM")),
                                               tagValue(tags, requestTag("ALTVCHID")), tagValue(tags, requestTag("ALTMSTID")));
  const bool checkSetup = command == kCheckSetupCommand;
  auto plan = std::make_shared<planner::Plan>(checkSetup ? checkSetupPlan(period, marks, state.cache.stateText())
                                               : readyMade ? readyPlan(state, command, today, period)
                                               : refused   ? std::move(*refused)
                                                           : aiPlan(state, command, company, today, period));
  plan->Need = knownDatasets(plan->Need);
  plan->booksFrom = firstValidDate({tagValue(tags, requestTag("BOOKSFROM"))});
  plan->lastEntry = firstValidDate({tagValue(tags, requestTag("LASTENTRY"))});
  plan->companyState = std::string(trimAsciiSpace(tagValue(tags, requestTag("CMPSTATE"))));
  plan->companyGstin = std::string(trimAsciiSpace(tagValue(tags, requestTag("CMPGSTIN"))));
  settlePeriod(*plan, period);
  plan->cmd = command;
  plan->today = today;
  // A bill is not overdue on a day that has not come: a period ending later ages bills as on today.
  if (plan->asOf.empty() || plan->asOf > today) plan->asOf = today;
  // A period wholly before the books has nothing to export, and a balance asked before they begin
  // is no figure at all; /run says so in words. After the last entry, balances still stand.
  if (!plan->booksFrom.empty() && plan->To < plan->booksFrom) plan->Need.clear();
  CacheHit hit = fromCache(state, *plan, marks, checkSetup || planner::asksFreshData(planner::commandWords(command)));
  bool published;
  {
    MutexLock lock(state.mutex);
    published = state.currentPlan == number;  // a /plan that started later has taken over
    if (published) {
      state.pendingPlan = plan;
      state.pendingMarks = marks;
      state.received = std::move(hit.rows);
    }
  }
  if (!published) {
    state.services.log().line("  ! " + std::string(kAnotherCommand));
    return planXML("ERR", kAnotherCommand, "", "", {});
  }
  std::string exported = hit.missing.size() == plan->Need.size() ? "" : " export=" + listText(hit.missing);
  state.services.log().line("  via=" + plan->via + " need=" + listText(plan->Need) + exported + " period=" + plan->From +
                            ".." + plan->To + " sql=" + plan->SQL);
  return planXML("OK", "", intake::tallyDate(plan->From), intake::tallyDate(plan->To), hit.missing, number);
}

}  // namespace hisabot::ask

// Running a plan: narrowing, the AI's repair round and the ready-made fallback.
#include "planner/execution.h"

#include <algorithm>

#include "base/text.h"
#include "planner/messages.h"
#include "planner/planner.h"

namespace hisabot::planner {

std::string_view repairPromptText();

namespace {

// The values a plan's SQL may name; they live as long as the plan.
grid::QueryBinds bindsOf(const Plan& p) {
  return {{":today", p.today},       {":asof", p.asOf},           {":name", p.name},
          {":from", p.From},         {":to", p.To},               {":shown_from", p.shownFrom},
          {":cmpstate", p.companyState}, {":cmpgstin", p.companyGstin}};
}

// What is left of the query's time; the repair round gets no fresh limit of its own.
std::chrono::milliseconds timeLeft(CallDeadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

// repair_prompt.txt with SQLite's complaint in place of {error}.
std::string repairRequest(std::string_view failure) {
  std::string text(trimAsciiSpace(repairPromptText()));
  const std::string_view mark = "{error}";
  size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), failure);
  return text;
}

// One round: the AI sees its own plan and SQLite's complaint.
void repair(runtime::Services& services, Plan& plan, const Runner& runner, CallDeadline deadline, Execution& out) {
  runtime::Log& log = services.log();
  const std::string failure = out.result->error().msg;
  log.line("  ! SQL error, asking the AI to fix it: " + failure);
  std::vector<ChatMsg> msgs = plan.msgs;
  msgs.push_back({"assistant", plan.reply});
  msgs.push_back({"user", repairRequest(failure)});
  auto reply = callAI(services, plannerPrompt(), msgs, deadline);
  if (!reply.ok()) return log.line("  ! the repair round failed: " + reply.error().msg);
  auto fixed = extractPlan(reply.value().text);
  if (!fixed.ok()) return log.line("  ! the repair round gave no plan: " + fixed.error().msg);
  if (fixed.value().SQL.empty()) return log.line("  ! the repair round gave no SQL");
  log.line("  sql (fixed): " + fixed.value().SQL);
  plan.SQL = std::move(fixed).value().SQL;
  out.repaired = true;
  out.result = runner.query(plan.SQL, bindsOf(plan), timeLeft(deadline));
}

// The report takes over only when it has something better to show: rows where the AI's query had
// none, or any result where that query failed.
void fallBack(runtime::Services& services, Plan& plan, const Runner& runner, Execution& out) {
  const bool failed = !out.result->ok();
  const std::string failure = failed ? "failed: " + out.result->error().msg : "gave no rows";
  services.log().line("  ! the AI's query " + failure + "; using the report \"" + plan.fbTitle + "\"");
  auto second = runner.query(plan.fbSQL, bindsOf(plan), grid::kQueryTimeLimit);
  if (!second.ok() || (!failed && second.value().rows.empty())) return;
  out.result = std::move(second);
  out.fellBack = true;
  // The grid is the ready-made report's, so the title no longer names the AI.
  plan.Title = plan.fbTitle;
  plan.asOnTitle = plan.fbAsOnTitle;
  plan.totals = plan.fbTotals;
  plan.Message = say(commandLang(plan.cmd), failed ? "ai_query_failed" : "ai_query_empty", {plan.fbTitle});
  plan.via.clear();
}

bool noRows(const Res<grid::QueryResult>& result) { return result.ok() && result.value().rows.empty(); }

}  // namespace

Execution execute(runtime::Services& services, Plan& plan, const Runner& runner) {
  Execution out;
  if (!plan.nameWords.empty()) {
    auto names = runner.names();
    if (!names.ok()) {
      out.result = names.error();
      return out;
    }
    narrowToName(plan, names.value());
    if (plan.SQL.empty()) return out;
  }
  const CallDeadline deadline = std::chrono::steady_clock::now() + grid::kQueryTimeLimit;
  out.result = runner.query(plan.SQL, bindsOf(plan), grid::kQueryTimeLimit);
  if (!out.result->ok() && !plan.msgs.empty()) repair(services, plan, runner, deadline, out);
  if ((!out.result->ok() || noRows(*out.result)) && !plan.fbSQL.empty()) fallBack(services, plan, runner, out);
  return out;
}

}  // namespace hisabot::planner

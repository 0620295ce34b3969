// How a plan runs on the books: narrowed to the name its words mean, its SQL run, one repair asked
// of the AI when SQLite refuses the AI's query, and the ready-made report in place of an AI query
// that failed or found nothing. The executor owns the snapshot; the planner reaches it only
// through a Runner, so it needs neither SQLite nor the endpoint's state.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "base/err.h"
#include "grid/query.h"
#include "planner/narrowing.h"
#include "planner/plan.h"
#include "runtime/services.h"

namespace hisabot::planner {

// What the executor lends the planner for one run.
struct Runner {
  // Runs one SELECT with the values it binds, stopped after `timeLimit`.
  std::function<Res<grid::QueryResult>(std::string_view sql, const grid::QueryBinds& binds,
                                       std::chrono::milliseconds timeLimit)>
      query;
  // The books' ledger and stock item names; asked for only when the plan has name words.
  std::function<Res<CompanyNames>()> names;
};

struct Execution {
  // The grid's rows, or why there are none (the names unread, the query failed); absent when
  // narrowing turned the plan into a question (its Answer) and nothing ran.
  std::optional<Res<grid::QueryResult>> result;
  bool repaired = false;  // the plan's SQL is now the AI's repair
  bool fellBack = false;  // the rows are the ready-made report's; the plan's Title, Message, via and totals say so
};

// Runs `plan` through `runner`, changing the plan as narrowing, the repair and the fallback do.
// The repair call and its query share the query's time limit; the fallback gets a limit of its own.
Execution execute(runtime::Services& services, Plan& plan, const Runner& runner);

}  // namespace hisabot::planner

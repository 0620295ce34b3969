// The request state between /plan, /data, /run and /rows, and the settings' model list.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ask/envelopes.h"
#include "base/mutex.h"
#include "intake/rows.h"
#include "planner/plan.h"

namespace hisabot::ask {

struct Exchange {
  std::string cmd;
  std::string reply;
};

inline constexpr size_t kHistoryKept = 6;
inline constexpr size_t kHistorySent = 3;

// One per bridge, shared by its handlers; a test makes its own.
struct AskState {
  Mutex mutex;
  // Replaced whole by /plan; /run changes its SQL, Title and Message in place, under the lock.
  std::shared_ptr<planner::Plan> pendingPlan GUARDED_BY(mutex);
  // Rows posted to /data since the last /plan. Shared so /run reads them outside the lock, and they
  // live on while it does.
  std::map<std::string, std::shared_ptr<const intake::Rows>> received GUARDED_BY(mutex);
  // Why data posted since the last /plan cannot be trusted whole; /run answers with it.
  std::string dataFault GUARDED_BY(mutex);
  std::deque<Exchange> history GUARDED_BY(mutex);  // oldest first, at most kHistoryKept
  // The last ready-made plan as the planner made it, before its period was settled; a command that
  // names only a period or a name repeats its report.
  std::shared_ptr<const planner::Plan> lastReady GUARDED_BY(mutex);
  // The last result's grid, replaced whole; /rows reads it without copying under the lock.
  std::shared_ptr<const Grid> lastRows GUARDED_BY(mutex);
  // The entries /models offers, replaced by each successful /setkey.
  std::vector<std::string> modelChoices GUARDED_BY(mutex);
};

// Adds an AI exchange to the history; ready-made plans (no reply) are not remembered.
void remember(AskState& state, const planner::Plan& plan) EXCLUDES(state.mutex);

}  // namespace hisabot::ask

// The request state between /plan, /data and /run, guarded by stateLock.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "intake/rows.h"
#include "planner/plan.h"

struct Exchange {
  std::string cmd;
  std::string reply;
};

struct AskState {
  // Replaced whole by /plan; /run changes its SQL, Title and Message in place.
  std::shared_ptr<Plan> pendingPlan;
  // Rows posted to /data since the last /plan. Shared so /run reads them outside the lock, and they
  // live on while it does.
  std::map<std::string, std::shared_ptr<const Rows>> received;
  // Why data posted since the last /plan cannot be trusted whole; /run answers with it.
  std::string dataFault;
  std::deque<Exchange> history;  // oldest first, at most kHistoryKept
};

inline constexpr size_t kHistoryKept = 6;
inline constexpr size_t kHistorySent = 3;

// The process-wide state; touch it only while holding stateLock().
AskState& askState();

// Empties the request state and the last result, as at the bridge's start.
void resetAskState();

// Adds an AI exchange to the history; ready-made plans (no reply) are not remembered.
void remember(const Plan& plan);

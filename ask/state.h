// The request state between /plan, /data, /run and /rows, and the settings' model list.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ask/data_cache.h"
#include "ask/envelopes.h"
#include "base/mutex.h"
#include "base/request.h"
#include "intake/rows.h"
#include "planner/plan.h"
#include "runtime/services.h"

namespace hisabot::ask {

struct Exchange {
  std::string cmd;
  std::string reply;
};

inline constexpr size_t kHistoryKept = 6;
inline constexpr size_t kHistorySent = 3;

// What /data and /run of a plan that is no longer the pending one get.
inline constexpr const char* kAnotherCommand = "Another command started; please run this one again.";

// One per bridge, shared by its handlers; a test makes its own.
struct AskState {
  explicit AskState(runtime::Services& services) : services(services) {}
  AskState(const AskState&) = delete;
  AskState& operator=(const AskState&) = delete;

  runtime::Services& services;  // the bridge's own, outliving its state
  Mutex mutex;
  // Replaced whole by /plan; /run changes its SQL, Title and Message in place, under the lock.
  std::shared_ptr<planner::Plan> pendingPlan GUARDED_BY(mutex);
  // The number of the command /data and /run may serve: each /plan takes the next as it starts, and
  // the add-on sends it back, so an overlapping command's data or run is told apart. The count starts
  // anywhere, so a number from before a restart is not taken for a fresh one.
  uint64_t currentPlan GUARDED_BY(mutex) = 0;
  uint64_t plansMade GUARDED_BY(mutex) = std::random_device{}();
  // Rows posted to /data since the last /plan. Shared so /run reads them outside the lock, and they
  // live on while it does.
  std::map<std::string, std::shared_ptr<const intake::Rows>> received GUARDED_BY(mutex);
  // The books the pending plan's data comes from, when the add-on named them: /data keeps what
  // arrives in the cache under these marks.
  std::optional<BooksMarks> pendingMarks GUARDED_BY(mutex);
  // Why data posted since the last /plan cannot be trusted whole; /run answers with it.
  std::string dataFault GUARDED_BY(mutex);
  std::deque<Exchange> history GUARDED_BY(mutex);  // oldest first, at most kHistoryKept
  // The last ready-made plan as the planner made it, before its period was settled; a command that
  // names only a period or a name repeats its report.
  std::shared_ptr<const planner::Plan> lastReady GUARDED_BY(mutex);
  // The last result's /rows envelope, made once and replaced whole; every /rows reader sends this
  // one buffer, so slow readers of a large grid cost no copy each.
  std::shared_ptr<const std::string> lastRows GUARDED_BY(mutex);
  // The entries /models offers, replaced by each successful /setkey.
  std::vector<std::string> modelChoices GUARDED_BY(mutex);
  // Datasets kept between commands; it locks itself, never while the state's lock is held.
  DataCache cache;
};

// Whether a /data or /run names the plan that is pending.
bool forCurrentPlan(const AskState& state, const Query& query) REQUIRES(state.mutex);

// Adds an AI exchange to the history; ready-made plans (no reply) are not remembered.
void remember(AskState& state, const planner::Plan& plan) EXCLUDES(state.mutex);

}  // namespace hisabot::ask

// The request state shared by the ask endpoints.
#include "ask/state.h"

namespace hisabot::ask {

bool forCurrentPlan(const AskState& state, const Query& query) {
  return state.currentPlan != 0 && queryValue(query, "plan") == std::to_string(state.currentPlan);
}

void remember(AskState& state, const planner::Plan& plan) {
  if (plan.reply.empty()) return;
  MutexLock lock(state.mutex);
  state.history.push_back({plan.cmd, plan.reply});
  while (state.history.size() > kHistoryKept) state.history.pop_front();
}

}  // namespace hisabot::ask

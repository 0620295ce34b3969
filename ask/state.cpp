// The request state shared by the ask endpoints.
#include "ask/state.h"

namespace hisabot::ask {

void remember(AskState& state, const planner::Plan& plan) {
  if (plan.reply.empty()) return;
  MutexLock lock(state.mutex);
  state.history.push_back({plan.cmd, plan.reply});
  while (state.history.size() > kHistoryKept) state.history.pop_front();
}

}  // namespace hisabot::ask

// The request state shared by the ask endpoints.
#include "ask/state.h"

#include "ask/envelopes.h"

AskState& askState() {
  static AskState state;
  return state;
}

void resetAskState() {
  {
    std::lock_guard lock(stateLock());
    askState() = AskState{};
  }
  forgetLastRows();
}

void remember(const Plan& plan) {
  if (plan.reply.empty()) return;
  std::lock_guard lock(stateLock());
  auto& history = askState().history;
  history.push_back({plan.cmd, plan.reply});
  while (history.size() > kHistoryKept) history.pop_front();
}

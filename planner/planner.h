// The planner call: asking the providers for a plan and reading the plan out of the reply.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/err.h"
#include "planner/plan.h"
#include "planner/providers.h"
#include "runtime/config.h"
#include "runtime/services.h"

namespace hisabot::planner {

// The planner's fixed instructions (prompt.txt), sent as the system text of every call.
std::string_view plannerPrompt();

// The user message of the provider test.
inline constexpr std::string_view demoCommand =
    "Company: Demo\nToday: 2026-06-15\nCurrent Tally period: 2026-04-01 to 2027-03-31\n\n"
    "Command: sundry debtors ka outstanding dikhao";

struct AiReply {
  std::string text;
  std::string via;  // Name of the provider that answered
};

// Until when a call may run; the default leaves each exchange its own time limit.
using CallDeadline = std::chrono::steady_clock::time_point;
inline constexpr CallDeadline kNoDeadline = CallDeadline::max();

// One chat call to one provider; the reply text may be empty.
Res<std::string> callProvider(runtime::Services& services, const runtime::Config& config, const ProviderInfo& row, std::string_view system,
                              const std::vector<ChatMsg>& msgs, CallDeadline until = kNoDeadline);

// Tries the chosen provider, then (with Fallback) every other provider that has
// a key, in table order, while `until` allows, with the services' settings. The error is the
// first failure, "Name: text".
Res<AiReply> callAI(runtime::Services& services, std::string_view system, const std::vector<ChatMsg>& msgs, CallDeadline until = kNoDeadline);

// The plan in the text from its first "{" to its last "}".
Res<Plan> extractPlan(std::string_view reply);

// Asks one provider for the demo plan. The value is the model name (empty when
// none can be picked), set whether or not the test failed.
Res<std::string> testProvider(runtime::Services& services, const runtime::Config& config, const ProviderInfo& row);

// The seven exported fields as compact JSON in field order, <, > and & escaped.
std::string planJSON(const Plan& plan);

}  // namespace hisabot::planner

// Scripts the shared fake provider as one OpenAI-compatible API under a path prefix.
#pragma once

#include <string>
#include <vector>

#include "planner/fake_provider.h"

namespace hisabot::settings {

inline constexpr const char* kDemoPlan = R"({"need":["ledgers"],"sql":"SELECT 1","title":"Debtors"})";

// GET prefix/models lists `models`; POST prefix/chat/completions answers with a plan.
inline void serveOpenAI(planner::FakeProvider& fake, const std::string& prefix, const std::vector<std::string>& models) {
  fake.on("GET", prefix + "/models", {200, planner::FakeProvider::modelList(models)});
  fake.on("POST", prefix + "/chat/completions", {200, planner::FakeProvider::chatReply(kDemoPlan)});
}

// Both paths answer with `status` and `body`, as a provider refusing a key does.
inline void refuseOpenAI(planner::FakeProvider& fake, const std::string& prefix, int status, const std::string& body) {
  fake.on("GET", prefix + "/models", {status, body});
  fake.on("POST", prefix + "/chat/completions", {status, body});
}

}  // namespace hisabot::settings

// The ask endpoints: /plan, /data and /run.
#pragma once

#include <memory>
#include <string>

#include "ask/state.h"
#include "base/request.h"
#include "intake/body_stream.h"

namespace hisabot::ask {

// The add-on's command box takes 250 characters; with room for their escapes, a /plan body is never
// near these, and a longer command is refused before any work that grows with its length.
inline constexpr size_t kMaxCommandBytes = 4000;
inline constexpr size_t kMaxPlanBodyBytes = 64 * 1024;
inline constexpr const char* kCommandTooLong = "The command is too long. Please shorten it to at most 250 characters.";

std::string handlePlan(AskState& state, const std::string& body, const Query& query);
std::string handleData(AskState& state, const std::string& body, const Query& query);
std::string handleRun(AskState& state, const std::string& body, const Query& query);
// /data and /run with the body decoded as it arrived. A body that did not
// arrive whole, or that ends inside an element, gets an error naming its
// datasets, which every /run repeats until the next /plan.
// Both need the query's plan number to be the pending plan's; data or a run of
// another command gets kAnotherCommand and changes nothing.
std::string receiveData(AskState& state, intake::BodyDecoder& body, BodyEnd end, const Query& query);
std::string receiveRun(AskState& state, intake::BodyDecoder& body, BodyEnd end, const Query& query);
// Sinks that decode /data and /run bodies while they arrive.
std::unique_ptr<BodySink> dataSink(AskState& state, size_t announcedBytes);
std::unique_ptr<BodySink> runSink(AskState& state, size_t announcedBytes);

// The Indian financial year (1 April to 31 March) that holds an ISO date.
std::pair<std::string, std::string> financialYear(const std::string& today);

}  // namespace hisabot::ask

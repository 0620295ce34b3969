// The ask endpoints: /plan, /data and /run.
#pragma once

#include <string>

#include "ask/state.h"
#include "base/request.h"

std::string handlePlan(AskState& state, const std::string& body, const Query& query);
std::string handleData(AskState& state, const std::string& body, const Query& query);
std::string handleRun(AskState& state, const std::string& body, const Query& query);
// /data and /run with a body that did not arrive whole: an error naming its
// datasets, which every /run repeats until the next /plan.
std::string refusePartData(AskState& state, const std::string& body, BodyEnd end);

// Whether a command names its own period ("march", "last year", "5/3", "30 din").
bool namesPeriod(const std::string& command);
// The Indian financial year (1 April to 31 March) that holds an ISO date.
std::pair<std::string, std::string> financialYear(const std::string& today);

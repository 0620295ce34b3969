// The settings endpoints that the add-on's AI Settings screens call: /setkey, /models, /setmodel.
#pragma once

#include <string>

#include "ask/state.h"
#include "base/request.h"
#include "runtime/services.h"

namespace hisabot::settings {

// Saves the provider (and a non-empty key), checks the key by listing the
// provider's models and prepares the state's modelChoices for /models.
std::string handleSetKey(ask::AskState& state, const std::string& body, const Query& query);

// The prepared model list as MODEL/NAME records inside ENVELOPE.
std::string modelsXML(ask::AskState& state);

// Saves the chosen model for the current provider and runs the provider test.
std::string handleSetModel(runtime::Services& services, const std::string& body, const Query& query);

}  // namespace hisabot::settings

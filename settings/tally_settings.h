// The settings endpoints that the add-on's AI Settings screens call: /setkey, /models, /setmodel.
#pragma once

#include <string>
#include <vector>

#include "base/request.h"

// Saves the provider (and a non-empty key), checks the key by listing the
// provider's models and prepares modelChoices for /models.
std::string handleSetKey(const std::string& body, const Query& query);

// The prepared model list as MODEL/NAME records inside ENVELOPE.
std::string modelsXML();

// Saves the chosen model for the current provider and runs the provider test.
std::string handleSetModel(const std::string& body, const Query& query);

// The entries /models offers, replaced by each successful /setkey; guarded by stateLock.
std::vector<std::string>& modelChoices();

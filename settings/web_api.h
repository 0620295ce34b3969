// The settings page's JSON API: reading the settings and saving them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/err.h"
#include "base/json_util.h"
#include "base/request.h"
#include "planner/providers.h"
#include "runtime/services.h"

namespace hisabot::settings {

// The body of /api/save.
struct saveReq {
  std::string Provider;
  std::optional<std::string> Key;  // absent: keep the saved key; present, even empty: replace it
  std::string Model;
  std::string CustomURL;
  bool Fallback = false;
};

inline constexpr size_t kMaxSaveBytes = 1u << 20;

// "abcd********wxyz" for a key longer than 8 bytes, else one "*" per byte.
std::string mask(std::string_view key);

// Status 200, JSON with <, > and & escaped, one line feed after the object.
HttpReply writeJSON(const ojson& value);

// Reads one JSON object from at most the first 1 MiB of body; the error is the decoder's message.
Res<saveReq> decodeSaveReq(std::string_view body);

// Writes config.json; a failure is logged, and its error holds the words every
// settings endpoint answers with.
Err saveSettings(runtime::Services& services);

// Refuses a key the system cannot protect at rest: config.json never holds one in the clear.
Err protectableKey(const runtime::Services& services, std::string_view key);

// Decodes the request, stores it in the configuration and writes config.json.
// On success the row of the saved provider; the error may be the write's alone.
Res<const planner::ProviderInfo*> applySave(runtime::Services& services, const HttpRequest& request);

HttpReply apiState(runtime::Services& services, const HttpRequest& request);
// Saves, then with ?then=test runs the provider test and with ?then=models lists the models.
HttpReply apiSave(runtime::Services& services, const HttpRequest& request);

}  // namespace hisabot::settings

// Provider API access: JSON over HTTPS, model lists and the model choice.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/err.h"
#include "base/json_util.h"
#include "planner/providers.h"
#include "platform/https.h"
#include "runtime/config.h"
#include "runtime/services.h"

namespace hisabot::planner {

// Request headers; `credentials` hold the key: they reach only the address
// they were meant for, and their values never appear in an error text.
struct ApiHeaders {
  std::vector<platform::HttpHeader> plain;
  std::vector<platform::HttpHeader> credentials;
};

// "HTTP %d: %s" with the trimmed body cut to 300 bytes; `status` is the HTTP
// status, so callers can tell a 400 or 404 from other failures.
Err apiError(int status, std::string_view body);
inline bool isApiError(const Err& e) { return e.kind == ErrKind::http; }

// Sends one JSON request (`body` may be null) and decodes the reply, read up
// to 8 MiB. Fails with "could not connect (check the internet connection): " and the cause
// (a timeout error, "the AI provider did not answer in time: ", when the limit struck), an apiError
// for a status of 300 or more, or the decoder's message. `timeLimit` bounds the whole exchange.
// The request goes over the services' HTTPS client; a reply that is not JSON goes to their log.
Res<ojson> httpJSON(runtime::Services& services, std::string_view method, const std::string& url, const ApiHeaders& headers, const ojson* body,
                    std::chrono::milliseconds timeLimit = platform::HttpsRequest{}.timeLimit);

// The API base: CustomURL without trailing "/" for "custom", else BaseURL, moved to the
// services' hosted origin when they have one.
std::string providerBase(const runtime::Services& services, const runtime::Config& config, const ProviderInfo& row);
// The family's headers with the saved key ("anthropic" or OpenAI-compatible).
ApiHeaders familyHeaders(const runtime::Config& config, const ProviderInfo& row);

// The provider's chat models, in ascending byte order; may be empty.
Res<std::vector<std::string>> listModels(runtime::Services& services, const runtime::Config& config, const ProviderInfo& row);

// The saved model, else the cached automatic choice, else a fresh choice from
// the model list by the row's Prefer fragments (then cached in the services' model cache).
Res<std::string> pickModel(runtime::Services& services, const runtime::Config& config, const ProviderInfo& row);

}  // namespace hisabot::planner

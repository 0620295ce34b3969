// The HTTPS client for AI provider APIs: one exchange per call, shared by every thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/err.h"

namespace hisabot::platform {

using HttpHeader = std::pair<std::string, std::string>;

struct HttpsRequest {
  std::string method;  // "GET" or "POST"
  std::string url;     // absolute http:// or https:// address
  std::vector<HttpHeader> headers;
  // Headers that carry a secret (API keys). They go only to the scheme, host
  // and port of `url`; a redirect anywhere else drops them.
  std::vector<HttpHeader> credentials;
  bool hasBody = false;
  std::string body;
  // Bounds the whole exchange: connecting, sending, redirects and reading.
  std::chrono::milliseconds timeLimit{60000};
  // Reply bytes beyond this are not read.
  std::size_t maxReply = 8 << 20;
};

struct HttpsReply {
  int status = 0;
  // At most maxReply bytes; when the reply broke off after its headers
  // (time limit, lost connection) it holds what had arrived.
  std::string body;
};

// Whether a request can be built for `url`; the error is the URL parser's own text.
Err checkHttpsUrl(std::string_view url);

// Header names must be non-empty tokens and values free of control characters
// (tab aside), so a pasted key cannot smuggle in a line of its own. Both
// implementations refuse such a request before anything is sent.
inline Err checkHeaderFields(const HttpsRequest& request) {
  auto badName = [](std::string_view name) {
    if (name.empty()) return true;
    constexpr std::string_view separators = "\"(),/:;<=>?@[\\]{}";
    for (unsigned char c : name) {
      if (c <= 0x20 || c >= 0x7F || separators.find(static_cast<char>(c)) != std::string_view::npos) return true;
    }
    return false;
  };
  auto badValue = [](std::string_view value) {
    for (unsigned char c : value) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
    }
    return false;
  };
  for (const auto* list : {&request.headers, &request.credentials}) {
    for (const auto& [name, value] : *list) {
      if (badName(name)) return errorf("invalid header field name \"" + name + "\"");
      if (badValue(value)) return errorf("invalid header field value for \"" + name + "\"");
    }
  }
  return {};
}

// The connections a client keeps open between exchanges: libcurl's idle handles, or a WinHTTP session.
class HttpsConnections;

// The proxies a client sends through, as HTTPS_PROXY, HTTP_PROXY and NO_PROXY spell them;
// empty texts connect directly.
struct Proxies {
  std::string https{}, http{};
  std::string exempt{};  // NO_PROXY's list
};

// The proxies this process's environment names, each upper-case variable before its lower-case twin.
Proxies proxiesFromEnvironment();

// Holds its own connections, reused from one exchange to the next and closed with it.
// Safe for concurrent use.
class HttpsClient {
 public:
  explicit HttpsClient(Proxies proxies = {});
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // Sends one request and follows redirects (at most 10). HTTPS is verified against
  // the system's certificate store; loopback addresses never use a proxy. Fails only
  // when no reply arrived (name, connection, TLS, proxy or time limit failure), with
  // the transport's own text; any HTTP status is a reply.
  Res<HttpsReply> exchange(const HttpsRequest& request);

 private:
  const Proxies proxies_;
  const std::unique_ptr<HttpsConnections> connections_;
};

}  // namespace hisabot::platform

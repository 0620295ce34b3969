// What both HTTPS clients share: the redirect loop with its credential rule and
// the proxy choice. Each client supplies only URL parsing and one hop.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/https.h"

namespace hisabot::platform {

// The absolute address a Location header names, read against the address that
// answered ("https://h:443/a/b"): absolute, scheme-relative, host-relative or
// path-relative. The fragment of neither is kept.
std::string resolveLocation(std::string_view base, std::string_view location);

// Whether NO_PROXY (comma-separated; "*" for all; a name covers its subdomains,
// a leading dot is ignored; an entry may carry ":port") exempts the host.
bool bypassesProxy(std::string_view host, int port, std::string_view noProxy);

// Scheme and host in lower case; the port as given or the scheme's default.
struct UrlOrigin {
  std::string scheme, host;
  int port = 0;
};

// The proxy of `where`'s scheme, or empty for a direct connection (loopback and exempt hosts).
std::string proxyFor(const UrlOrigin& where, const Proxies& proxies);

// One request of a redirect chain.
struct Hop {
  std::string method, url, body;
  bool hasBody = false;
  bool withCredentials = true;
  std::string proxy;  // empty: direct
};

struct HopReply {
  int status = 0;
  std::string location;  // absolute; empty when the reply names none
  std::string body;
};

using HttpsClock = std::chrono::steady_clock;

// Supplied by each client: parsing with the platform's own URL parser, and one
// exchange that does not follow redirects, on the client's connections.
Res<UrlOrigin> parseOrigin(std::string_view url);
Res<HopReply> sendHop(HttpsConnections& connections, const HttpsRequest& request, const Hop& hop,
                      HttpsClock::time_point deadline);

}  // namespace hisabot::platform

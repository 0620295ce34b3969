// The redirect loop and proxy choice both HTTPS clients follow.
#include "platform/https_route.h"

#include <cctype>
#include <string>

#include "base/text.h"
#include "platform/platform.h"

namespace hisabot::platform {
namespace {

std::string_view withoutFragment(std::string_view s) { return s.substr(0, s.find('#')); }

constexpr int kMaxRedirects = 10;

std::string origin(const UrlOrigin& u) { return u.scheme + "://" + u.host + ":" + std::to_string(u.port); }

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string envEither(std::string_view upper, std::string_view lowerName) {
  std::string v = getEnv(upper);
  return v.empty() ? getEnv(lowerName) : v;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::string resolveLocation(std::string_view base, std::string_view location) {
  location = withoutFragment(trimAsciiSpace(location));
  auto schemeEnd = base.find("://");
  std::string_view scheme = base.substr(0, schemeEnd);
  auto pathStart = base.find('/', schemeEnd + 3);
  std::string_view origin = base.substr(0, pathStart);
  std::string_view path = pathStart == std::string_view::npos ? "/" : base.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));

  if (location.find("://") != std::string_view::npos &&
      location.find("://") < location.find_first_of("/?")) {
    return std::string(location);
  }
  if (location.substr(0, 2) == "//") return std::string(scheme) + ":" + std::string(location);
  if (!location.empty() && location.front() == '/') return std::string(origin) + std::string(location);
  if (location.empty()) return std::string(withoutFragment(base));
  if (location.front() == '?') return std::string(origin) + std::string(path) + std::string(location);
  return std::string(origin) + std::string(path.substr(0, path.rfind('/') + 1)) + std::string(location);
}

bool bypassesProxy(std::string_view host, int port, std::string_view noProxy) {
  std::string name = lowerAscii(host);
  if (name.size() > 1 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  while (!noProxy.empty()) {
    auto comma = noProxy.find(',');
    std::string entry = lowerAscii(trimAsciiSpace(noProxy.substr(0, comma)));
    noProxy = comma == std::string_view::npos ? "" : noProxy.substr(comma + 1);
    if (entry == "*") return true;
    auto colon = entry.rfind(':');
    if (colon != std::string::npos && entry.find(']') == std::string::npos && entry.find(':') == colon) {
      if (entry.substr(colon + 1) != std::to_string(port)) continue;
      entry.resize(colon);
    }
    if (entry.size() > 1 && entry.front() == '[' && entry.back() == ']') entry = entry.substr(1, entry.size() - 2);
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (name == entry) return true;
    if (name.size() > entry.size() && name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
        name[name.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

Proxies proxiesFromEnvironment() {
  return {.https = envEither("HTTPS_PROXY", "https_proxy"),
          .http = envEither("HTTP_PROXY", "http_proxy"),
          .exempt = envEither("NO_PROXY", "no_proxy")};
}

std::string proxyFor(const UrlOrigin& where, const Proxies& proxies) {
  if (isLoopback(where.host)) return "";
  const std::string& proxy = where.scheme == "https" ? proxies.https : proxies.http;
  if (proxy.empty() || bypassesProxy(where.host, where.port, proxies.exempt)) return "";
  return proxy;
}

Err checkHttpsUrl(std::string_view url) { return parseOrigin(url).error(); }

Res<HttpsReply> HttpsClient::exchange(const HttpsRequest& request) {
  auto first = parseOrigin(request.url);
  if (!first.ok()) return first.error();
  if (Err e = checkHeaderFields(request)) return e;
  const std::string home = origin(first.value());
  const auto deadline = HttpsClock::now() + request.timeLimit;

  Hop hop{request.method, request.url, request.body, request.hasBody, true, proxyFor(first.value(), proxies_)};
  for (int redirects = 0;; ++redirects) {
    if (HttpsClock::now() >= deadline) return errorf("the time limit was reached", ErrKind::timeout);
    auto reply = sendHop(*connections_, request, hop, deadline);
    if (!reply.ok()) return reply.error();
    HopReply& r = reply.value();
    if (!isRedirect(r.status) || r.location.empty()) return HttpsReply{r.status, std::move(r.body)};
    if (redirects == kMaxRedirects) return errorf("stopped after 10 redirects");

    auto next = parseOrigin(r.location);
    if (!next.ok()) return next.error();
    if (r.status != 307 && r.status != 308 && hop.method != "GET" && hop.method != "HEAD") {
      hop.method = "GET";
      hop.hasBody = false;
      hop.body.clear();
    }
    hop.url = std::move(r.location);
    hop.withCredentials = origin(next.value()) == home;  // keys never leave their origin
    hop.proxy = proxyFor(next.value(), proxies_);
  }
}

}  // namespace hisabot::platform

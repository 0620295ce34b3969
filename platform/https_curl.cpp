// The HTTPS client on libcurl (POSIX).
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/https.h"
#include "platform/platform.h"

namespace platform {
namespace {

constexpr int kMaxRedirects = 10;
constexpr size_t kIdleHandles = 8;

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Idle easy handles keep their live connections, so a handle taken from the
// pool reuses them. The pool lives until exit; the OS reclaims it.
class HandlePool {
 public:
  CURL* take() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    initCurlOnce();
    return curl_easy_init();
  }

  void give(CURL* h) {
    curl_easy_reset(h);
    std::lock_guard lock(mu_);
    if (idle_.size() < kIdleHandles) {
      idle_.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }

 private:
  std::mutex mu_;
  std::vector<CURL*> idle_;
};

HandlePool& pool() {
  static HandlePool* p = new HandlePool;
  return *p;
}

struct Lease {
  CURL* h = pool().take();
  ~Lease() {
    if (h) pool().give(h);
  }
};

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string urlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, flags) != CURLUE_OK || !text) return "";
  std::string out = text;
  curl_free(text);
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct ParsedUrl {
  std::string scheme, host, port;
};

Res<ParsedUrl> parseUrl(std::string_view url) {
  initCurlOnce();
  UrlHandle u(curl_url());
  if (!u) return {{}, errorf("out of memory")};
  std::string text(url);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) return {{}, errorf("parse \"" + text + "\": " + lower(curl_url_strerror(rc)))};
  ParsedUrl p{lower(urlPart(u.get(), CURLUPART_SCHEME)), lower(urlPart(u.get(), CURLUPART_HOST)),
              urlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  if (p.scheme != "http" && p.scheme != "https") {
    return {{}, errorf("unsupported protocol scheme \"" + p.scheme + "\"")};
  }
  return {p, {}};
}

std::string origin(const ParsedUrl& p) { return p.scheme + "://" + p.host + ":" + p.port; }

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string envEither(std::string_view upper, std::string_view lowerName) {
  std::string v = getEnv(upper);
  return v.empty() ? getEnv(lowerName) : v;
}

// The proxy for one hop; empty means a direct connection. Set explicitly
// because libcurl alone ignores HTTP_PROXY in capitals.
std::string proxyFor(const ParsedUrl& p) {
  if (isLoopback(p.host)) return "";
  return p.scheme == "https" ? envEither("HTTPS_PROXY", "https_proxy") : envEither("HTTP_PROXY", "http_proxy");
}

struct Transfer {
  std::string body;
  size_t maxReply = 0;
  bool headersDone = false;  // a final (non-1xx) header block arrived
  int lastStatus = 0;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    size_t space = line.find(' ');
    t->lastStatus = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
  } else if ((line == "\r\n" || line == "\n") && t->lastStatus >= 200) {
    t->headersDone = true;
  }
  return size * count;
}

// Stops the transfer at the cap; what was read is kept.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  size_t room = t->maxReply - t->body.size();
  t->body.append(data, std::min(n, room));
  return n <= room ? n : 0;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void addHeader(Slist& list, const HttpHeader& h) {
  // "Name;" is libcurl's way to send a header with an empty value.
  std::string line = h.second.empty() ? h.first + ";" : h.first + ": " + h.second;
  list.reset(curl_slist_append(list.release(), line.c_str()));
}

struct Hop {
  std::string method, url, body;
  bool hasBody = false;
  bool withCredentials = true;
};

struct HopResult {
  Err err;
  int status = 0;
  std::string location;
};

HopResult sendHop(CURL* h, const HttpsRequest& req, const Hop& hop, const ParsedUrl& where,
                  std::chrono::milliseconds remaining, Transfer& t) {
  Slist headers;
  for (const auto& hd : req.headers) addHeader(headers, hd);
  if (hop.withCredentials) {
    for (const auto& hd : req.credentials) addHeader(headers, hd);
  }
  // "Expect:" removes the header: no 100-continue round trip for large bodies.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));

  char errbuf[CURL_ERROR_SIZE] = {0};
  std::string proxy = proxyFor(where);
  std::string noProxy = envEither("NO_PROXY", "no_proxy");
  long ms = static_cast<long>(std::max<long long>(1, remaining.count()));

  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Hisabot");  // as the Windows client names itself
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's CONNECT answer is no reply
  if (!noProxy.empty()) curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (hop.hasBody) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, hop.body.c_str());
    if (hop.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else if (hop.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }

  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  HopResult r;
  if (status == 0 || (rc != CURLE_OK && !t.headersDone)) {
    r.err = errorf(errbuf[0] ? lower(errbuf) : lower(curl_easy_strerror(rc)));
    return r;
  }
  r.status = static_cast<int>(status);
  char* location = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) r.location = location;
  return r;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Err checkHttpsUrl(std::string_view url) { return parseUrl(url).err; }

Res<HttpsReply> httpsExchange(const HttpsRequest& request) {
  auto first = parseUrl(request.url);
  if (!first.ok()) return {{}, first.err};
  if (Err e = checkHeaderFields(request)) return {{}, e};
  const std::string home = origin(first.val);
  const auto deadline = std::chrono::steady_clock::now() + request.timeLimit;

  Lease lease;
  if (!lease.h) return {{}, errorf("the HTTP client could not be started")};
  Hop hop{request.method, request.url, request.body, request.hasBody, true};
  ParsedUrl where = first.val;
  for (int redirects = 0;; ++redirects) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) return {{}, errorf("the time limit was reached")};
    Transfer t;
    t.maxReply = request.maxReply;
    HopResult r = sendHop(lease.h, request, hop, where, remaining, t);
    if (!r.err.ok()) return {{}, r.err};
    if (!isRedirect(r.status) || r.location.empty()) return {HttpsReply{r.status, std::move(t.body)}, {}};
    if (redirects == kMaxRedirects) return {{}, errorf("stopped after 10 redirects")};

    auto next = parseUrl(r.location);
    if (!next.ok()) return {{}, next.err};
    if (r.status != 307 && r.status != 308 && hop.method != "GET" && hop.method != "HEAD") {
      hop.method = "GET";
      hop.hasBody = false;
      hop.body.clear();
    }
    hop.url = r.location;
    hop.withCredentials = origin(next.val) == home;
    where = next.val;
  }
}

}  // namespace platform

// The HTTPS client on libcurl (POSIX).
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "base/mutex.h"
#include "base/text.h"
#include "platform/https_route.h"

namespace hisabot::platform {
namespace {

ErrKind kindOf(CURLcode rc) { return rc == CURLE_OPERATION_TIMEDOUT ? ErrKind::timeout : ErrKind::failed; }

constexpr size_t kIdleHandles = 8;

// libcurl's own process-wide set-up, which it requires to run once before any handle and
// not alongside another thread's; it holds nothing of Hisabot's.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// Idle easy handles keep their live connections, so a handle taken from the
// pool reuses them.
class HttpsConnections {
 public:
  HttpsConnections() = default;
  HttpsConnections(const HttpsConnections&) = delete;
  HttpsConnections& operator=(const HttpsConnections&) = delete;
  ~HttpsConnections() {
    for (CURL* h : idle_) curl_easy_cleanup(h);
  }

  CURL* take() EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    initCurlOnce();
    return curl_easy_init();
  }

  void give(CURL* h) EXCLUDES(mu_) {
    curl_easy_reset(h);
    MutexLock lock(mu_);
    if (idle_.size() < kIdleHandles) {
      idle_.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }

 private:
  Mutex mu_;
  std::vector<CURL*> idle_ GUARDED_BY(mu_);
};

HttpsClient::HttpsClient(Proxies proxies)
    : proxies_(std::move(proxies)), connections_(std::make_unique<HttpsConnections>()) {}
HttpsClient::~HttpsClient() = default;

namespace {

// A handle of the pool for one hop, given back at its end.
class Lease {
 public:
  explicit Lease(HttpsConnections& pool) : pool_(pool), h_(pool.take()) {}
  ~Lease() {
    if (h_) pool_.give(h_);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  CURL* get() const { return h_; }

 private:
  HttpsConnections& pool_;
  CURL* const h_;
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

}  // namespace

Res<UrlOrigin> parseOrigin(std::string_view url) {
  initCurlOnce();
  UrlHandle u(curl_url());
  if (!u) return errorf("out of memory");
  std::string text(url);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) return errorf("parse \"" + text + "\": " + lowerAscii(curl_url_strerror(rc)));
  UrlOrigin o{lowerAscii(urlPart(u.get(), CURLUPART_SCHEME)), lowerAscii(urlPart(u.get(), CURLUPART_HOST)),
              std::atoi(urlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str())};
  if (o.scheme != "http" && o.scheme != "https") {
    return errorf("unsupported protocol scheme \"" + o.scheme + "\"");
  }
  return o;
}

namespace {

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

}  // namespace

Res<HopReply> sendHop(HttpsConnections& connections, const HttpsRequest& req, const Hop& hop,
                      HttpsClock::time_point deadline) {
  Lease lease(connections);
  if (!lease.get()) return errorf("the HTTP client could not be started");
  CURL* h = lease.get();
  Slist headers;
  for (const auto& hd : req.headers) addHeader(headers, hd);
  if (hop.withCredentials) {
    for (const auto& hd : req.credentials) addHeader(headers, hd);
  }
  // "Expect:" removes the header: no 100-continue round trip for large bodies.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));

  char errbuf[CURL_ERROR_SIZE] = {0};
  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HttpsClock::now());
  long ms = static_cast<long>(std::max<long long>(1, remaining.count()));
  Transfer t;
  t.maxReply = req.maxReply;

  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Hisabot");  // as the Windows client names itself
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
  // The proxy was chosen already; empty strings keep libcurl from reading the environment again.
  curl_easy_setopt(h, CURLOPT_PROXY, hop.proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's CONNECT answer is no reply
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
  if (status == 0 || (rc != CURLE_OK && !t.headersDone)) {
    return errorf(errbuf[0] ? lowerAscii(errbuf) : lowerAscii(curl_easy_strerror(rc)), kindOf(rc));
  }
  HopReply r{static_cast<int>(status), "", std::move(t.body)};
  char* location = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) r.location = location;
  return r;
}

}  // namespace hisabot::platform

// What either HTTPS client must do, against servers on loopback ports: built
// into platform_test with libcurl and into win32_test with WinHTTP.
#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/https.h"
#include "platform/platform.h"
#include "testing/testutil.h"

namespace hisabot::platform {

namespace {

using namespace std::chrono_literals;

// A cpp-httplib server on a free loopback port, stopped when it goes out of scope.
class LoopServer {
 public:
  LoopServer() {
    http.set_keep_alive_timeout(1);  // the client pool keeps connections open; stop() waits for them
    port_ = http.bind_to_any_port("127.0.0.1");
  }
  void start() {
    thread_ = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~LoopServer() {
    http.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  httplib::Server http;

 private:
  int port_ = 0;
  std::thread thread_;
};

// Where WinHTTP under Wine behaves unlike Windows, the test says so and skips.
bool underWine() {
#ifdef _WIN32
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// Each test has a client of its own, its connections closed at the test's end.
class HttpsExchange : public ::testing::Test {
 protected:
  HttpsClient client;
};

platform::HttpsRequest get(const std::string& url) {
  platform::HttpsRequest r;
  r.method = "GET";
  r.url = url;
  return r;
}

// The handler answers 429 to show that a status outside 2xx still comes back as a reply, not as an
// error. It records what arrived so the test can check the method, body size, key and Expect
// header after the exchange.
TEST_F(HttpsExchange, SendsMethodHeadersAndBodyAndReturnsAnyStatus) {
  LoopServer s;
  std::string seenMethod, seenBody, seenKey, seenExpect;
  s.http.Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    seenMethod = req.method;
    seenBody = req.body;
    seenKey = req.get_header_value("X-Api-Key");
    seenExpect = req.get_header_value("Expect");
    res.status = 429;
    res.set_content("slow down", "text/plain");
  });
  s.start();

  // Starts from a GET and turns it into a POST. The key goes in credentials, apart from the
  // ordinary headers, and the server must still see it.
  platform::HttpsRequest req = get(s.url("/echo"));
  req.method = "POST";
  req.headers = {{"Content-Type", "application/json"}};
  req.credentials = {{"X-Api-Key", "k-123"}};
  req.hasBody = true;
  req.body = std::string(2 << 20, 'b');  // large enough that libcurl would ask for 100-continue
  // The body is 2 << 20 bytes, that is 2 MiB, and the server must receive every byte of it.
  auto r = client.exchange(req);
  ASSERT_TRUE(r.ok()) << r.error().msg;
  EXPECT_EQ(r.value().status, 429);
  EXPECT_EQ(r.value().body, "slow down");
  EXPECT_EQ(seenMethod, "POST");
  EXPECT_EQ(seenBody.size(), req.body.size());
  EXPECT_EQ(seenKey, "k-123");
  EXPECT_EQ(seenExpect, "");  // no 100-continue round trip
}

// Each case sets one credential header. A name or value the client refuses must fail before
// anything is sent, so only the tab case, whose expected error is empty, reaches the server, and
// hits ends at 1.
TEST_F(HttpsExchange, RefusesHeadersThatWouldSplitTheRequest) {
  LoopServer s;
  int hits = 0;
  s.http.Get("/", [&](const httplib::Request&, httplib::Response&) { ++hits; });
  s.start();
  struct Case {
    platform::HttpHeader header;
    std::string error;
  };
  // CR LF in a value would start a new header line and a NUL ends a C string early. A space is not
  // allowed in a field name, while a horizontal tab is a legal character inside a value.
  for (const Case& c : std::initializer_list<Case>{
           {{"Authorization", "Bearer k\r\nX-Injected: 1"}, "invalid header field value for \"Authorization\""},
           {{"X-Api-Key", std::string("k\0x", 3)}, "invalid header field value for \"X-Api-Key\""},
           {{"Bad Name", "v"}, "invalid header field name \"Bad Name\""},
           {{"X-Api-Key", "tab\tis fine"}, ""},
       }) {
    auto req = get(s.url("/"));
    req.credentials = {c.header};
    // The accepted case is compared through error() as well and expects an empty message there.
    EXPECT_EQ(client.exchange(req).error().msg, c.error) << c.header.first;
  }
  EXPECT_EQ(hits, 1);
}

// Two servers stand for two origins. The same host on another port is another origin, so keys sent
// to home must not follow a redirect to other.
TEST_F(HttpsExchange, FollowsRedirectsAndKeepsKeysOnTheirOrigin) {
  LoopServer home, other;
  std::vector<std::string> keysAtHome, keysElsewhere;
  std::string methodAfter303, bodyAfter307;
  other.http.Get("/land", [&](const httplib::Request& req, httplib::Response& res) {
    keysElsewhere.push_back(req.get_header_value("Authorization") + "|" + req.get_header_value("X-Api-Key"));
    res.set_content("landed", "text/plain");
  });
  // set_redirect without a status gives cpp-httplib's default 302, with a relative location that
  // the client resolves against the request URL.
  home.http.Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/land"); });
  home.http.Get("/land", [&](const httplib::Request& req, httplib::Response& res) {
    keysAtHome.push_back(req.get_header_value("Authorization"));
    res.set_content("home", "text/plain");
  });
  // An absolute redirect to the other server's port, which is a different origin.
  home.http.Get("/away", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(other.url("/land")); });
  // A 303 makes the client fetch the new location with GET and drop the body.
  home.http.Post("/see-other", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/after", 303); });
  home.http.Get("/after", [&](const httplib::Request& req, httplib::Response& res) {
    methodAfter303 = req.method;
    res.set_content("ok", "text/plain");
  });
  // A 307 makes the client repeat the same method with the same body.
  home.http.Post("/temp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/keep", 307); });
  home.http.Post("/keep", [&](const httplib::Request& req, httplib::Response& res) {
    bodyAfter307 = req.body;
    res.set_content("kept", "text/plain");
  });
  // Redirects to itself, so only the client's redirect limit ends the exchange.
  home.http.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  other.start();
  home.start();

  auto withKeys = [](platform::HttpsRequest r) {
    r.credentials = {{"Authorization", "Bearer k-1"}, {"X-Api-Key", "k-1"}};
    return r;
  };
  // /hop leads to /land on the same origin, so the Authorization key arrives there once.
  auto same = client.exchange(withKeys(get(home.url("/hop"))));
  ASSERT_TRUE(same.ok()) << same.error().msg;
  EXPECT_EQ(same.value().body, "home");
  EXPECT_EQ(keysAtHome, std::vector<std::string>{"Bearer k-1"});

  // /away leads to the other port. Both key headers arrive empty there, so the joined record is
  // just "|".
  auto away = client.exchange(withKeys(get(home.url("/away"))));
  ASSERT_TRUE(away.ok()) << away.error().msg;
  EXPECT_EQ(away.value().body, "landed");
  EXPECT_EQ(keysElsewhere, std::vector<std::string>{"|"});

  platform::HttpsRequest post = get(home.url("/see-other"));
  post.method = "POST";
  post.hasBody = true;
  post.body = "{}";
  EXPECT_EQ(client.exchange(post).value().body, "ok");
  EXPECT_EQ(methodAfter303, "GET");
  post.url = home.url("/temp");
  EXPECT_EQ(client.exchange(post).value().body, "kept");
  EXPECT_EQ(bodyAfter307, "{}");

  EXPECT_EQ(client.exchange(get(home.url("/loop"))).error().msg, "stopped after 10 redirects");
}

// A 300000-byte body against a cap of 1000 gives the first 1000 bytes, still with status 200 and
// as a success, not as an error.
TEST_F(HttpsExchange, StopsReadingAtTheCap) {
  LoopServer s;
  s.http.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(300000, 'x'), "text/plain");
  });
  s.start();
  auto req = get(s.url("/big"));
  req.maxReply = 1000;
  auto r = client.exchange(req);
  ASSERT_TRUE(r.ok()) << r.error().msg;
  EXPECT_EQ(r.value().status, 200);
  EXPECT_EQ(r.value().body, std::string(1000, 'x'));
}

// Both handlers sleep 1500 ms against a limit of 400 ms. A reply stalled before its headers is an
// error, while one that stalls after the headers and a first chunk returns what arrived as a
// successful body.
TEST_F(HttpsExchange, TimeLimitCoversTheWholeExchange) {
  if (underWine()) GTEST_SKIP() << "under Wine, WinHTTP returns nothing of a body that stalls after its first chunk";
  LoopServer s;
  s.http.Get("/hang", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(1500ms);
    res.set_content("late", "text/plain");
  });
  // Headers and a first part arrive, then the body stalls: what came is the reply.
  s.http.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
    // The provider is first called at offset 0 and writes four bytes. The next call, at offset 4,
    // sleeps past the limit before ending the stream.
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("part", 4);
      std::this_thread::sleep_for(1500ms);
      sink.done();
      return true;
    });
  });
  s.start();

  for (const char* path : {"/hang", "/trickle"}) {
    auto req = get(s.url(path));
    req.timeLimit = 400ms;
    auto start = std::chrono::steady_clock::now();
    auto r = client.exchange(req);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << path;
    if (std::string(path) == "/hang") {
      EXPECT_FALSE(r.ok());
    } else {
      ASSERT_TRUE(r.ok()) << r.error().msg;
      EXPECT_EQ(r.value().body, "part");
    }
  }
}

TEST_F(HttpsExchange, FailsWithoutAReply) {
  std::string nobody;
  {
    LoopServer closed;  // started and stopped: nothing listens there afterwards
    closed.start();
    nobody = closed.url("/");
  }
  auto refused = client.exchange(get(nobody));
  EXPECT_FALSE(refused.ok());  // the wording is the transport's own
}

// checkHttpsUrl gives an empty message for a usable address and, for a bad one, a message that
// begins with the listed prefix.
TEST_F(HttpsExchange, RejectsAddressesThatAreNoUsableUrl) {
  struct Case {
    const char* url;
    const char* error;  // the start of the error; the parser's own words follow
  };
  // Port 1 on loopback has nothing listening, yet the address passes, because only its form is
  // judged here.
  for (const Case& c : std::initializer_list<Case>{
           {"http://127.0.0.1:1/v1", ""},
           {"https://api.example.com", ""},
           {"ftp://example.com/x", "unsupported protocol scheme \"ftp\""},
           {"not a url", "parse \"not a url\": "},
           {"", "parse \"\": "},
       }) {
    std::string error = platform::checkHttpsUrl(c.url).msg;
    EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.url;
    // An empty expected prefix matches any message, so this check is the one that requires no
    // error in those cases.
    EXPECT_EQ(error.empty(), !*c.error) << c.url;
  }
}

// The proxy answers any path, since a forward proxy gets the full target URL. The loopback target
// must be reached directly. provider.invalid, under the reserved .invalid domain that never
// resolves, can only be reached through the proxy.
TEST_F(HttpsExchange, SendsThroughItsProxyButNotForLoopbackOrExemptHosts) {
  if (underWine()) GTEST_SKIP() << "under Wine, a WinHTTP request does not go through its own proxy";
  LoopServer proxy, target;
  // Atomic because the handler runs on the server's thread while the test reads the count.
  std::atomic<int> proxied{0};
  proxy.http.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++proxied;
    res.set_content("via proxy", "text/plain");
  });
  target.http.Get("/direct", [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  proxy.start();
  target.start();
  // Only an http proxy is set; the designated initializers name fields of the client's proxy
  // settings.
  HttpsClient viaProxy({.http = proxy.url("")});

  EXPECT_EQ(viaProxy.exchange(get(target.url("/direct"))).value().body, "direct");
  EXPECT_EQ(proxied, 0);
  auto remote = viaProxy.exchange(get("http://provider.invalid/models"));
  ASSERT_TRUE(remote.ok()) << remote.error().msg;
  EXPECT_EQ(remote.value().body, "via proxy");
  EXPECT_EQ(proxied, 1);

  // The exemption ".Provider.Invalid:80" must match provider.invalid on its default port despite
  // the case, leading dot and port. The request then goes direct, fails to resolve, and the proxy
  // count stays at 1.
  HttpsClient exempt({.http = proxy.url(""), .exempt = "x.example, .Provider.Invalid:80"});
  EXPECT_FALSE(exempt.exchange(get("http://provider.invalid/models")).ok());
  EXPECT_EQ(proxied, 1);
}

// Eight threads make ten requests each on one shared client, and each reply must echo its own
// number. For example, thread 3's fifth request asks for /n/304. So 80 good replies show that no
// reply was lost or crossed.
TEST_F(HttpsExchange, ServesManyThreadsAtOnce) {
  LoopServer s;
  // matches[1] holds the digits captured by the pattern's group.
  s.http.Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.matches[1].str(), "text/plain");
  });
  s.start();
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::string n = std::to_string(t * 100 + i);
        auto r = client.exchange(get(s.url("/n/" + n)));
        if (r.ok() && r.value().body == n) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 80);
}

#ifndef _WIN32
// Accepts one connection, reads the request, writes `answer` and closes.
class RawServer {
 public:
  // The thread accepts one connection and does one read of up to 4096 bytes, enough for a small
  // GET. It then writes the answer unchanged and closes, so a test controls every byte the client
  // gets.
  explicit RawServer(std::string answer) {
    fd_ = listenOnLoopback(port_, 1);
    // answer is captured by value because the constructor's parameter is gone once the constructor
    // returns.
    thread_ = std::thread([this, answer] {
      int conn = ::accept(fd_, nullptr, nullptr);
      char buf[4096];
      (void)!read(conn, buf, sizeof buf);
      (void)!write(conn, answer.data(), answer.size());
      ::close(conn);
    });
  }
  // join waits for the single exchange, so a test must connect once or the destructor waits on
  // accept.
  ~RawServer() {
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// An empty answer closes with no status line, which is an error. The second answer promises 100
// bytes but sends the 9 bytes of {"partial before closing, and once headers have arrived the cut
// body counts as the reply.
TEST_F(HttpsExchange, AConnectionClosedEarlyIsNoReplyButACutBodyIs) {
  {
    RawServer s("");
    auto r = client.exchange(get(s.url()));
    EXPECT_EQ(r.error().msg, "empty reply from server");
  }
  RawServer s("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial");
  auto r = client.exchange(get(s.url()));
  ASSERT_TRUE(r.ok()) << r.error().msg;
  EXPECT_EQ(r.value().status, 200);
  EXPECT_EQ(r.value().body, "{\"partial");
}

#endif

}  // namespace

}  // namespace hisabot::platform

// The server framing on a real loopback port.
#include "bridge/server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>
#include <thread>

#include "bridge/transport_facts.h"
#include "platform/platform.h"
#include "testing/testutil.h"

namespace hisabot::bridge {

namespace {

std::string echoQuery(const std::string& body, const Query& q) { return "q=" + queryValue(q, "q") + ";body=" + body; }
std::string failing(const std::string&, const Query&) { throw std::out_of_range("index out of range"); }
std::string failureOf(const std::string& message) { return "<FAIL>" + message + "</FAIL>"; }

// Sends raw bytes and reads until the server closes or stays silent for two seconds.
std::string rawExchange(int port, const std::string& bytes) {
  // Opens a bare socket so malformed, oversized or unrouted requests reach the server exactly as
  // written. The two-second receive timeout ends the read loop when the server keeps the
  // connection open and goes silent.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval wait{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "no connection";
  for (size_t sent = 0; sent < bytes.size();) {
    // MSG_NOSIGNAL matters when the server closes early, as it does after a 431. A plain send
    // would then raise SIGPIPE and kill the test process; with the flag it returns an error and
    // the loop stops.
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  char buffer[4096];
  // Stops on close, error or timeout alike, returning whatever arrived; a connection closed
  // unserved yields "".
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
  close(fd);
  return reply;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Routes routes;
    // Fields bind in declaration order: path, dumpName, handler, failureReply, streamed, postOnly.
    // /plan and /setkey are POST-only, /rows has no dump name, and /run dumps but always throws.
    routes.xml = {{"/plan", "plan", echoQuery, failureOf, nullptr, true},
                  {"/setkey", "setkey", echoQuery, failureOf, nullptr, true},
                  {"/rows", "", echoQuery, failureOf},
                  {"/run", "run", failing, failureOf}};
    // Echoes the method so a test can see the API handler was reached.
    routes.api = {{"/api/state", [](const HttpRequest& r) { return HttpReply{200, "application/json", r.method}; }}};
    routes.page = [] { return std::string("<html>settings</html>"); };
    server = std::make_unique<BridgeServer>(services, std::move(routes));
    ASSERT_TRUE(server->bind(0).ok());
    thread = std::thread([this] { (void)server->listen(); });
    while (!serverRunning()) std::this_thread::yield();
  }
  void TearDown() override {
    server->stop();
    thread.join();
  }
  // A refused connection gives an empty result, so SetUp spins on this until the listener thread
  // accepts.
  bool serverRunning() {
    httplib::Client probe("127.0.0.1", server->port());
    return static_cast<bool>(probe.Get("/"));
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server->port());
    // Keeps targets such as "+" and "%20" byte for byte, so the decoding under test is the
    // server's parseQuery, not the client's.
    c.set_url_encode(false);
    return c;
  }

  TempAppDir dir;
  runtime::Services services{{.appDir = dir.path()}};
  std::unique_ptr<BridgeServer> server;
  std::thread thread;
};

}  // namespace

TEST_F(ServerTest, AnyMethodExactPathsAndQuery) {
  auto c = client();
  // Both "+" and "%20" decode to a space. echoQuery shows only the first of the two q values.
  auto get = c.Get("/rows?q=sales+ka%20total&q=second");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->get_header_value("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_EQ(get->body, "q=sales ka total;body=");
  auto post = c.Post("/plan", "<ENVELOPE/>", "text/xml");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body, "q=;body=<ENVELOPE/>");
  // Paths match exactly: a trailing slash, other case or a prefix falls through to the page
  // handler, which serves only "/".
  for (const char* path : {"/plan/", "/PLAN", "/nothing", "/api"}) {
    auto res = c.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body, "404 page not found\n") << path;
  }
  auto page = c.Get("/");
  EXPECT_EQ(page->body, "<html>settings</html>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
}

// The second /plan post overwrites the first dump. dumps() skips "setkey" by name and every empty
// dumpName. "last__request.xml" is the name an empty dumpName would give.
TEST_F(ServerTest, DumpsOnlyNamedEndpointsAndNeverSetkey) {
  auto c = client();
  c.Post("/plan", "first", "text/xml");
  c.Post("/plan", "second", "text/xml");
  c.Post("/setkey", "<KEY>secret</KEY>", "text/xml");
  c.Post("/rows", "rows body", "text/xml");
  EXPECT_EQ(platform::readFile(dir.file("last_plan_request.xml")).value(), "second");
  EXPECT_FALSE(platform::fileExists(dir.file("last_setkey_request.xml")));
  EXPECT_FALSE(platform::fileExists(dir.file("last__request.xml")));
}

TEST_F(ServerTest, HandlerFailureBecomesTheEndpointsFailureReply) {
  auto c = client();
  // The failure reply still comes with status 200. Its text is guarded's "Bridge error: " plus the
  // exception's what().
  auto res = c.Post("/run", "x", "text/xml");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "<FAIL>Bridge error: index out of range</FAIL>");
  EXPECT_TRUE(c.Get("/rows"));  // still serving
}

TEST_F(ServerTest, ForeignHostAndOriginAreRefused) {
  auto c = client();
  // A foreign Host is refused in pre-routing, before any route runs.
  auto rebound = c.Get("/api/state", {{"Host", "evil.example:8765"}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  EXPECT_EQ(rebound->body, "forbidden\n");
  std::string self = "http://127.0.0.1:" + std::to_string(server->port());
  for (const char* path : {"/api/state", "/setkey", "/plan"}) {
    auto foreign = c.Post(path, {{"Origin", "http://evil.example"}}, "x", "text/plain");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403) << path;
    EXPECT_EQ(foreign->body, "forbidden\n") << path;
    // An Origin naming this bridge's own port passes. /setkey still writes no dump.
    auto own = c.Post(path, {{"Origin", self}}, "x", "text/plain");
    EXPECT_EQ(own->status, 200) << path;
  }
  EXPECT_FALSE(platform::fileExists(dir.file("last_setkey_request.xml")));
}

TEST_F(ServerTest, StateChangingPathsRefuseGetAndOtherSitesAreRefused) {
  auto c = client();
  for (const char* path : {"/plan?q=x", "/setkey?p=Groq&k=stolen"}) {
    auto get = c.Get(path);
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405) << path;
    EXPECT_EQ(get->get_header_value("Allow"), "POST");
    // HEAD is refused too. The postOnly check runs before the body is read or dumped, so no plan
    // dump appears.
    EXPECT_EQ(c.Head(path)->status, 405) << path;
  }
  EXPECT_FALSE(platform::fileExists(dir.file("last_plan_request.xml")));
  for (const char* site : {"cross-site", "same-site"}) {
    httplib::Headers from{{"Sec-Fetch-Site", site}};
    for (const char* path : {"/rows", "/api/state", "/nothing"}) {
      auto res = c.Get(path, from);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 403) << path << " " << site;
      EXPECT_EQ(res->body, "forbidden\n");
    }
    EXPECT_EQ(c.Post("/plan", from, "x", "text/xml")->status, 403) << site;
    EXPECT_EQ(c.Post("/", from, "x", "text/xml")->status, 403) << site;
    // Only GET or HEAD of "/" escapes the Sec-Fetch-Site check; a POST to "/" is refused.
    EXPECT_EQ(c.Get("/", from)->status, 200) << site;  // a link to the settings page
  }
  for (const char* site : {"same-origin", "none"}) {
    // Only "cross-site" and "same-site" count as another site; other values pass.
    EXPECT_EQ(c.Post("/plan", {{"Sec-Fetch-Site", site}}, "x", "text/xml")->status, 200) << site;
  }
}

TEST_F(ServerTest, FramingOfOddRequests) {
  int port = server->port();
  // Neither a length nor chunks: the body is empty and the reply comes at once.
  std::string unframed = rawExchange(port, "POST /rows HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_NE(unframed.find("q=;body="), std::string::npos) << unframed;
  // The Host check lowercases first, so an uppercase name with the right port passes.
  EXPECT_NE(rawExchange(port, "GET /rows HTTP/1.1\r\nHost: LOCALHOST:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n")
                .find("200 OK"),
            std::string::npos);
  // httplib does not route these methods. Pre-routing dispatches them with no reader, and the
  // non-POST-only /rows answers 200. The missing Host header counts as allowed.
  for (const char* method : {"TRACE", "CONNECT"}) {
    std::string reply = rawExchange(port, std::string(method) + " /rows HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << method << ": " << reply;
  }
}

TEST_F(ServerTest, HeaderBlocksAreBounded) {
  // Each request carries fields + 1 header fields: Host, fields - 1 X- fields, and Connection.
  auto request = [](size_t fields, size_t valueSize) {
    std::string text = "GET /rows HTTP/1.1\r\nHost: localhost\r\n";
    for (size_t i = 1; i < fields; ++i) text += "X-" + std::to_string(i) + ": " + std::string(valueSize, 'v') + "\r\n";
    return text + "Connection: close\r\n\r\n";
  };
  struct Case {
    size_t fields, valueSize;
    const char* status;
  } cases[] = {{99, 10, "200"}, {101, 10, "431"}, {60, 1000, "200"}, {60, 1200, "431"}, {2, 8000, "200"}};
  for (const Case& c : cases) {
    std::string reply = rawExchange(server->port(), request(c.fields, c.valueSize));
    EXPECT_EQ(reply.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.fields << " x " << c.valueSize;
  }
  // A block that never ends is cut off too, not read on and on.
  std::string endless = "GET /rows HTTP/1.1\r\nX: " + std::string(200 * 1024, 'v');
  EXPECT_EQ(rawExchange(server->port(), endless).substr(0, 12), "HTTP/1.1 431");
}

TEST(ServerThreads, AConnectionWithoutAThreadIsClosedUnserved) {
  TempAppDir dir;
  runtime::Services services{{.appDir = dir.path()}};
  Routes routes;
  routes.xml = {{"/rows", "", echoQuery, failureOf}};
  // Every thread start throws, so enqueue gives the slot back and runs the task with
  // closingUnserved set. The socket is closed without a byte.
  BridgeServer server(services, std::move(routes), [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  ASSERT_TRUE(server.bind(0).ok());
  std::thread accepting([&] { (void)server.listen(); });
  for (int i = 0; i < 3; ++i) {
    // Each connection comes back empty rather than hanging, and accepting goes on.
    EXPECT_EQ(rawExchange(server.port(), "GET /rows HTTP/1.1\r\nHost: localhost\r\n\r\n"), "");
  }
  server.stop();
  accepting.join();
}

// Collects what it is fed and answers with how the body ended.
class CollectingSink : public BodySink {
 public:
  void take(std::string_view chunk) override { body_.append(chunk); }
  std::string finish(BodyEnd end, const Query&) override {
    // Labels the reply with how readBody said the body ended.
    return std::string(end == BodyEnd::whole ? "whole:" : end == BodyEnd::overLimit ? "over:" : "broken:") + body_;
  }

 private:
  std::string body_;
};

TEST(ServerBodyLimit, AStreamedBodyOverTheLimitTellsItsSink) {
  TempAppDir dir;
  runtime::Services services{{.appDir = dir.path()}};
  auto whole = [](const std::string& body, const Query&) { return "whole:" + body; };
  auto sink = [](size_t) { return std::make_unique<CollectingSink>(); };
  Routes routes;
  routes.xml = {{"/data", "data", whole, failureOf, sink}, {"/plan", "plan", whole, failureOf}};
  BridgeServer server(services, std::move(routes));
  // An 8-byte limit. Streamed bodies stop at it; held ones at min(limit, maxHeld).
  server.setBodyLimit(8);
  ASSERT_TRUE(server.bind(0).ok());
  std::thread thread([&] { (void)server.listen(); });
  httplib::Client c("127.0.0.1", server.port());
  // Waits until the listener answers; a GET on the streamed route reads no body.
  for (int tries = 0; !c.Get("/data") && tries < 1000; ++tries) std::this_thread::yield();
  EXPECT_EQ(c.Post("/data", "12345678", "text/xml")->body, "whole:12345678");
  // Nine bytes against 8 left: keep marks overLimit and passes only the first 8 on.
  EXPECT_EQ(c.Post("/data", "123456789", "text/xml")->body, "over:12345678");
  // A held body is cut silently, so its handler reports whole.
  EXPECT_EQ(c.Post("/plan", "123456789", "text/xml")->body, "whole:12345678");  // held bodies are cut as before
  // The dump is written from the chunks the sink got, so it holds the cut body of the last post.
  EXPECT_EQ(platform::readFile(dir.file("last_data_request.xml")).value(), "12345678");
  server.stop();
  thread.join();
}

TEST(ServerBind, SecondBridgeOnTheSamePortFails) {
  TempAppDir dir;
  runtime::Services services{{.appDir = dir.path()}};
  BridgeServer first(services, Routes{}), second(services, Routes{});
  ASSERT_TRUE(first.bind(0).ok());
  Err e = second.bind(first.port());
  EXPECT_FALSE(e.ok());
  // Reported as a port in use, not as a generic bind failure.
  EXPECT_EQ(e.msg, "port " + std::to_string(first.port()) + " is in use by another program");

  // Out of descriptors: the log names that, not a port in use.
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit none = saved;
  none.rlim_cur = 0;
  // With a soft descriptor limit of zero, the socket itself cannot be opened, so bind fails for
  // another reason. The limit is restored before asserting so later code can open files again.
  setrlimit(RLIMIT_NOFILE, &none);
  BridgeServer third(services, Routes{});
  Err starved = third.bind(first.port() + 1);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_NE(starved.msg.find("too many open files"), std::string::npos) << starved.msg;
}

TEST(QueryParsing, PairsKeysAndMalformedParts) {
  // Expected: repeated keys keep every value in order. "+" and escapes decode, in keys too. Empty
  // parts are skipped. A bare key gets "". A bad or cut-short escape drops its pair. Only the
  // first "=" splits, and a pair with ";" is dropped.
  Query q = parseQuery("a=1&b=x+y%21&a=2&&c&bad=%zz&d=%4&e=a=b&semi=1;2&%41=ok");
  EXPECT_EQ(q["a"], (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(queryValue(q, "b"), "x y!");
  EXPECT_EQ(queryValue(q, "c"), "");
  EXPECT_TRUE(q.count("c"));
  EXPECT_FALSE(q.count("bad"));
  EXPECT_FALSE(q.count("d"));
  EXPECT_EQ(queryValue(q, "e"), "a=b");
  EXPECT_FALSE(q.count("semi"));
  EXPECT_EQ(queryValue(q, "A"), "ok");
  EXPECT_EQ(queryValue(q, "missing"), "");
}

TEST(TransportFacts, EncodingWrappersAndLineEnds) {
  // A byte-order mark followed by little-endian two-byte characters, with a CRLF between elements.
  const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("<\0E\0N\0V\0>\0\r\0\n\0<\0A\0>\0", 20);
  const std::pair<WireRequest, std::string> cases[] = {
      {{"/plan", "POST", "text/xml; charset=utf-8", "40", false,
        "<?xml version=\"1.0\"?>\n<ENVELOPE><ASK><CMD>x</CMD></ASK></ENVELOPE>"},
       "  transport /plan: POST, Content-Type text/xml; charset=utf-8, Content-Length 40, UTF-8 without BOM, "
       "elements ENVELOPE > ASK > CMD, line ends LF"},
      {{"/data", "POST", "", "", true, "\xEF\xBB\xBF<ENVELOPE>\r\n <HEAD><WHAT>DATA</WHAT></HEAD>"},
       "  transport /data: POST, Content-Type none, chunked, UTF-8 with BOM, elements ENVELOPE > HEAD > WHAT, "
       "line ends CRLF"},
      {{"/run", "POST", "text/xml", "22", false, utf16},
       "  transport /run: POST, Content-Type text/xml, Content-Length 22, UTF-16LE with BOM, elements ENV > A, "
       "line ends CRLF"},
      {{"/rows", "GET", "", "", false, ""},
       "  transport /rows: GET, Content-Type none, no length, no body, elements none, line ends no line breaks"},
  };
  // Each line names method, Content-Type, length or chunking, encoding and BOM, the leading
  // element nesting, and the line-end style. Missing values are spelled out ("none", "no length").
  for (const auto& [request, want] : cases) EXPECT_EQ(transportFacts(request), want);
  FirstRequests seen;
  // first() is true only on a path's first sighting, so transport facts are logged once per path.
  EXPECT_TRUE(seen.first("/plan"));
  EXPECT_FALSE(seen.first("/plan"));
  EXPECT_TRUE(seen.first("/data"));
}

TEST(Guards, OriginAndHostRules) {
  EXPECT_TRUE(sameOrigin(""));
  EXPECT_TRUE(sameOrigin("http://localhost:8765"));
  EXPECT_TRUE(sameOrigin("http://127.0.0.1:8765"));
  // Origins compare exactly and case-sensitively; the sandboxed "null" origin is refused.
  EXPECT_FALSE(sameOrigin("http://LOCALHOST:8765"));
  EXPECT_FALSE(sameOrigin("http://localhost:8766"));
  EXPECT_FALSE(sameOrigin("null"));
  for (const char* ok : {"", "localhost", "127.0.0.1", "localhost:8765", "127.0.0.1:8765"}) EXPECT_TRUE(allowedHost(ok)) << ok;
  // Hosts are lowercased, may omit the port, and must match exactly; another port or a longer name
  // fails.
  for (const char* bad : {"evil.example", "localhost:80", "127.0.0.2", "localhost.evil"}) EXPECT_FALSE(allowedHost(bad)) << bad;
}

}  // namespace hisabot::bridge

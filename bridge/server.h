// The bridge's HTTP server: route table, XML endpoint framing, origin and host guards.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/err.h"

inline constexpr int kBridgePort = 8765;
// Bodies read as they arrive (data); no memory holds them whole.
inline constexpr size_t kMaxBodyBytes = size_t{4} << 30;
// Bodies held whole before their handler runs.
inline constexpr size_t kMaxHeldBodyBytes = size_t{512} << 20;

// Query keys to their values in the order given.
using Query = std::map<std::string, std::vector<std::string>>;

// The first value of a key, or empty text when the key is absent.
std::string queryValue(const Query& query, const std::string& key);
// "a=1&b=x+y": percent-decoded, "+" read as a blank; malformed pairs skipped.
Query parseQuery(std::string_view raw);

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  Query query;
  std::string body;

  std::string header(const std::string& lowerName) const;
};

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::string body;
};

// How a request body arrived: whole, stopped at the size limit, or broken off by the peer.
enum class BodyEnd { whole, overLimit, broken };

// A body taken chunk by chunk as it arrives, for endpoints whose bodies are
// too large to hold whole.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual void take(std::string_view chunk) = 0;
  // The reply, once the body ended; a body that did not arrive whole says how.
  virtual std::string finish(BodyEnd end, const Query& query) = 0;
};

// An XML endpoint: its handler and the reply it gives when the handler fails.
struct XmlRoute {
  std::string path;
  std::string dumpName;  // "plan" writes last_plan_request.xml; empty writes none
  std::function<std::string(const std::string& body, const Query& query)> handler;
  std::function<std::string(const std::string& message)> failureReply;
  // When set, the body goes to a sink made for it (given the announced size)
  // instead of to the handler, up to kMaxBodyBytes; otherwise the handler
  // gets at most kMaxHeldBodyBytes.
  std::function<std::unique_ptr<BodySink>(size_t announcedBytes)> streamed = nullptr;
  bool postOnly = false;  // changes state or spends quota: GET and HEAD get 405
};

struct ApiRoute {
  std::string path;
  std::function<HttpReply(const HttpRequest&)> handler;
};

struct Routes {
  std::vector<XmlRoute> xml;
  std::vector<ApiRoute> api;  // behind the same-origin guard
  std::function<std::string()> page;  // the settings page served at "/"
};

// Whether an Origin header (possibly empty) belongs to the settings page itself.
bool sameOrigin(std::string_view origin, int port = kBridgePort);
// Whether a Host header names this bridge; an absent one (empty) is allowed.
bool allowedHost(std::string_view host, int port = kBridgePort);
// Whether a browser marked the request as sent by another site (a link, an image, a form).
bool fromAnotherSite(std::string_view secFetchSite);

// Dump, handler, and the route's failure reply for anything the handler throws.
std::string runXmlEndpoint(const XmlRoute& route, const std::string& body, const Query& query);

// Starts a connection's task on a thread of its own; throws std::system_error when it cannot.
using ThreadStarter = std::function<void(std::function<void()> task)>;

class BridgeServer {
 public:
  // An empty startThread starts detached std::threads.
  explicit BridgeServer(Routes routes, ThreadStarter startThread = {});
  ~BridgeServer();

  // Binds 127.0.0.1:port; port 0 picks a free one (tests).
  Err bind(int port);
  int port() const { return port_; }
  // Bodies beyond this many bytes are not read (tests make it small); held
  // bodies stop at kMaxHeldBodyBytes too.
  void setBodyLimit(size_t bytes) { bodyLimit_ = bytes; }
  // Serves until stop() or a listener failure.
  Err listen();
  void stop();

 private:
  size_t heldLimit() const { return std::min(bodyLimit_, kMaxHeldBodyBytes); }

  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  size_t bodyLimit_ = kMaxBodyBytes;
};

// The bridge's HTTP server: route table, XML endpoint framing, origin and host guards.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/err.h"
#include "base/request.h"
#include "runtime/services.h"

namespace hisabot::bridge {

inline constexpr int kBridgePort = 8765;
// Bodies read as they arrive (data); no memory holds them whole.
inline constexpr size_t kMaxBodyBytes = size_t{4} << 30;
// A body held whole before its handler runs is cut at its endpoint's own limit; settings forms and
// commands take a few hundred bytes.
inline constexpr size_t kDefaultHeldBytes = 64 * 1024;

// An XML endpoint: its handler and the reply it gives when the handler fails.
struct XmlRoute {
  std::string path;
  std::string dumpName;  // "plan" writes last_plan_request.xml; empty writes none
  std::function<std::string(const std::string& body, const Query& query)> handler;
  std::function<std::string(const std::string& message)> failureReply;
  // When set, the body goes to a sink made for it (given the announced size)
  // instead of to the handler, up to kMaxBodyBytes; otherwise the handler
  // gets at most maxHeld bytes.
  std::function<std::unique_ptr<BodySink>(size_t announcedBytes)> streamed = nullptr;
  bool postOnly = false;  // changes state or spends quota: any other method gets 405
  // When set, the reply is one buffer held for every reader and sent from where it lies; the
  // handler is not called.
  std::function<std::shared_ptr<const std::string>()> shared = nullptr;
  size_t maxHeld = kDefaultHeldBytes;  // no more of a held body than the handler can use
};

struct ApiRoute {
  std::string path;
  std::function<HttpReply(const HttpRequest&)> handler;
  bool postOnly = false;  // changes settings: any other method gets 405
  size_t maxHeld = kDefaultHeldBytes;  // no more of the body than the handler can use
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

// Dump (in the services' app folder), handler, and the route's failure reply for anything the
// handler throws.
std::string runXmlEndpoint(runtime::Services& services, const XmlRoute& route, const std::string& body,
                           const Query& query);

// Starts a connection's task on a thread of its own; throws std::system_error when it cannot.
using ThreadStarter = std::function<void(std::function<void()> task)>;

class BridgeServer {
 public:
  // An empty startThread starts detached std::threads. Dumps and log lines go to `services`.
  BridgeServer(runtime::Services& services, Routes routes, ThreadStarter startThread = {});
  ~BridgeServer();

  // Binds 127.0.0.1:port; port 0 picks a free one (tests).
  Err bind(int port);
  int port() const { return port_; }
  // Bodies beyond this many bytes are not read (tests make it small); held
  // bodies stop at their route's limit too.
  void setBodyLimit(size_t bytes) { bodyLimit_ = bytes; }
  // Serves until stop() or a listener failure.
  Err listen();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  size_t bodyLimit_ = kMaxBodyBytes;
};

}  // namespace hisabot::bridge

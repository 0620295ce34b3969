// The bridge's full route table served in-process on a free loopback port, for fault tests and fuzzing.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "bridge/routes.h"
#include "bridge/server.h"

namespace hisabot::faults {

// The text of the first <tag> element of an envelope, or empty text.
std::string xmlField(const std::string& xml, const std::string& tag);

// A BridgeServer on 127.0.0.1, serving on its own thread until destroyed.
class LiveBridge {
 public:
  // Port 0 picks a free port, and failing to bind it ends the process; a
  // fixed port may be taken, which bound() then tells.
  explicit LiveBridge(bridge::Routes routes = bridge::bridgeRoutes(), int port = 0);
  ~LiveBridge();
  LiveBridge(const LiveBridge&) = delete;
  LiveBridge& operator=(const LiveBridge&) = delete;

  bool bound() const { return thread_.joinable(); }
  int port() const { return server_.port(); }
  // "http://127.0.0.1:<port>"
  std::string origin() const;

  // One request to the bridge; the reply whatever its status, or the client's error.
  Res<HttpReply> send(const std::string& method, const std::string& path, const std::string& body = "",
                      const std::string& origin = "") const;

 private:
  bridge::BridgeServer server_;
  std::thread thread_;
  std::atomic<bool> stopped_{false};
};

}  // namespace hisabot::faults

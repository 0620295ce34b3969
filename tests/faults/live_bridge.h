// The bridge's full route table served in-process on a free loopback port, for fault tests and fuzzing.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bridge/routes.h"
#include "bridge/server.h"
#include "runtime/services.h"

namespace hisabot::faults {

// The text of the first <tag> element of an envelope, or empty text.
std::string xmlField(const std::string& xml, const std::string& tag);

// A BridgeServer on 127.0.0.1, serving on its own thread until destroyed.
class LiveBridge {
 public:
  // The bridge's own routes on `services`, which must outlive it. Port 0 picks a free port, and
  // failing to bind it ends the process; a fixed port may be taken, which bound() then tells.
  explicit LiveBridge(runtime::Services& services, int port = 0);
  ~LiveBridge();
  LiveBridge(const LiveBridge&) = delete;
  LiveBridge& operator=(const LiveBridge&) = delete;

  bool bound() const { return thread_.joinable(); }
  int port() const { return server_.port(); }
  // "http://127.0.0.1:<port>"
  std::string origin() const;

  // One request to the bridge; the reply whatever its status, or the client's error. Like the
  // add-on, it sends the number of the last plan it was given with a bare /data or /run.
  Res<HttpReply> send(const std::string& method, const std::string& path, const std::string& body = "",
                      const std::string& origin = "") const;

 private:
  mutable std::mutex planMutex_;
  mutable std::string planNo_;  // of the last /plan that answered with one
  bridge::BridgeServer server_;
  std::thread thread_;
  std::atomic<bool> stopped_{false};
};

}  // namespace hisabot::faults

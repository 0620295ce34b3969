// The in-process bridge: the executable's routes on a free port.
#include "tests/faults/live_bridge.h"

#include <httplib.h>
#include <re2/re2.h>

#include <chrono>
#include <cstdlib>

#include "bridge/routes.h"

namespace hisabot::faults {

std::string xmlField(const std::string& xml, const std::string& tag) {
  std::string value;
  RE2::PartialMatch(xml, "(?s)<" + tag + ">(.*?)</" + tag + ">", &value);
  return value;
}

LiveBridge::LiveBridge(runtime::Services& services, int port) : server_(services, bridge::bridgeRoutes(services)) {
  if (!server_.bind(port).ok()) {
    if (port == 0) std::abort();  // no free loopback port: nothing can be tested
    return;
  }
  // The socket listens from bind() on, so clients may connect before the thread runs.
  thread_ = std::thread([this] {
    (void)server_.listen();
    stopped_ = true;
  });
}

LiveBridge::~LiveBridge() {
  // stop() does nothing until listen() runs, so it is repeated until the thread ends.
  while (bound() && !stopped_) {
    server_.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (bound()) thread_.join();
}

std::string LiveBridge::origin() const { return "http://127.0.0.1:" + std::to_string(port()); }

Res<HttpReply> LiveBridge::send(const std::string& method, const std::string& path, const std::string& body,
                                const std::string& origin) const {
  httplib::Client client("127.0.0.1", port());
  // longer than any limit of the bridge's own, so a test sees the bridge's answer and times it itself
  client.set_read_timeout(60, 0);
  httplib::Request req;
  req.method = method;
  req.path = path;
  if (path == "/data" || path == "/run") {
    std::lock_guard lock(planMutex_);
    req.path += "?plan=" + planNo_;
  }
  req.body = body;
  if (!origin.empty()) req.headers.emplace("Origin", origin);
  httplib::Result res = client.send(req);
  if (!res) return errorf("no reply: " + httplib::to_string(res.error()));
  if (path.rfind("/plan", 0) == 0 && !xmlField(res->body, "PLANNO").empty()) {
    std::lock_guard lock(planMutex_);
    planNo_ = xmlField(res->body, "PLANNO");
  }
  return HttpReply{res->status, res->get_header_value("Content-Type"), res->body};
}

}  // namespace hisabot::faults

// The fake AI provider: cpp-httplib on a free loopback port.
#include "base/json_util.h"
#include "base/text.h"
#include "planner/fake_provider.h"

#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace hisabot::planner {

// The server's handler runs on the server's threads while tests read from their own thread, so
// `mu` guards the script and the request log.
struct FakeProvider::State {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::map<std::string, Reply> script;  // "METHOD path" -> reply
  std::vector<Request> seen;

  // Stores header names in lower case so header() lookups ignore case. The reply is chosen by
  // "METHOD path", with a 404 body when nothing is scripted.
  void serve(const httplib::Request& req, httplib::Response& res) {
    Request r{req.method, req.path, {}, req.body};
    for (const auto& [name, value] : req.headers) {
      r.headers[lowerAscii(name)] = value;
    }
    Reply reply{404, R"({"error":"no such route"})"};
    {
      std::lock_guard lock(mu);
      seen.push_back(r);
      auto it = script.find(req.method + " " + req.path);
      if (it != script.end()) reply = it->second;
    }
    // Sleeps outside the lock, so a delayed reply does not block on() or requests() meanwhile.
    std::this_thread::sleep_for(reply.delay);
    res.status = reply.status;
    res.set_content(reply.body, "application/json");
  }
};

std::string FakeProvider::Request::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? "" : it->second;
}

// The handler and the thread capture the heap-held State. The destructor stops and joins them
// before unique_ptr frees it.
FakeProvider::FakeProvider(int port) : state_(std::make_unique<State>()) {
  State& s = *state_;
  auto handler = [&s](const httplib::Request& req, httplib::Response& res) { s.serve(req, res); };
  s.http.Get(".*", handler);
  s.http.Post(".*", handler);
  s.http.set_keep_alive_max_count(1);  // one request per connection, so stop() waits for no idle one
  // Port 0 asks for any free loopback port; a failed fixed bind leaves -1, which listening()
  // reports as false.
  s.port = port == 0 ? s.http.bind_to_any_port("127.0.0.1") : (s.http.bind_to_port("127.0.0.1", port) ? port : -1);
  if (s.port < 0) return;  // the port is taken: listening() says so
  // Waits until the server runs, so origin() can be used as soon as the constructor returns.
  s.thread = std::thread([&s] { s.http.listen_after_bind(); });
  while (!s.http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeProvider::~FakeProvider() {
  if (!listening()) return;
  state_->http.stop();
  state_->thread.join();
}

bool FakeProvider::listening() const { return state_->port > 0; }

std::string FakeProvider::origin() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

void FakeProvider::on(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(state_->mu);
  state_->script[method + " " + path] = std::move(reply);
}

// Returns a copy taken under the lock, so the caller may read it while requests keep arriving.
std::vector<FakeProvider::Request> FakeProvider::requests() const {
  std::lock_guard lock(state_->mu);
  return state_->seen;
}

int FakeProvider::count(const std::string& method, const std::string& path) const {
  int n = 0;
  for (const Request& r : requests()) n += r.method == method && r.path == path;
  return n;
}

std::string FakeProvider::modelList(const std::vector<std::string>& ids) {
  ojson data = ojson::array();
  for (const std::string& id : ids) data.push_back({{"id", id}, {"object", "model"}});
  return ojson{{"object", "list"}, {"data", data}}.dump();
}

// Wraps `content` as the assistant message of the only choice, which is where the chat client
// reads the AI's text.
std::string FakeProvider::chatReply(const std::string& content) {
  ojson choice = {{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}};
  return ojson{{"id", "chat-1"}, {"choices", ojson::array({choice})}}.dump();
}

// Builds a message whose content is a list of typed text blocks, one for each pair.
std::string FakeProvider::messagesReply(const std::vector<std::pair<std::string, std::string>>& typeAndText) {
  ojson blocks = ojson::array();
  for (const auto& [type, text] : typeAndText) blocks.push_back({{"type", type}, {"text", text}});
  return ojson{{"id", "msg-1"}, {"type", "message"}, {"content", blocks}}.dump();
}

}  // namespace hisabot::planner

// A fake AI provider for tests: a loopback HTTP server that speaks both API
// families from scripted replies and records every request it receives.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hisabot::planner {

class FakeProvider {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string header(const std::string& lowerName) const;
  };

  struct Reply {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
  };

  // Listening when constructed: on a free port, or on `port` for a provider whose address is fixed.
  explicit FakeProvider(int port = 0);
  ~FakeProvider();
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  bool listening() const;
  // "http://127.0.0.1:<port>", with no trailing "/".
  std::string origin() const;

  // Answers `method` `path` with `reply` from now on; unscripted paths get 404.
  void on(const std::string& method, const std::string& path, Reply reply);

  std::vector<Request> requests() const;
  int count(const std::string& method, const std::string& path) const;

  // Where OpenAI-compatible providers take chat requests.
  static constexpr const char* kChatPath = "/v1/chat/completions";

  // Reply bodies of the two families.
  static std::string modelList(const std::vector<std::string>& ids);
  static std::string chatReply(const std::string& content);
  static std::string messagesReply(const std::vector<std::pair<std::string, std::string>>& typeAndText);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hisabot::planner

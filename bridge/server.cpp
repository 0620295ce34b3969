// The bridge's HTTP server on cpp-httplib, one thread per connection.
#include "bridge/server.h"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bridge/app_dir.h"
#include "bridge/log.h"
#include "platform/platform.h"

namespace {

// Slow provider calls must never starve other connections, so no fixed pool.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      ++active_;
    }
    try {
      std::thread([this, fn] { runAndRelease(fn); }).detach();
    } catch (const std::system_error&) {
      runAndRelease(fn);  // out of threads: serve it on the accept thread rather than drop it
    }
  }

  void shutdown() override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return active_ == 0; });
  }

 private:
  void runAndRelease(const std::function<void()>& fn) {
    fn();
    std::lock_guard lock(mutex_);
    if (--active_ == 0) idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  size_t active_ = 0;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool percentDecode(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return true;
}

struct Body {
  std::string bytes;
  BodyEnd end = BodyEnd::whole;
};

Body readBody(const httplib::Request& req, const httplib::ContentReader* reader, size_t limit) {
  Body body;
  auto keep = [&body, limit](const char* data, size_t len) {
    if (len > limit - body.bytes.size()) body.end = BodyEnd::overLimit;
    body.bytes.append(data, std::min(len, limit - body.bytes.size()));
    return true;  // keep draining so the client sees a reply, not a reset
  };
  if (reader) {
    // one allocation for the whole body rather than a doubling per few megabytes
    unsigned long long announced = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
    body.bytes.reserve(static_cast<size_t>(std::min<unsigned long long>(announced, limit)));
    try {
      if (!(*reader)(keep) && body.end == BodyEnd::whole) body.end = BodyEnd::broken;
    } catch (const std::exception&) {
      body.end = BodyEnd::broken;  // a broken upload ends the body where it broke
    }
  } else {
    keep(req.body.data(), req.body.size());
  }
  return body;
}

HttpRequest toRequest(const httplib::Request& req, std::string body) {
  HttpRequest out;
  out.method = req.method;
  out.path = req.path;
  for (const auto& [name, value] : req.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    out.headers.emplace(lower, value);
  }
  auto q = req.target.find('?');
  if (q != std::string::npos) out.query = parseQuery(std::string_view(req.target).substr(q + 1));
  out.body = std::move(body);
  return out;
}

void plainText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

std::string queryValue(const Query& query, const std::string& key) {
  auto it = query.find(key);
  return it == query.end() || it->second.empty() ? "" : it->second.front();
}

Query parseQuery(std::string_view raw) {
  Query query;
  while (!raw.empty()) {
    auto amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    auto eq = pair.find('=');
    std::string key, value;
    if (!percentDecode(pair.substr(0, eq), key)) continue;
    if (eq != std::string_view::npos && !percentDecode(pair.substr(eq + 1), value)) continue;
    query[key].push_back(value);
  }
  return query;
}

std::string HttpRequest::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? "" : it->second;
}

bool sameOrigin(std::string_view origin, int port) {
  if (origin.empty()) return true;
  std::string suffix = ":" + std::to_string(port);
  return origin == "http://localhost" + suffix || origin == "http://127.0.0.1" + suffix;
}

bool allowedHost(std::string_view host, int port) {
  if (host.empty()) return true;
  std::string suffix = ":" + std::to_string(port);
  return host == "localhost" || host == "127.0.0.1" || host == "localhost" + suffix || host == "127.0.0.1" + suffix;
}

std::string runXmlEndpoint(const XmlRoute& route, const std::string& body, const Query& query, BodyEnd end) {
  if (!route.dumpName.empty() && route.dumpName != "setkey") {
    // a dump is a debugging aid; failing to write one must not fail the request
    (void)platform::writeFile(appPath("last_" + route.dumpName + "_request.xml"), body);
  }
  std::string failure;
  try {
    if (end != BodyEnd::whole && route.partBodyReply) return route.partBodyReply(body, end);
    return route.handler(body, query);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  logLine("  ! panic: " + failure);
  return route.failureReply("Bridge error: " + failure);
}

struct BridgeServer::Impl {
  httplib::Server http;
  Routes routes;
};

namespace {

using RawHandler = std::function<void(const httplib::Request&, httplib::Response&, const httplib::ContentReader*)>;

// Every method reaches the same handler; bodies of the methods that carry one are streamed.
void onAnyMethod(httplib::Server& http, const std::string& pattern, const RawHandler& handler) {
  auto plain = [handler](const httplib::Request& req, httplib::Response& res) { handler(req, res, nullptr); };
  auto streamed = [handler](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    handler(req, res, &reader);
  };
  http.Get(pattern, plain);
  http.Options(pattern, plain);
  http.Post(pattern, streamed);
  http.Put(pattern, streamed);
  http.Patch(pattern, streamed);
  http.Delete(pattern, streamed);
}

std::string exactPattern(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

BridgeServer::BridgeServer(Routes routes) : impl_(std::make_unique<Impl>()) {
  impl_->routes = std::move(routes);
  auto& http = impl_->http;
  http.new_task_queue = [] { return new ThreadPerConnection(); };
  http.set_socket_options([](socket_t sock) { platform::setExclusiveListener(static_cast<std::intptr_t>(sock)); });
  http.set_payload_max_length(std::numeric_limits<size_t>::max());
  // Long enough for a slow Tally export, short enough that a stuck peer frees its thread.
  http.set_read_timeout(600);
  http.set_write_timeout(600);

  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!allowedHost(req.get_header_value("Host"), port_)) {
      plainText(res, 403, "forbidden\n");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  for (const XmlRoute& route : impl_->routes.xml) {
    onAnyMethod(http, exactPattern(route.path), [this, &route](const httplib::Request& req, httplib::Response& res,
                                                              const httplib::ContentReader* reader) {
      // Tally sends no Origin; a browser always does on a cross-site POST.
      if (!sameOrigin(req.get_header_value("Origin"), port_)) return plainText(res, 403, "forbidden\n");
      Body body = readBody(req, reader, bodyLimit_);
      HttpRequest request = toRequest(req, {});
      res.status = 200;
      res.set_content(runXmlEndpoint(route, body.bytes, request.query, body.end), "text/xml; charset=utf-8");
    });
  }
  for (const ApiRoute& route : impl_->routes.api) {
    onAnyMethod(http, exactPattern(route.path), [this, &route](const httplib::Request& req, httplib::Response& res,
                                                              const httplib::ContentReader* reader) {
      if (!sameOrigin(req.get_header_value("Origin"), port_)) return plainText(res, 403, "forbidden\n");
      HttpReply reply = route.handler(toRequest(req, readBody(req, reader, bodyLimit_).bytes));
      res.status = reply.status;
      res.set_content(reply.body, reply.contentType);
    });
  }
  onAnyMethod(http, ".*", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader*) {
    if (req.path != "/" || !impl_->routes.page) return plainText(res, 404, "404 page not found\n");
    res.status = 200;
    res.set_content(impl_->routes.page(), "text/html; charset=utf-8");
  });
}

BridgeServer::~BridgeServer() { stop(); }

Err BridgeServer::bind(int port) {
  auto& http = impl_->http;
  if (port == 0) {
    port_ = http.bind_to_any_port("127.0.0.1");
    return port_ > 0 ? Err{} : errorf("listen tcp 127.0.0.1:0: bind failed");
  }
  std::string address = "127.0.0.1:" + std::to_string(port);
  if (!http.bind_to_port("127.0.0.1", port)) return errorf("listen tcp " + address + ": bind: address already in use");
  port_ = port;
  return {};
}

Err BridgeServer::listen() {
  if (!impl_->http.listen_after_bind()) return errorf("the listener on 127.0.0.1:" + std::to_string(port_) + " failed");
  return {};
}

void BridgeServer::stop() {
  if (impl_->http.is_running()) impl_->http.stop();
}

Err serve(Routes routes) {
  BridgeServer server(std::move(routes));
  if (Err e = server.bind(kBridgePort)) return e;
  return server.listen();
}

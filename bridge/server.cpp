// The bridge's HTTP server on cpp-httplib, one thread per connection.
#include "bridge/server.h"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "base/mutex.h"
#include "base/text.h"
#include "bridge/transport_facts.h"
#include "platform/platform.h"

namespace hisabot::bridge {

namespace {

constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxHeaderFields = 100;

// Set while the accepting thread runs a connection's task only to close it.
thread_local bool closingUnserved = false;

// What a bridge opens beside its connections: log.txt, config saves, dumps, SQLite's files, provider sockets.
constexpr size_t kFilesBesideConnections = 64;

// The connections held at once stay below the process's file limit, so the next one (Tally's next
// request) can always be accepted: when they are all taken, the one that has waited longest for a
// request is shut to make room, and the next is accepted once its socket is closed.
class ConnectionSlots {
 public:
  explicit ConnectionSlots(size_t fileLimit)
      : capacity_(fileLimit > 2 * kFilesBesideConnections ? fileLimit - kFilesBesideConnections
                                                          : std::max<size_t>(fileLimit / 2, 1)) {}

  // Takes a slot for a connection just accepted; false when none frees up, and it is closed unserved.
  bool reserve() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    for (int waits = 0; open_ >= capacity_; ++waits) {
      if (shut_.empty()) {
        if (byAge_.empty() || waits >= kMostWaits) return false;
        auto oldest = byAge_.begin();
        platform::shutdownSocket(static_cast<std::intptr_t>(oldest->second));  // its thread sees it closed
        shut_.insert(oldest->second);
        idle_.erase(oldest->second);
        byAge_.erase(oldest);
      }
      if (waits >= kMostWaits) return false;
      freed_.wait_for(mutex_, std::chrono::milliseconds(100));
    }
    ++open_;
    return true;
  }
  // Between requests a connection may be shut to make room; while one is answered it may not.
  void idle(socket_t sock) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (idle_.count(sock) || shut_.count(sock)) return;
    idle_[sock] = ++ticket_;
    byAge_[ticket_] = sock;
  }
  void serving(socket_t sock) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    forget(sock);
  }
  // Before the socket is closed, so a shutdown never reaches a number the system has given out again.
  void release(socket_t sock) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      forget(sock);
      shut_.erase(sock);
      --open_;
    }
    freed_.notify_all();
  }
  // A slot taken for a connection that got no thread.
  void giveBack() EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      --open_;
    }
    freed_.notify_all();
  }

 private:
  static constexpr int kMostWaits = 50;  // a shut connection's thread closes it within moments

  void forget(socket_t sock) REQUIRES(mutex_) {
    auto it = idle_.find(sock);
    if (it == idle_.end()) return;
    byAge_.erase(it->second);
    idle_.erase(it);
  }

  const size_t capacity_;
  Mutex mutex_;
  std::condition_variable_any freed_;
  size_t open_ GUARDED_BY(mutex_) = 0;
  uint64_t ticket_ GUARDED_BY(mutex_) = 0;
  std::map<socket_t, uint64_t> idle_ GUARDED_BY(mutex_);   // connection -> when it began to wait
  std::map<uint64_t, socket_t> byAge_ GUARDED_BY(mutex_);  // the same, oldest first
  std::set<socket_t> shut_ GUARDED_BY(mutex_);             // shut to make room, not yet closed
};

// Slow provider calls must never starve other connections, so no fixed pool.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  ThreadPerConnection(ThreadStarter start, ConnectionSlots& slots) : start_(std::move(start)), slots_(slots) {}

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      ++active_;
    }
    if (!slots_.reserve()) return closeUnserved(fn);
    try {
      start_([this, fn] { runAndRelease(fn); });
    } catch (const std::system_error&) {
      // Out of threads: serving it here would stop every new client behind one slow one.
      slots_.giveBack();
      closeUnserved(fn);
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

  void closeUnserved(const std::function<void()>& fn) {
    closingUnserved = true;
    runAndRelease(fn);
    closingUnserved = false;
  }

  ThreadStarter start_;
  ConnectionSlots& slots_;
  std::mutex mutex_;
  std::condition_variable idle_;
  size_t active_ = 0;
};

enum class HeaderBlock { Ready, TooLarge, Gone };

// A connection's bytes with a read-ahead buffer kept across its requests, so that
// each request's header block is measured before the parser reads it.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(socket_t sock, int readMs, int writeMs) : sock_(sock), readMs_(readMs), writeMs_(writeMs) {}

  bool is_readable() const override { return off_ < buf_.size() || platform::waitSocket(sock_, false, readMs_); }
  bool is_writable() const override { return platform::waitSocket(sock_, true, writeMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (off_ < buf_.size()) {
      size_t n = std::min(size, buf_.size() - off_);
      std::memcpy(ptr, buf_.data() + off_, n);
      off_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!platform::waitSocket(sock_, false, readMs_)) return -1;
    return static_cast<ssize_t>(platform::receiveSome(sock_, ptr, size));
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return static_cast<ssize_t>(platform::sendSome(sock_, ptr, size));
  }

  // The server listens on loopback only, and no handler reads the addresses.
  void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 0; }
  void get_local_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 0; }
  socket_t socket() const override { return sock_; }

  // Buffers the next request's header block; the first byte may take firstByteMs.
  HeaderBlock awaitHeaderBlock(int firstByteMs) {
    for (;;) {
      size_t end = buf_.find("\r\n\r\n", scanned_ > off_ + 3 ? scanned_ - 3 : off_);
      if (end != std::string::npos) return measure(std::string_view(buf_).substr(off_, end + 4 - off_));
      scanned_ = buf_.size();
      if (buf_.size() - off_ > kMaxHeaderBytes) return HeaderBlock::TooLarge;
      if (!fill(off_ == buf_.size() ? firstByteMs : readMs_)) return HeaderBlock::Gone;
    }
  }

  void writeAll(std::string_view bytes) {
    for (ssize_t n = 0; !bytes.empty(); bytes.remove_prefix(static_cast<size_t>(n))) {
      if ((n = write(bytes.data(), bytes.size())) <= 0) return;
    }
  }

  // Reads what the client still sends for a moment, so that closing does not reset the reply away.
  void drain() {
    char scrap[16384];
    for (size_t total = 0; total < kMaxHeaderBytes * 16 && platform::waitSocket(sock_, false, 100);) {
      long long n = platform::receiveSome(sock_, scrap, sizeof scrap);
      if (n <= 0) return;
      total += static_cast<size_t>(n);
    }
  }

 private:
  static HeaderBlock measure(std::string_view block) {
    size_t lines = 0;
    for (size_t at = block.find("\r\n"); at != std::string_view::npos; at = block.find("\r\n", at + 2)) ++lines;
    // The request line and the closing blank line are not fields.
    bool fits = block.size() <= kMaxHeaderBytes && lines <= kMaxHeaderFields + 2;
    return fits ? HeaderBlock::Ready : HeaderBlock::TooLarge;
  }

  bool fill(int timeoutMs) {
    buf_.erase(0, off_);
    scanned_ -= std::min(scanned_, off_);
    off_ = 0;
    if (!platform::waitSocket(sock_, false, timeoutMs)) return false;
    char chunk[16384];
    long long n = platform::receiveSome(sock_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  socket_t sock_;
  int readMs_, writeMs_;
  std::string buf_;
  size_t off_ = 0, scanned_ = 0;
};

constexpr std::string_view kHeadersTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 32\r\nConnection: close\r\n\r\nrequest header fields too large\n";

// cpp-httplib's server with the connection loop of its own stream, so header blocks are bounded.
class BridgeHttp : public httplib::Server {
 public:
  BridgeHttp() : slots_(platform::openFileLimit()) {}
  ConnectionSlots& slots() { return slots_; }
  // cpp-httplib listens with a backlog of five; a burst of connections would leave Tally's waiting.
  void widenBacklog() { platform::widenBacklog(static_cast<std::intptr_t>(svr_sock_)); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    if (!closingUnserved) {
      serveConnection(sock);
      slots_.release(sock);
    }
    platform::closeSocket(sock);
    return true;
  }

  void serveConnection(socket_t sock) {
    ConnectionStream stream(sock, static_cast<int>(read_timeout_sec_ * 1000), static_cast<int>(write_timeout_sec_ * 1000));
    int keepAliveMs = static_cast<int>(keep_alive_timeout_sec_ * 1000);
    for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
      slots_.idle(sock);
      HeaderBlock block = stream.awaitHeaderBlock(keepAliveMs);
      if (block == HeaderBlock::Gone) return;
      slots_.serving(sock);
      if (block == HeaderBlock::TooLarge) {
        stream.writeAll(kHeadersTooLarge);
        return stream.drain();
      }
      bool closed = false;
      if (!process_request(stream, left == 1, closed, nullptr) || closed) return;
    }
  }

  ConnectionSlots slots_;
};

// A request with neither a length nor chunks has an empty body; reading "until close" would hang.
bool hasFramedBody(const httplib::Request& req) {
  return req.has_header("Content-Length") || lowerAscii(req.get_header_value("Transfer-Encoding")) == "chunked";
}

// Hands the body to `take` chunk by chunk, up to `limit` bytes, and tells how it ended.
BodyEnd readBody(const httplib::Request& req, const httplib::ContentReader* reader, size_t limit,
                 const std::function<void(std::string_view)>& take) {
  if (reader && !hasFramedBody(req)) return BodyEnd::whole;
  BodyEnd end = BodyEnd::whole;
  size_t seen = 0;
  auto keep = [&](const char* data, size_t len) {
    if (len > limit - seen) end = BodyEnd::overLimit;
    len = std::min(len, limit - seen);
    seen += len;
    if (len > 0) take(std::string_view(data, len));
    return true;  // keep draining so the client sees a reply, not a reset
  };
  if (!reader) {
    keep(req.body.data(), req.body.size());
    return end;
  }
  try {
    if (!(*reader)(keep) && end == BodyEnd::whole) end = BodyEnd::broken;
  } catch (const std::exception&) {
    end = BodyEnd::broken;  // a broken upload ends the body where it broke
  }
  return end;
}

size_t announcedLength(const httplib::Request& req) {
  return static_cast<size_t>(std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10));
}

// The body whole, cut at the limit.
std::string heldBody(const httplib::Request& req, const httplib::ContentReader* reader, size_t limit) {
  std::string body;
  body.reserve(std::min(announcedLength(req), limit));  // one allocation rather than a doubling per few megabytes
  readBody(req, reader, limit, [&](std::string_view chunk) { body.append(chunk); });
  return body;
}

// A request dump written from the chunks as they arrive, a megabyte at a time.
class DumpWriter {
 public:
  explicit DumpWriter(const std::string& path) { (void)file_.open(path, true); }  // a dump is only a debugging aid
  ~DumpWriter() { file_.write(buffer_); }
  void write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() < kFlushBytes) return;
    file_.write(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr size_t kFlushBytes = 1 << 20;
  platform::LogFile file_;
  std::string buffer_;
};

std::string dumpPath(const runtime::Services& services, const XmlRoute& route) {
  return services.appPath("last_" + route.dumpName + "_request.xml");
}

bool dumps(const XmlRoute& route) { return !route.dumpName.empty() && route.dumpName != "setkey"; }

// The route's reply from `run`, or its failure reply for anything `run` throws.
template <class Run>
std::string guarded(runtime::Log& log, const XmlRoute& route, Run&& run) {
  std::string failure;
  try {
    return run();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  log.line("  ! panic: " + failure);
  return route.failureReply("Bridge error: " + failure);
}

// `head`, when given, keeps the body's first bytes for the transport facts.
std::string runStreamed(runtime::Services& services, const XmlRoute& route, const httplib::Request& req, const httplib::ContentReader* reader,
                        size_t limit, const Query& query, std::string* head) {
  return guarded(services.log(), route, [&] {
    std::unique_ptr<BodySink> sink = route.streamed(announcedLength(req));
    std::optional<DumpWriter> dump;
    if (dumps(route)) dump.emplace(dumpPath(services, route));
    BodyEnd end = readBody(req, reader, limit, [&](std::string_view chunk) {
      sink->take(chunk);
      if (dump) dump->write(chunk);
      if (head && head->size() < kFactsHeadBytes) head->append(chunk.substr(0, kFactsHeadBytes - head->size()));
    });
    dump.reset();
    return sink->finish(end, query);
  });
}

HttpRequest toRequest(const httplib::Request& req, std::string body) {
  HttpRequest out;
  out.method = req.method;
  out.path = req.path;
  for (const auto& [name, value] : req.headers) {
    out.headers.emplace(lowerAscii(name), value);
  }
  auto q = req.target.find('?');
  if (q != std::string::npos) out.query = parseQuery(std::string_view(req.target).substr(q + 1));
  out.body = std::move(body);
  return out;
}

// The most bytes of a shared reply handed to the socket at once.
constexpr size_t kSharedSlice = 64 * 1024;

// Slow readers of one large reply share its buffer: each is sent slices of it, never a copy.
void sendShared(httplib::Response& res, std::shared_ptr<const std::string> body, const std::string& type) {
  const size_t size = body->size();
  res.set_content_provider(size, type, [body = std::move(body)](size_t offset, size_t length, httplib::DataSink& sink) {
    return sink.write(body->data() + offset, std::min(length, kSharedSlice));
  });
}

void plainText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

void notAllowed(httplib::Response& res) {
  res.set_header("Allow", "POST");
  plainText(res, 405, "method not allowed\n");
}

}  // namespace

bool sameOrigin(std::string_view origin, int port) {
  if (origin.empty()) return true;
  std::string suffix = ":" + std::to_string(port);
  return origin == "http://localhost" + suffix || origin == "http://127.0.0.1" + suffix;
}

bool allowedHost(std::string_view hostHeader, int port) {
  std::string host = lowerAscii(hostHeader);
  if (host.empty()) return true;
  std::string suffix = ":" + std::to_string(port);
  return host == "localhost" || host == "127.0.0.1" || host == "localhost" + suffix || host == "127.0.0.1" + suffix;
}

bool fromAnotherSite(std::string_view secFetchSite) {
  return secFetchSite == "cross-site" || secFetchSite == "same-site";
}

std::string runXmlEndpoint(runtime::Services& services, const XmlRoute& route, const std::string& body,
                           const Query& query) {
  // a dump is a debugging aid; failing to write one must not fail the request
  if (dumps(route)) (void)platform::writeFile(dumpPath(services, route), body);
  return guarded(services.log(), route, [&] { return route.handler(body, query); });
}

using RawHandler = std::function<void(const httplib::Request&, httplib::Response&, const httplib::ContentReader*)>;

struct BridgeServer::Impl {
  explicit Impl(runtime::Services& services) : services(services) {}

  runtime::Services& services;
  BridgeHttp http;
  Routes routes;
  std::map<std::string, RawHandler> byPath;
  RawHandler page;
  FirstRequests firstRequests;  // paths whose transport facts log.txt already holds

  void dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) const {
    auto it = byPath.find(req.path);
    (it == byPath.end() ? page : it->second)(req, res, reader);
  }
};

namespace {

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

// The methods cpp-httplib routes itself; the others (TRACE, CONNECT, PRI) come without a body.
bool routedByHttplib(const std::string& method) {
  for (const char* m : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    if (method == m) return true;
  }
  return false;
}

}  // namespace

BridgeServer::BridgeServer(runtime::Services& services, Routes routes, ThreadStarter startThread)
    : impl_(std::make_unique<Impl>(services)) {
  impl_->routes = std::move(routes);
  auto& http = impl_->http;
  if (!startThread) startThread = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
  http.new_task_queue = [startThread, &http] { return new ThreadPerConnection(startThread, http.slots()); };
  http.set_socket_options([](socket_t sock) { platform::setExclusiveListener(static_cast<std::intptr_t>(sock)); });
  http.set_payload_max_length(std::numeric_limits<size_t>::max());
  // Long enough for a slow Tally export, short enough that a stuck peer frees its thread.
  http.set_read_timeout(600);
  http.set_write_timeout(600);

  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // A link to the settings page is harmless; nothing else may be reached from another site.
    bool pageView = req.path == "/" && (req.method == "GET" || req.method == "HEAD");
    if (!allowedHost(req.get_header_value("Host"), port_) ||
        (!pageView && fromAnotherSite(req.get_header_value("Sec-Fetch-Site")))) {
      plainText(res, 403, "forbidden\n");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Tally sends bodies as they are; a compressed one could grow a thousandfold once decoded.
    const std::string encoding = lowerAscii(req.get_header_value("Content-Encoding"));
    if (!encoding.empty() && encoding != "identity") {
      plainText(res, 415, "compressed request bodies are not accepted\n");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (routedByHttplib(req.method)) return httplib::Server::HandlerResponse::Unhandled;
    impl_->dispatch(req, res, nullptr);
    return httplib::Server::HandlerResponse::Handled;
  });

  for (const XmlRoute& route : impl_->routes.xml) {
    impl_->byPath.emplace(route.path, [this, &route](const httplib::Request& req, httplib::Response& res,
                                                    const httplib::ContentReader* reader) {
      // Tally sends no Origin; a browser always does on a cross-site POST.
      if (!sameOrigin(req.get_header_value("Origin"), port_)) return plainText(res, 403, "forbidden\n");
      if (route.postOnly && req.method != "POST") return notAllowed(res);
      res.status = 200;
      const bool describe = impl_->firstRequests.first(route.path);
      auto logFacts = [&](const std::string& head) {
        impl_->services.log().line(transportFacts({route.path, req.method, req.get_header_value("Content-Type"),
                                         req.get_header_value("Content-Length"),
                                         lowerAscii(req.get_header_value("Transfer-Encoding")) == "chunked", head}));
      };
      if (route.shared) {
        readBody(req, reader, 0, [](std::string_view) {});  // unread, it would be taken for the next request
        if (describe) logFacts("");
        return sendShared(res, route.shared(), "text/xml; charset=utf-8");
      }
      HttpRequest request = toRequest(req, {});
      std::string head, reply;
      if (route.streamed) {
        reply = runStreamed(impl_->services, route, req, reader, bodyLimit_, request.query, describe ? &head : nullptr);
      } else {
        std::string body = heldBody(req, reader, std::min(bodyLimit_, route.maxHeld));
        if (describe) head = body.substr(0, kFactsHeadBytes);
        reply = runXmlEndpoint(impl_->services, route, body, request.query);
      }
      if (describe) logFacts(head);
      res.set_content(reply, "text/xml; charset=utf-8");
    });
  }
  for (const ApiRoute& route : impl_->routes.api) {
    impl_->byPath.emplace(route.path, [this, &route](const httplib::Request& req, httplib::Response& res,
                                                    const httplib::ContentReader* reader) {
      if (!sameOrigin(req.get_header_value("Origin"), port_)) return plainText(res, 403, "forbidden\n");
      if (route.postOnly && req.method != "POST") return notAllowed(res);
      HttpReply reply = route.handler(toRequest(req, heldBody(req, reader, std::min(bodyLimit_, route.maxHeld))));
      res.status = reply.status;
      res.set_content(reply.body, reply.contentType);
    });
  }
  impl_->page = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader*) {
    if (req.path != "/" || !impl_->routes.page) return plainText(res, 404, "404 page not found\n");
    res.status = 200;
    // The page holds the settings' controls; no other site may frame it to steer clicks.
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    res.set_content(impl_->routes.page(), "text/html; charset=utf-8");
  };
  onAnyMethod(http, ".*", [this](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader* reader) { impl_->dispatch(req, res, reader); });
}

BridgeServer::~BridgeServer() { stop(); }

Err BridgeServer::bind(int port) {
  auto& http = impl_->http;
  if (port == 0) {
    port_ = http.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return errorf("no free port could be opened on 127.0.0.1");
    http.widenBacklog();
    return {};
  }
  std::string address = "127.0.0.1:" + std::to_string(port);
  platform::clearSocketError();
  if (!http.bind_to_port("127.0.0.1", port)) {
    platform::SocketError failure;
    if (failure.addressInUse()) return errorf("port " + std::to_string(port) + " is in use by another program");
    return failure.with("could not open " + address);
  }
  port_ = port;
  http.widenBacklog();
  return {};
}

Err BridgeServer::listen() {
  if (!impl_->http.listen_after_bind()) return errorf("the listener on 127.0.0.1:" + std::to_string(port_) + " failed");
  return {};
}

void BridgeServer::stop() {
  if (impl_->http.is_running()) impl_->http.stop();
}

}  // namespace hisabot::bridge

// Fuzz target: raw bytes sent to the bridge's real server (every route, in
// process) never crash it, and it answers a plain request after each one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/faults/live_bridge.h"
#include "tests/fuzz/scratch.h"

namespace {

// A connection to the bridge; an interrupted connect starts over on a new socket.
int connectTo(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (;;) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) std::abort();
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    int failure = errno;
    close(fd);
    if (failure != EINTR) std::abort();
  }
}

// Sends the bytes and reads until the server closes. Ending the sending side
// lets a cut-off request end at once, but the server then drops its reply
// (it sees a half-closed peer as gone), so the probe keeps it open.
// libFuzzer's timer signal interrupts the blocking calls now and then.
std::string exchange(int port, std::string_view bytes, bool endSending = true) {
  int fd = connectTo(port);
  for (size_t sent = 0; sent < bytes.size();) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server may close early on a malformed request
    sent += static_cast<size_t>(n);
  }
  if (endSending) shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    reply.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return reply;
}

hisabot::faults::LiveBridge& bridge() {
  // Never destroyed: libFuzzer exits without unwinding.
  static auto* live = new hisabot::faults::LiveBridge(scratchServices());
  return *live;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hisabot::faults::LiveBridge& live = bridge();
  exchange(live.port(), std::string_view(reinterpret_cast<const char*>(data), size));
  std::string probe = exchange(live.port(), "GET /rows HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", false);
  if (probe.rfind("HTTP/1.1 200 ", 0) != 0) std::abort();
  return 0;
}

// Shared test helpers.
#include "testing/testutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>

TempAppDir::TempAppDir() {
  // mkdtemp replaces the trailing XXXXXX in templ's buffer in place; if it fails, path_ is left
  // empty.
  std::string templ = (std::filesystem::temp_directory_path() / "hisabot-test-XXXXXX").string();
  path_ = mkdtemp(templ.data()) ? templ : "";
}

TempAppDir::~TempAppDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

std::string TempAppDir::file(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }

int listenOnLoopback(int& port, int backlog) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, so bind takes a free port, which getsockname then
  // reads back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  listen(fd, backlog);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Starting and ending the bridge as a child process, and reading its figures from /proc.
#include "tools/standin/bridge_process.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "platform/posix_process.h"
#include "tools/standin/http_post.h"

namespace hisabot::standin {
namespace {

// The test helpers stay free of OS headers: the platform layer starts and signals
// the process, /proc tells whether it still runs and what it listens on.
std::string statusLine(int pid, const std::string& field) {
  auto status = platform::readFile("/proc/" + std::to_string(pid) + "/status");
  if (!status.ok()) return "";
  size_t at = status.value().find("\n" + field + ":");
  if (at == std::string::npos) return "";
  size_t end = status.value().find('\n', at + 1);
  return status.value().substr(at + field.size() + 2, end - at - field.size() - 2);
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The socket inode of the listener on 127.0.0.1:8765 (0100007F:223D, state 0A), or "".
std::string listenerInode() {
  auto table = platform::readFile("/proc/net/tcp");
  std::istringstream lines(table.value());
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (local == "0100007F:223D" && state == "0A") return inode;
  }
  return "";
}

// Whether the process holds the bridge port's listener, and not some other bridge.
bool holdsListener(int pid) {
  std::string inode = listenerInode();
  if (inode.empty()) return false;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    if (std::filesystem::read_symlink(fd.path(), ec).string() == "socket:[" + inode + "]") return true;
  }
  return false;
}

}  // namespace

Res<std::unique_ptr<BridgeProcess>> BridgeProcess::start(const std::string& exe, const std::string& dir) {
  std::string output = platform::pathJoin(dir, "bridge.out");
  // Its secret.key goes in its own folder too, never beside the user's own.
  auto pid = platform::spawnChild(
      {.argv = {exe, "--run"}, .extraEnv = {"HISABOT_DIR=" + dir, "XDG_CONFIG_HOME=" + dir}, .outputPath = output});
  if (!pid.ok()) return pid.error();
  std::unique_ptr<BridgeProcess> bridge(new BridgeProcess(pid.value(), dir));
  for (int i = 0; i < 200; ++i) {
    if (!bridge->running()) {
      auto out = platform::readFile(output);
      return errorf("the bridge ended at start: " + out.value());
    }
    if (holdsListener(bridge->pid()) && postTo("http://127.0.0.1:8765/rows", "", "text/xml").ok()) {
      return bridge;
    }
    sleepMs(50);
  }
  return errorf("the bridge did not answer within ten seconds");
}

BridgeProcess::~BridgeProcess() {
  if (platform::signalProcess(pid_, false)) {
    for (int i = 0; i < 100 && running(); ++i) sleepMs(20);
    if (running()) (void)platform::signalProcess(pid_, true);
    for (int i = 0; i < 100 && running(); ++i) sleepMs(20);
  }
  platform::reapChild(pid_);
}

bool BridgeProcess::running() const {
  std::string state = statusLine(pid_, "State");
  return !state.empty() && state.find('Z') == std::string::npos;
}

std::string BridgeProcess::log() const { return platform::readFile(platform::pathJoin(dir_, "log.txt")).value(); }

long long BridgeProcess::peakMemory() const {
  return std::atoll(statusLine(pid_, "VmHWM").c_str()) * 1024;  // "   12345 kB"
}

}  // namespace hisabot::standin

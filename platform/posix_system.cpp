// POSIX side of system.h: real folder listing, and a system with no Windows shell.
#include "platform/system.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/platform.h"

namespace hisabot::platform {
namespace {

// Windows programs and their process list do not exist here: every such call fails and says so.
class PosixSystem final : public System {
 public:
  int messageBox(std::string_view text, std::string_view title, unsigned long) override {
    writeConsole(std::string(title) + ": " + std::string(text) + "\n");
    return 0;  // no button was pressed
  }
  Res<ProcessResult> startProcess(const ProcessLaunch& launch) override {
    return errorf("start " + launch.program + ": this system runs no Windows programs");
  }
  Res<std::vector<RunningProcess>> runningProcesses() override {
    return errorf("this system lists no Windows programs");
  }
  Err endProcess(unsigned long id, std::chrono::milliseconds) override {
    return errorf("end process " + std::to_string(id) + ": this system runs no Windows programs");
  }
  bool shellExecute(std::string_view, std::string_view, std::string_view) override { return false; }
  std::string driveRoot(char) override { return ""; }
  std::string envVar(std::string_view name) override { return getEnv(name); }
  std::string tempDir() override {
    std::string dir = getEnv("TMPDIR");
    return dir.empty() ? "/tmp" : dir;
  }
  void pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

std::unique_ptr<System> nativeSystem() { return std::make_unique<PosixSystem>(); }

std::string systemTool(std::string_view name) { return "C:\\Windows\\system32\\" + std::string(name) + ".exe"; }

unsigned long currentProcessId() { return static_cast<unsigned long>(::getpid()); }

Res<std::vector<std::string>> listDir(const std::string& path) {
  std::error_code ec;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return errorf("list " + path + ": " + ec.message());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace hisabot::platform

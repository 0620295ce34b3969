// appDir: fixed once at start, read everywhere after.
#include "runtime/app_dir.h"

#include "platform/platform.h"

namespace hisabot::runtime {

namespace {
std::string& dirStore() {
  static std::string dir = ".";
  return dir;
}
}  // namespace

std::string resolveAppDir() {
  std::string fromEnv = platform::getEnv("HISABOT_DIR");
  if (!fromEnv.empty()) return fromEnv;
  std::string exe = platform::executablePath();
  return exe.empty() ? "." : platform::dirName(exe);
}

void setAppDir(std::string dir) { dirStore() = std::move(dir); }
const std::string& appDir() { return dirStore(); }
std::string appPath(std::string_view name) { return platform::pathJoin(appDir(), name); }

}  // namespace hisabot::runtime

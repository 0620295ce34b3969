// Where the app folder is when main starts.
#include "runtime/app_dir.h"

#include "platform/platform.h"

namespace hisabot::runtime {

std::string resolveAppDir() {
  std::string fromEnv = platform::getEnv("HISABOT_DIR");
  if (!fromEnv.empty()) return fromEnv;
  std::string exe = platform::executablePath();
  return exe.empty() ? "." : platform::dirName(exe);
}

}  // namespace hisabot::runtime

// The process-wide logger: whole lines, safe for concurrent callers.
#include "bridge/log.h"

#include <mutex>

#include "platform/platform.h"

namespace {
std::mutex logMutex;
platform::LogFile logFile;
}  // namespace

void openLog(const std::string& path) {
  std::lock_guard lock(logMutex);
  (void)logFile.open(path);  // without a file the log still reaches standard error
}

void logLine(std::string_view message) {
  std::string line = platform::localTimestamp();
  line += ' ';
  line += message;
  if (line.back() != '\n') line += '\n';
  std::lock_guard lock(logMutex);
  logFile.write(line);
  platform::writeStderr(line);
}

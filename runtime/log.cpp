// The process-wide logger: whole lines, safe for concurrent callers.
#include "runtime/log.h"

#include <mutex>

#include "base/utf8.h"
#include "platform/platform.h"

namespace {
std::mutex logMutex;
platform::LogFile logFile;
}  // namespace

void openLog(const std::string& path, bool truncate) {
  std::lock_guard lock(logMutex);
  (void)logFile.open(path, truncate);  // without a file the log still reaches standard error
}

void logLine(std::string_view message) {
  std::string line = platform::localTimestamp();
  line += ' ';
  std::string_view kept = utf8Prefix(message, kMaxLogLineBytes);
  line += kept;
  if (kept.size() < message.size()) line += "\u2026";
  if (line.back() != '\n') line += '\n';
  std::lock_guard lock(logMutex);
  logFile.write(line);
  platform::writeStderr(line);
}

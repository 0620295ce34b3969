// The process-wide logger: whole lines, safe for concurrent callers.
#include "runtime/log.h"

#include "base/mutex.h"
#include "base/utf8.h"
#include "platform/platform.h"

namespace hisabot::runtime {

namespace {
Mutex logMutex;
platform::LogFile logFile GUARDED_BY(logMutex);
}  // namespace

void openLog(const std::string& path, bool truncate) {
  MutexLock lock(logMutex);
  (void)logFile.open(path, truncate);  // without a file the log still reaches standard error
}

bool logFileOpen() {
  MutexLock lock(logMutex);
  return logFile.isOpen();
}

void logLine(std::string_view message) {
  std::string line = platform::localTimestamp();
  line += ' ';
  std::string_view kept = utf8Prefix(message, kMaxLogLineBytes);
  line += kept;
  if (kept.size() < message.size()) line += "\u2026";
  if (line.back() != '\n') line += '\n';
  MutexLock lock(logMutex);
  logFile.write(line);
  platform::writeStderr(line);
}

}  // namespace hisabot::runtime

// log.txt: whole lines, safe for concurrent callers.
#include "runtime/log.h"

#include "base/utf8.h"

namespace hisabot::runtime {

void Log::open(const std::string& path, bool truncate) {
  MutexLock lock(mutex_);
  (void)file_.open(path, truncate);  // without a file the log still reaches standard error
}

bool Log::fileOpen() const {
  MutexLock lock(mutex_);
  return file_.isOpen();
}

void Log::line(std::string_view message) {
  std::string text = clock_.timestamp();
  text += ' ';
  std::string_view kept = utf8Prefix(message, kMaxLogLineBytes);
  text += kept;
  if (kept.size() < message.size()) text += "\u2026";
  if (text.back() != '\n') text += '\n';
  MutexLock lock(mutex_);
  file_.write(text);
  platform::writeStderr(text);
}

}  // namespace hisabot::runtime

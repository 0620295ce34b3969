// log.txt: whole timestamped lines to a file and to standard error.
#pragma once

#include <string>
#include <string_view>

#include "base/mutex.h"
#include "platform/platform.h"
#include "runtime/clock.h"

namespace hisabot::runtime {

// Lines longer than this are cut, ending in "…".
inline constexpr size_t kMaxLogLineBytes = 16 * 1024;

// Safe for concurrent callers; until open() finds its file, lines reach standard error only.
class Log {
 public:
  explicit Log(Clock clock) : clock_(std::move(clock)) {}
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Creates the file or opens it to append, or to start afresh when truncate is set.
  void open(const std::string& path, bool truncate = true) EXCLUDES(mutex_);
  // Whether the last open found its file, so a caller can choose another place.
  bool fileOpen() const EXCLUDES(mutex_);
  // Writes "2024/04/01 09:05:07 message" as one whole line. Never pass an API key.
  void line(std::string_view message) EXCLUDES(mutex_);

 private:
  const Clock clock_;
  mutable Mutex mutex_;
  platform::LogFile file_ GUARDED_BY(mutex_);
};

}  // namespace hisabot::runtime

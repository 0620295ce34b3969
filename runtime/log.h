// The process-wide logger: log.txt in appDir, then standard error.
#pragma once

#include <string>
#include <string_view>

namespace hisabot::runtime {

// Creates the log file or opens it to append, or to start afresh when truncate is set;
// on failure lines go to standard error only.
void openLog(const std::string& path, bool truncate = true);
// Whether the last openLog found its file, so a caller can choose another place.
bool logFileOpen();

// Lines longer than this are cut, ending in "…".
inline constexpr size_t kMaxLogLineBytes = 16 * 1024;

// Writes "2024/04/01 09:05:07 message" as one whole line. Never pass an API key.
void logLine(std::string_view message);

}  // namespace hisabot::runtime

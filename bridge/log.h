// The process-wide logger: log.txt in appDir, then standard error.
#pragma once

#include <string>
#include <string_view>

// Truncates or creates the log file; on failure lines go to standard error only.
void openLog(const std::string& path);

// Writes "2024/04/01 09:05:07 message" as one whole line. Never pass an API key.
void logLine(std::string_view message);

// The local date and time the bridge reads, so a test can fix today.
#pragma once

#include <functional>
#include <string>

namespace hisabot::runtime {

struct Clock {
  std::function<std::string()> timestamp;  // "2024/04/01 09:05:07"
  std::function<std::string()> date;       // "2024-04-01"

  // The system's local time.
  static Clock system();
  // Always the same moment: `date` as YYYY-MM-DD, `time` as HH:MM:SS.
  static Clock fixed(const std::string& date, const std::string& time = "09:00:00");
};

}  // namespace hisabot::runtime

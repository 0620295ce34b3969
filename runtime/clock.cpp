// The system clock and a fixed one.
#include "runtime/clock.h"

#include "platform/platform.h"

namespace hisabot::runtime {

Clock Clock::system() { return Clock{platform::localTimestamp, platform::localDate}; }

Clock Clock::fixed(const std::string& date, const std::string& time) {
  std::string stamp = date + " " + time;
  for (char& c : stamp) {
    if (c == '-') c = '/';
  }
  return Clock{[stamp] { return stamp; }, [date] { return date; }};
}

}  // namespace hisabot::runtime

// The switches of the host's doubtful points and the text-form checks two of them make.
#include "tools/standin/host_readings.h"

#include <array>

namespace hisabot::standin {
namespace {

struct Switch {
  std::string_view name, usual, other;
  bool HostReadings::*flag;
};

constexpr std::array<Switch, 6> kSwitches{{
    {"voucher-period", "honoured", "ignored", &HostReadings::voucherPeriodIgnored},
    {"numvalue", "signed", "magnitude", &HostReadings::numValueMagnitude},
    {"xml-object-path", "colon", "single", &HostReadings::objectPathSingle},
    {"progress-zero", "allowed", "refused", &HostReadings::progressZeroRefused},
    {"line-ends", "any", "crlf", &HostReadings::crlfOnly},
    {"long-lines", "allowed", "refused", &HostReadings::longLinesRefused},
}};

// Tally's own samples keep lines well short; nothing public shows how long a line may be.
constexpr size_t kLongestLine = 200;

}  // namespace

std::vector<std::string> otherReadings() {
  std::vector<std::string> out;
  for (const Switch& s : kSwitches) out.push_back(std::string(s.name) + "=" + std::string(s.other));
  return out;
}

std::string readingsList() {
  std::string out;
  for (const Switch& s : kSwitches) {
    out += (out.empty() ? "" : ", ") + std::string(s.name) + "=" + std::string(s.usual) + "|" + std::string(s.other);
  }
  return out;
}

Err setReading(HostReadings& readings, std::string_view nameValue) {
  size_t eq = nameValue.find('=');
  std::string_view name = nameValue.substr(0, eq), value = eq == std::string_view::npos ? "" : nameValue.substr(eq + 1);
  for (const Switch& s : kSwitches) {
    if (s.name != name || (value != s.usual && value != s.other)) continue;
    readings.*s.flag = value == s.other;
    return {};
  }
  return errorf("unknown host reading \"" + std::string(nameValue) + "\"; the readings are " + readingsList());
}

Err textForm(const HostReadings& readings, std::string_view addon) {
  size_t number = 1;
  for (size_t start = 0; start < addon.size(); ++number) {
    size_t end = addon.find('\n', start);
    if (end == std::string_view::npos) end = addon.size();
    std::string_view line = addon.substr(start, end - start);
    bool cr = !line.empty() && line.back() == '\r';
    if (readings.crlfOnly && end < addon.size() && !cr) {
      return errorf("line " + std::to_string(number) + " ends without CR LF, which this host refuses");
    }
    if (readings.longLinesRefused && line.size() - (cr ? 1 : 0) > kLongestLine) {
      return errorf("line " + std::to_string(number) + " is longer than " + std::to_string(kLongestLine) +
                    " characters, which this host refuses");
    }
    start = end + 1;
  }
  return {};
}

}  // namespace hisabot::standin

// The host's doubtful points, each played either way: the stand-in runs the add-on under the reading
// the public notes favour unless a switch asks for the other one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/err.h"

namespace hisabot::standin {

struct HostReadings {
  bool voucherPeriodIgnored = false;  // a plain Voucher collection walks every voucher, whatever SVFromDate/SVToDate say
  bool numValueMagnitude = false;     // $$NumValue of a debit or a credit drops its sign
  bool objectPathSingle = false;      // XML Object Path takes one value: the element, anywhere under the root
  bool progressZeroRefused = false;   // Start Progress with no steps is a fault
  bool crlfOnly = false;              // an add-on file must end its lines with CR LF
  bool longLinesRefused = false;      // a line over 200 characters is a fault
};

// Sets one reading from NAME=VALUE; an unknown name or value is refused with the list of both.
Err setReading(HostReadings& readings, std::string_view nameValue);

// Each switch set to the reading it plays against the usual one: "voucher-period=ignored", ...
std::vector<std::string> otherReadings();

// Every switch with its two values, the default first: "voucher-period=honoured|ignored, ...".
std::string readingsList();

// The faults of an add-on text's form under these readings: line ends and line lengths.
Err textForm(const HostReadings& readings, std::string_view addon);

}  // namespace hisabot::standin

// The end-to-end fixture's bridge start, stand-in set-up and raw posts.
#include "tests/e2e/e2e_fixture.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "platform/platform.h"
#include "tools/company/company.h"
#include "tools/standin/http_post.h"

namespace hisabot::e2e {

// The config file has to be in the app directory before the process starts; a failed write or
// start stops the test through ASSERT, so callers wrap this in ASSERT_NO_FATAL_FAILURE.
void EndToEnd::startBridge(const std::string& configJson) {
  if (!configJson.empty()) {
    ASSERT_TRUE(platform::writeFile(dir_.file("config.json"), configJson).ok());
  }
  auto started = standin::BridgeProcess::start(HISABOT_EXE, dir_.path());
  ASSERT_TRUE(started.ok()) << started.error().msg;
  bridge_ = std::move(started.value());
}

// Options come by value, so setting the bridge address and the default date here leaves the
// caller's copy alone; kToday is used only when the test set no date of its own.
std::unique_ptr<standin::TallySide> EndToEnd::tally(standin::TallyOptions options, const company::Company& books) {
  options.bridge = kBridge;
  if (options.today.empty()) options.today = kToday;
  auto side = standin::TallySide::open(books, options);
  // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(side.ok()) << side.error().msg;
  return std::move(side.value());
}

std::string EndToEnd::post(const std::string& path, const std::string& body) {
  auto reply = standin::postTo(std::string(kBridge) + path, body, "text/xml; charset=utf-8");
  EXPECT_TRUE(reply.ok()) << reply.error().msg;
  return reply.value();
}

void EndToEnd::TearDown() {
  // Prints nothing on a passing test, or when no bridge was started.
  if (!HasFailure() || !bridge_) return;
  std::string text = log();
  // Only the last 3000 characters: a 5000-character log is printed from position 2000.
  std::cerr << "bridge " << (bridge_->running() ? "running" : "ended") << "; end of its log:\n"
            << text.substr(text.size() > 3000 ? text.size() - 3000 : 0) << "\n";
}

size_t columnOf(const standin::ResultScreen& s, const std::string& heading) {
  auto it = std::find(s.headings.begin(), s.headings.end(), heading);
  EXPECT_NE(it, s.headings.end()) << "no column " << heading;
  // A missing heading is recorded as a failure, and the position returned then equals the number
  // of headings.
  return static_cast<size_t>(it - s.headings.begin());
}

std::vector<std::string> firstColumn(const standin::ResultScreen& s) {
  std::vector<std::string> out;
  // An empty row gives "", so the output has exactly one entry per row.
  for (const auto& row : s.rows) out.push_back(row.empty() ? "" : row[0]);
  return out;
}

company::Paise paiseOf(std::string cell) {
  std::erase(cell, ',');
  // "1,23,456.50" loses its commas, becomes 123456.5 and then 12345650 paise; rounding keeps a
  // double such as 0.29 × 100 = 28.999… at 29.
  return cell.empty() ? 0 : std::llround(std::stod(cell) * 100);
}

}  // namespace hisabot::e2e

// The end-to-end fixture: a bridge process in a temporary HISABOT_DIR and the Tally stand-in in front of it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/testutil.h"
#include "tools/company/company.h"
#include "tools/standin/bridge_process.h"
#include "tools/standin/tally_side.h"

namespace hisabot::e2e {

class EndToEnd : public ::testing::Test {
 protected:
  // The machine date every test runs on; the sample company's year is FY 2024-25.
  static constexpr const char* kToday = "2025-03-31";
  static constexpr const char* kBridge = "http://127.0.0.1:8765";

  // Writes config.json (when given) and starts the bridge.
  void startBridge(const std::string& configJson = "");
  // Tally with the sample company, or the books given, talking to the bridge.
  std::unique_ptr<standin::TallySide> tally(standin::TallyOptions options = {},
                                            const company::Company& books = company::sampleCompany());
  // A raw POST to the bridge, for bodies the add-on never sends.
  std::string post(const std::string& path, const std::string& body);
  std::string log() const { return bridge_->log(); }
  // After a failure, says whether the bridge still runs and shows the end of its log.
  void TearDown() override;

  TempAppDir dir_;
  std::unique_ptr<standin::BridgeProcess> bridge_;
};

// An amount cell ("1,23,456.50") in paise; an empty cell is zero.
company::Paise paiseOf(std::string cell);

// The position of the column under `heading`; columns empty in every row are left out.
size_t columnOf(const standin::ResultScreen& s, const std::string& heading);

// The cells of a screen's first column, for compact expectations.
std::vector<std::string> firstColumn(const standin::ResultScreen& s);

}  // namespace hisabot::e2e

// appDir or log.txt not writable and config.json on a full disk: requests are
// served, the log goes to standard error, /api/save reports the write error
// and the settings on disk stay whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/json_util.h"
#include "platform/platform.h"
#include "runtime/services.h"
#include "testing/testutil.h"
#include "tests/faults/live_bridge.h"

namespace hisabot::faults {

using ::testing::HasSubstr;

namespace {

// Unmounts the test's tmpfs however the test ends.
struct Unmount {
  std::string dir;
  ~Unmount() { (void)std::system(("umount -l " + dir).c_str()); }
};

class DiskFaults : public ::testing::Test {
 protected:
  void SetUp() override { serveFrom(dir_.path()); }

  // A fresh bridge whose app folder is `appDir`.
  void serveFrom(const std::string& appDir) {
    bridge_.reset();
    services_ = std::make_unique<runtime::Services>(runtime::ServicesSetup{.appDir = appDir, .secretDir = dir_.file("keys")});
    bridge_ = std::make_unique<LiveBridge>(*services_);
  }

  // A /plan, /data, /run and /rows round with stderr captured; the rows of /rows.
  std::string askRound(std::string& stderrText) {
    ::testing::internal::CaptureStderr();
    post("/plan", "<ENVELOPE><CMD>sundry debtors ka outstanding dikhao</CMD><TODAY>20250215</TODAY></ENVELOPE>");
    post("/data",
         "<ENVELOPE><GRP><GNAME>Sundry Debtors</GNAME><GPARENT>Primary</GPARENT></GRP><LED><LNAME>Gupta</LNAME>"
         "<LPARENT>Sundry Debtors</LPARENT><LCLOSE>1500</LCLOSE><LCLOSEDC>Dr</LCLOSEDC></LED></ENVELOPE>");
    std::string meta = post("/run");
    stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(xmlField(meta, "STATUS"), "OK");
    return xmlField(post("/rows"), "C1");
  }

  std::string post(const std::string& path, const std::string& body = "") {
    Res<HttpReply> reply = bridge_->send("POST", path, body, bridge_->origin());
    EXPECT_TRUE(reply.ok()) << reply.error().msg;
    EXPECT_EQ(reply.value().status, 200) << path;
    return reply.value().body;
  }

  ojson save(const std::string& key, const std::string& customUrl = "") {
    ojson request = {{"provider", customUrl.empty() ? "groq" : "custom"}, {"key", key}, {"model", ""},
                     {"custom_url", customUrl}, {"fallback", true}};
    return parseJson(post("/api/save", request.dump()));
  }

  TempAppDir dir_;
  std::unique_ptr<runtime::Services> services_;
  std::unique_ptr<LiveBridge> bridge_;
};

}  // namespace

TEST_F(DiskFaults, AppDirNotWritable) {
  ASSERT_TRUE(platform::writeFile(dir_.file("plain"), "a file, not a folder").ok());
  serveFrom(platform::pathJoin(dir_.file("plain"), "hisabot"));  // nothing can be created below a file
  services_->log().open(services_->appPath("log.txt"));

  std::string errText;
  EXPECT_EQ(askRound(errText), "Gupta");
  EXPECT_THAT(errText, HasSubstr(" > Command: sundry debtors ka outstanding dikhao\n"));

  ojson saved = save("gsk-new-key-0001");
  EXPECT_EQ(saved["ok"], false);
  EXPECT_THAT(saved["msg"].get<std::string>(), HasSubstr("config.json"));
  EXPECT_EQ(services_->config().get().Provider, "groq");  // the new settings hold in memory
}

TEST_F(DiskFaults, LogFileNotWritable) {
  ASSERT_TRUE(platform::makeDirs(dir_.file("log.txt")).ok());  // a folder where the log should be
  services_->log().open(dir_.file("log.txt"));

  std::string errText;
  EXPECT_EQ(askRound(errText), "Gupta");
  EXPECT_THAT(errText, HasSubstr("  result: 1 rows, 3 columns\n"));
  EXPECT_TRUE(platform::fileExists(dir_.file("last_run_request.xml")));  // the rest of appDir works
  EXPECT_EQ(save("gsk-new-key-0001")["ok"], true);
}

TEST_F(DiskFaults, FullDiskKeepsTheSavedConfig) {
  std::string disk = dir_.file("disk");
  ASSERT_TRUE(platform::makeDirs(disk).ok());
  if (std::system(("mount -t tmpfs -o size=64k tmpfs " + disk + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  }
  Unmount unmount{disk};
  serveFrom(disk);
  ASSERT_EQ(save("gsk-old-key-0001")["ok"], true);
  std::string before = platform::readFile(platform::pathJoin(disk, "config.json")).value();
  (void)platform::writeFile(platform::pathJoin(disk, "filler"), std::string(128 * 1024, 'x'));  // fills the disk

  // The new record needs more room than the old file had.
  ojson saved = save("sk-custom-0002", "http://localhost:11434/v1?" + std::string(6000, 'q'));
  EXPECT_EQ(saved["ok"], false);
  EXPECT_THAT(saved["msg"].get<std::string>(), HasSubstr("No space left on device"));
  EXPECT_EQ(services_->config().get().Provider, "custom");
  // The file still holds the settings of the last save that worked.
  std::string after = platform::readFile(platform::pathJoin(disk, "config.json")).value();
  EXPECT_EQ(runtime::decodeConfig(after, services_->secrets(), services_->log()).Keys["groq"], "gsk-old-key-0001");
  EXPECT_EQ(after, before);
}

TEST(ConfigSaves, ConcurrentSavesAllLandWhole) {
  TempAppDir dir;
  runtime::Services services{{.appDir = dir.path()}};
  std::vector<std::thread> savers;
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i) {
    savers.emplace_back([&] {
      for (int n = 0; n < 100; ++n) failures += !services.config().save().ok();
    });
  }
  for (auto& t : savers) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(runtime::decodeConfig(platform::readFile(dir.file("config.json")).value(), services.secrets(), services.log()),
            services.config().get());
}

}  // namespace hisabot::faults

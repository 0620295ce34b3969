// A provider that hangs, breaks off its reply or redirects forever: the planner
// falls back to the ready-made report and the bridge keeps serving meanwhile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "runtime/config.h"
#include "testing/testutil.h"
#include "tests/faults/live_bridge.h"

namespace hisabot::faults {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

const std::string kUnreadable = "The AI's reply could not be read. Try again, or say the command in other words.";
const std::string kDebtorsPlan =
    "<ENVELOPE><CMD>sundry debtors ka outstanding dikhao</CMD><TODAY>20250215</TODAY>"
    "<PFROM>1-Apr-2024</PFROM><PTO>31-Mar-2025</PTO></ENVELOPE>";

// An OpenAI-compatible provider that misbehaves in one chosen way.
class FaultyProvider {
 public:
  enum class Fault { hang, cutReply, redirectLoop };

  explicit FaultyProvider(Fault fault) {
    auto chat = [this, fault](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      if (fault == Fault::redirectLoop) return res.set_redirect("/chat/completions", 307);
      if (fault == Fault::hang) {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return release_; });
      }
      // Headers promise 1000 bytes; the connection ends after a few.
      res.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
        sink.write("{\"choices\":[", 12);
        return false;
      });
    };
    http_.Post("/chat/completions", chat);
    http_.set_keep_alive_max_count(1);  // stop() then needs no keep-alive wait
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
  }

  ~FaultyProvider() {
    release();
    while (!http_.is_running()) std::this_thread::yield();
    http_.stop();
    thread_.join();
  }

  void release() {
    std::lock_guard lock(mutex_);
    release_ = true;
    released_.notify_all();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests() const { return requests_; }

 private:
  httplib::Server http_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
};

class ProviderFaults : public ::testing::Test {
 protected:
  void useProvider(const FaultyProvider& provider) {
    services_.config().update([&](runtime::Config& c) {
      c = runtime::Config{};
      c.Provider = "custom";
      c.CustomURL = provider.origin();
      c.Models["custom"] = "m";
    });
  }

  std::string post(const std::string& path, const std::string& body = "") {
    Res<HttpReply> reply = bridge_.send("POST", path, body);
    EXPECT_TRUE(reply.ok()) << reply.error().msg;
    EXPECT_EQ(reply.value().status, 200) << path;
    return reply.value().body;
  }

  // The failure reaches the user through /run in plain words, with the ready-made report;
  // its detail stays in the log.
  void expectFallbackRun(const std::string& plan, const std::string& said, const std::string& detail) {
    EXPECT_EQ(xmlField(plan, "STATUS"), "OK");
    EXPECT_EQ(xmlField(plan, "NLED"), "Y");
    std::string meta = post("/run");
    EXPECT_EQ(xmlField(meta, "STATUS"), "OK");
    EXPECT_THAT(xmlField(meta, "MSG"),
                StartsWith(said + " Showing the closest ready-made report: Debtors Outstanding (receivable)."));
    EXPECT_THAT(xmlField(meta, "MSG"), Not(HasSubstr(detail)));
  }

  TempAppDir dir_;
  runtime::Services services_{{.appDir = dir_.path()}};
  LiveBridge bridge_{services_};
};

}  // namespace

TEST_F(ProviderFaults, HangingProviderHoldsOnlyItsOwnRequest) {
  FaultyProvider provider(FaultyProvider::Fault::hang);
  useProvider(provider);
  auto plan = std::async(std::launch::async, [this] { return post("/plan", kDebtorsPlan); });
  while (provider.requests() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // While the planner waits, the other endpoints answer.
  EXPECT_THAT(post("/rows"), HasSubstr("<ROW><C1>"));  // whatever an earlier test left
  // data for the command being planned cannot come before its number
  EXPECT_EQ(xmlField(post("/data", "<ENVELOPE><GRP><GNAME>Primary</GNAME></GRP></ENVELOPE>"), "MSG"),
            "Another command started; please run this one again.");
  Res<HttpReply> state = bridge_.send("GET", "/api/state");
  ASSERT_TRUE(state.ok());
  EXPECT_THAT(state.value().body, HasSubstr("\"custom\""));

  // The time limit striking mid-reply looks the same to the bridge as a reply cut short.
  provider.release();
  expectFallbackRun(plan.get(), kUnreadable, "parse error at line 1, column 13");
}

TEST_F(ProviderFaults, BrokenRepliesFallBackToTheReadyMadeReport) {
  struct Case {
    FaultyProvider::Fault fault;
    std::string said, failure;
    int requests;
  };
  const Case cases[] = {
      {FaultyProvider::Fault::cutReply, kUnreadable, "parse error at line 1, column 13", 1},
      {FaultyProvider::Fault::redirectLoop,
       "The AI provider could not be reached. Check the internet connection, or use the ready-made reports.",
       "could not connect (check the internet connection): stopped after 10 redirects", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    FaultyProvider provider(c.fault);
    useProvider(provider);
    expectFallbackRun(post("/plan", kDebtorsPlan), c.said, c.failure);
    EXPECT_EQ(provider.requests(), c.requests);
  }
}

}  // namespace hisabot::faults

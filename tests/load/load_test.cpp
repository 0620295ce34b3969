// The loopback load and soak test: Tally stand-ins, repeated runs and
// settings-page clients against one bridge process for a bounded time. Every
// answer must equal the answer of its command run alone, no request may go
// unanswered, and the bridge's memory and thread count must end flat.
// HISABOT_LOAD_SECONDS sets the time under load (default 60).
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <sstream>
#include <thread>

#include "base/json_util.h"
#include "platform/platform.h"
#include "testing/testutil.h"
#include "tools/company/company.h"
#include "tools/standin/bridge_process.h"
#include "tools/standin/tally_side.h"

namespace hisabot::load {

namespace {

using Clock = std::chrono::steady_clock;
using standin::ResultScreen;

constexpr const char* kBridge = "http://127.0.0.1:8765";
constexpr int kTallyClients = 3;
constexpr int kRerunClients = 3;
constexpr int kSettingsClients = 2;
constexpr int kRepeatsPerCommand = 3;  // by each repeat runner

int loadSeconds() {
  int seconds = std::atoi(platform::getEnv("HISABOT_LOAD_SECONDS").c_str());
  return seconds > 0 ? seconds : 60;
}

bool sameScreen(const ResultScreen& a, const ResultScreen& b) {
  return a.command == b.command && a.status == b.status && a.title == b.title && a.message == b.message &&
         a.cols == b.cols && a.rowCount == b.rowCount && a.headings == b.headings && a.classes == b.classes &&
         a.rows == b.rows;
}

// One field of /proc/<pid>/status, such as VmRSS (kB) or Threads.
long long procStatus(int pid, const std::string& name) {
  std::istringstream lines(platform::readFile("/proc/" + std::to_string(pid) + "/status").value());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::atoll(line.c_str() + name.size() + 1);
  }
  return -1;
}

// What a command gives when it runs alone: the screen, and the /run and /rows replies of a repeat.
struct Reference {
  ResultScreen screen;
  std::string run;
  std::string rows;
};

class Load : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = standin::BridgeProcess::start(HISABOT_EXE, dir_.path());
    ASSERT_TRUE(started.ok()) << started.error().msg;
    bridge_ = std::move(started.value());
  }

  std::unique_ptr<standin::TallySide> tally(standin::BodyStyle style = {}) {
    standin::TallyOptions options;
    options.bridge = kBridge;
    options.style = style;
    options.today = "2025-03-31";
    // Every command exports, so each one's answer is the one it got alone, message line and all,
    // and memory stays as it was once warm.
    options.addon = standin::addonWithoutMarks();
    auto side = standin::TallySide::open(company::sampleCompany(), options);
    EXPECT_TRUE(side.ok()) << side.error().msg;
    return std::move(side.value());
  }

  // Any method on the bridge; an empty result when no reply came.
  std::string send(httplib::Client& client, const std::string& method, const std::string& path,
                   const std::string& body = "") {
    ++requests_;
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.body = body;
    auto reply = client.send(req);
    if (!reply) {
      ++lost_;
      return "";
    }
    if (reply->status != 200) ++wrong_;
    return reply->body;
  }

  void fail(const std::string& what) {
    if (++wrong_ <= 5) ADD_FAILURE() << what;  // a few examples are enough
  }

  TempAppDir dir_;
  std::unique_ptr<standin::BridgeProcess> bridge_;
  std::atomic<long long> requests_{0}, lost_{0}, wrong_{0};
};

}  // namespace

// The /run of the side's last command as the add-on posted it, with its plan number.
std::string lastRunPath(const standin::TallySide& side) {
  for (auto it = side.exchanged().rbegin(); it != side.exchanged().rend(); ++it) {
    size_t at = it->url.find("/run?");
    if (at != std::string::npos) return it->url.substr(at);
  }
  return "/run";
}

TEST_F(Load, ConcurrentClientsGetTheAnswersOfCommandsRunAlone) {
  httplib::Client solo("127.0.0.1", 8765);
  auto referenceSide = tally();
  ASSERT_TRUE(referenceSide);
  std::vector<std::string> codes = referenceSide->menuCodes();
  std::map<std::string, Reference> alone;
  for (const std::string& code : codes) {
    auto screen = referenceSide->runReady(code);
    ASSERT_TRUE(screen.ok()) << code << ": " << screen.error().msg;
    alone[code] = {screen.value(), send(solo, "POST", lastRunPath(*referenceSide)), send(solo, "POST", "/rows")};
  }
  const long long idleThreads = procStatus(bridge_->pid(), "Threads");

  // A Tally command owns the bridge's one conversation; repeats of its /run may overlap each other.
  std::shared_mutex conversation;
  std::string current, currentRun;  // the code whose plan is pending and its /run, under `conversation`
  std::atomic<bool> stop{false};
  std::atomic<long long> commands{0}, repeats{0};
  std::vector<std::thread> clients;

  const standin::BodyStyle styles[kTallyClients] = {{}, {.indent = false, .utf16 = true, .bom = true}, {.declaration = true}};
  for (int i = 0; i < kTallyClients; ++i) {
    clients.emplace_back([&, i] {
      auto side = tally(styles[i]);
      for (size_t n = static_cast<size_t>(i) * 7; !stop; ++n) {
        const std::string& code = codes[n % codes.size()];
        std::unique_lock lock(conversation);
        auto screen = side->runReady(code);
        requests_ += static_cast<long long>(side->exchanged().size());
        for (const auto& x : side->exchanged()) lost_ += !x.error.empty();
        if (!screen.ok() || !sameScreen(screen.value(), alone[code].screen)) fail("the screen of " + code + " differs");
        current = code;
        currentRun = lastRunPath(*side);
        ++commands;
      }
    });
  }
  for (int i = 0; i < kRerunClients; ++i) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", 8765);
      long long seen = -1;
      int done = 0;
      while (!stop) {
        {
          std::shared_lock lock(conversation);
          if (commands != seen) {
            seen = commands;
            done = 0;
          }
          if (!current.empty() && done < kRepeatsPerCommand) {
            const Reference& expected = alone[current];
            if (send(client, "POST", currentRun) != expected.run) fail("a repeated /run of " + current + " differs");
            if (send(client, "GET", "/rows") != expected.rows) fail("/rows after " + current + " differs");
            ++repeats;
            ++done;
            continue;
          }
        }
        // Idle until the next command; readers that never let go would starve the Tally clients.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  for (int i = 0; i < kSettingsClients; ++i) {
    clients.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", 8765);
      for (int n = 0; !stop; ++n) {
        if (send(client, "GET", "/").find("<title>Hisabot Settings</title>") == std::string::npos) fail("the page");
        ojson state = parseJson(send(client, "GET", "/api/state"));
        if (!state.is_object() || state.value("provider", "") != "builtin") fail("/api/state");
        ojson save = {{"provider", "builtin"}, {"model", ""}, {"custom_url", ""}, {"fallback", (n + i) % 2 == 0}};
        ojson saved = parseJson(send(client, "POST", "/api/save", save.dump()));
        if (!saved.is_object() || saved.value("ok", false) != true) fail("/api/save: " + saved.dump());
        if (send(client, "POST", "/models").find("<ENVELOPE>") == std::string::npos) fail("/models");
      }
    });
  }

  // RSS swings by tens of megabytes with the snapshots in flight, so growth is judged on its
  // floor between them: the lowest reading of the second quarter against that of the last.
  const int seconds = loadSeconds();
  const auto start = Clock::now();
  const auto quarter = std::chrono::seconds(seconds) / 4;
  long long rssEarly = LLONG_MAX, rssLate = LLONG_MAX, rssPeak = 0, peakThreads = 0;
  for (auto elapsed = Clock::duration{}; elapsed < 4 * quarter; elapsed = Clock::now() - start) {
    const long long rss = procStatus(bridge_->pid(), "VmRSS");
    if (elapsed >= quarter && elapsed < 2 * quarter) rssEarly = std::min(rssEarly, rss);
    if (elapsed >= 3 * quarter) rssLate = std::min(rssLate, rss);
    rssPeak = std::max(rssPeak, rss);
    peakThreads = std::max(peakThreads, procStatus(bridge_->pid(), "Threads"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  stop = true;
  for (auto& t : clients) t.join();

  // Connection threads end once their clients have gone.
  long long endThreads = procStatus(bridge_->pid(), "Threads");
  for (int i = 0; i < 100 && endThreads > idleThreads; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    endThreads = procStatus(bridge_->pid(), "Threads");
  }

  std::cout << "load: " << requests_ << " requests from " << kTallyClients << " Tally stand-ins, " << kRerunClients
            << " repeat runners and " << kSettingsClients << " settings pages in " << seconds << " s (" << commands << " commands, " << repeats
            << " repeated runs); lost " << lost_
            << ", wrong " << wrong_ << "; RSS floor " << rssEarly << " kB in the second quarter, " << rssLate << " kB in the last, peak "
            << rssPeak << " kB; threads "
            << idleThreads << " idle, " << peakThreads << " at peak, " << endThreads << " after\n";
  EXPECT_TRUE(bridge_->running());
  // In a sanitizer build the bridge reports what it found on its standard error.
  std::string out = platform::readFile(dir_.file("bridge.out")).value();
  size_t report = out.find("Sanitizer");
  EXPECT_EQ(report, std::string::npos) << out.substr(report == std::string::npos ? 0 : report, 4000);
  EXPECT_EQ(lost_, 0);
  EXPECT_EQ(wrong_, 0);
  EXPECT_LE(endThreads, idleThreads);
  // The sanitizer runtimes hold freed memory back on purpose, so only the plain build judges it.
#ifndef HISABOT_SANITIZED
  EXPECT_LE(rssLate, rssEarly + rssEarly / 4 + 8 * 1024) << "memory grew under steady load";
#endif
}

}  // namespace hisabot::load

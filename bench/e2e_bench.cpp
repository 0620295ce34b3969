// The whole command through the Tally stand-in against a real bridge, for a year of 100,000 vouchers, beside its floor.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "intake/body.h"
#include "grid/query.h"
#include "intake/snapshot.h"
#include "planner/ready_reports.h"
#include "tools/standin/bridge_process.h"
#include "tools/standin/company_view.h"
#include "tools/standin/http_post.h"
#include "tools/standin/tally_side.h"

namespace {

constexpr double MB = 1'000'000;
// 361 sample vouchers (1,114 ledger entries) x 277: 99,997 vouchers, about 308,000 entries.
constexpr int kScale = 277;
constexpr const char* kReport = "gst_sales";  // needs groups, ledgers and vouchers
constexpr const char* kTitle = "GST Sales Register";

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A loopback endpoint that reads each body and discards it: the cost of the transport alone.
class DiscardServer {
 public:
  DiscardServer() {
    server_.Post("/data", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/xml"); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~DiscardServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/data"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// The same rows, each dataset into one plain table through one prepared INSERT, in one transaction.
double insertLoopSeconds(const datasetRows& rows) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  auto start = Clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const auto& [name, list] : rows) {
    size_t n = list.dataset().tags.size();
    std::string create = "CREATE TABLE t_" + name + "(", insert = "INSERT INTO t_" + name + " VALUES(";
    for (size_t c = 0; c < n; ++c) {
      create += (c ? ",c" : "c") + std::to_string(c);
      insert += c ? ",?" : "?";
    }
    sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr);
    for (size_t r = 0; r < list.size(); ++r) {
      for (size_t c = 0; c < n; ++c) {
        std::string_view v = list[r].at(c);
        sqlite3_bind_text(stmt, static_cast<int>(c + 1), v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
      }
      sqlite3_step(stmt);
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  double took = secondsSince(start);
  sqlite3_close(db);
  return took;
}

std::string reportSql() {
  for (const auto& r : readyReports()) {
    if (r.ID == kReport) return r.SQL;
  }
  return "";
}

// The dataset a /data body carries, told by its first row-starting element.
std::string datasetOf(const std::string& body) {
  static const std::pair<const char*, const char*> starters[] = {
      {"<GNAME>", "groups"}, {"<LNAME>", "ledgers"}, {"<SNAME>", "stock"},
      {"<VDATE>", "vouchers"}, {"<IDATE>", "inventory"}, {"<BPARTY>", "bills"}};
  for (const auto& [tag, name] : starters) {
    if (body.find(tag) != std::string::npos) return name;
  }
  return "empty";
}

// One bridge and one Tally for the whole run: the company takes a while to build.
struct Setup {
  std::filesystem::path dir;
  company::Company company;
  std::unique_ptr<standin::BridgeProcess> bridge;
  std::unique_ptr<standin::TallySide> tally;
  std::string error;

  Setup() : dir(std::filesystem::temp_directory_path() / "hisabot-e2e-bench") {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    company = standin::scaledCompany(company::sampleCompany(), kScale);
    auto started = standin::BridgeProcess::start(HISABOT_EXE, dir.string());
    if (!started.ok()) {
      error = started.err.msg;
      return;
    }
    bridge = std::move(started.val);
    auto side = standin::TallySide::open(company, {.bridge = "http://127.0.0.1:8765"});
    if (!side.ok()) {
      error = side.err.msg;
      return;
    }
    tally = std::move(side.val);
    tally->keepBodies = true;
  }
  ~Setup() {
    bridge.reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_WholeCommand(benchmark::State& state) {
  static Setup setup;
  if (!setup.error.empty()) {
    state.SkipWithError(setup.error.c_str());
    return;
  }
  DiscardServer discard;
  for (auto _ : state) {
    auto screen = setup.tally->runReady(kReport);
    if (!screen.ok() || screen.val.status != "OK") {
      state.SkipWithError(screen.ok() ? screen.val.message.c_str() : screen.err.msg.c_str());
      return;
    }
    // The port is the machine's: another client's /plan in between would make this run someone else's.
    if (screen.val.title.rfind(kTitle, 0) != 0) {
      state.SkipWithError(("another client used the bridge during the run: " + screen.val.title).c_str());
      return;
    }
    state.PauseTiming();
    double dataSeconds = 0, runSeconds = 0, floorPost = 0;
    size_t dataBytes = 0, largest = 0;
    datasetRows merged;
    for (const auto& x : setup.tally->exchanged()) {
      std::string path = x.url.substr(x.url.find('/', 7), x.url.find('?') - x.url.find('/', 7));
      std::string name = path == "/data" ? "data " + datasetOf(x.body) : path.substr(1);
      state.counters[name + " ms"] = x.seconds * 1000;
      largest = std::max(largest, x.bytes);
      if (path == "/run") runSeconds = x.seconds;
      if (path != "/data") continue;
      dataSeconds += x.seconds;
      dataBytes += x.bytes;
      auto start = Clock::now();
      (void)standin::postTo(discard.url(), x.body, "text/xml; charset=utf-8");
      floorPost += secondsSince(start);
      for (auto& [ds, rows] : bodyRows(x.body)) {
        auto [at, fresh] = merged.try_emplace(ds, rows.dataset());
        at->second.append(rows);
      }
    }
    auto start = Clock::now();
    auto db = buildDB(merged);
    double build = secondsSince(start);
    start = Clock::now();
    if (db.ok()) (void)runSQL(db.val.db(), reportSql(), "2025-03-31", 2000);
    state.counters["report query ms"] = secondsSince(start) * 1000;
    double insert = insertLoopSeconds(merged);
    double bridgePath = dataSeconds + runSeconds, floor = floorPost + insert;
    state.counters["data MB/s"] = dataBytes / MB / dataSeconds;
    state.counters["snapshot build ms"] = build * 1000;
    state.counters["floor post ms"] = floorPost * 1000;
    state.counters["floor insert ms"] = insert * 1000;
    state.counters["data+run / floor"] = bridgePath / floor;
    state.counters["largest body MB"] = largest / MB;
    state.counters["bridge peak MB"] = setup.bridge->peakMemory() / MB;
    state.counters["peak / largest body"] = setup.bridge->peakMemory() / static_cast<double>(largest);
    state.counters["grid rows"] = static_cast<double>(screen.val.rows.size());
    state.ResumeTiming();
  }
}

BENCHMARK(BM_WholeCommand)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// The whole command through the Tally stand-in against a real bridge, for a year of 100,000 vouchers, and every
// ratio of the performance targets beside its floor, all from one run.
#include <benchmark/benchmark.h>
#include <re2/re2.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "grid/query.h"
#include "intake/body_stream.h"
#include "intake/snapshot.h"
#include "planner/ready_reports.h"
#include "testing/body_oracle.h"
#include "testing/testutil.h"
#include "tools/standin/bridge_process.h"
#include "tools/standin/company_view.h"
#include "tools/standin/http_post.h"
#include "tools/standin/tally_side.h"

namespace hisabot::bench {

namespace {

constexpr double MB = 1'000'000;
// 361 sample vouchers (1,114 ledger entries) x 277: 99,997 vouchers, about 308,000 entries.
constexpr int kScale = 277;
constexpr int kCommands = 25;  // peak memory is read after the first and after the last
constexpr int kRepeats = 5;    // in-process figures: the median of this many
constexpr const char* kReport = "gst_sales";  // needs groups, ledgers and vouchers
// The year's vouchers this many times over make the large body: about 400,000 vouchers, 566 MB.
constexpr int kLargeTimes = 4;
// That body, its rows decoded here, and the bridge's: a generous bound.
constexpr double kLargeNeedsGB = 4;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double medianSeconds(const std::function<void()>& f, int repeats = kRepeats) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    auto start = Clock::now();
    f();
    times.push_back(secondsSince(start));
  }
  return median(times);
}

// The floor of the transport: a loopback HTTP sink in plain sockets that reads
// each request's headers and Content-Length bytes and answers 200 with no body.
class SocketSink {
 public:
  SocketSink() {
    listener_ = listenOnLoopback(port_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~SocketSink() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/data"; }

 private:
  void serve() {
    std::vector<char> buf(1 << 20);
    while (!stopping_) {
      int conn = accept(listener_, nullptr, nullptr);
      if (conn < 0) return;
      std::string head;
      size_t headEnd = std::string::npos;
      ssize_t n = 0;
      while (headEnd == std::string::npos && (n = recv(conn, buf.data(), buf.size(), 0)) > 0) {
        head.append(buf.data(), static_cast<size_t>(n));
        headEnd = head.find("\r\n\r\n");
      }
      size_t length = contentLength(head), have = headEnd == std::string::npos ? 0 : head.size() - headEnd - 4;
      while (have < length && (n = recv(conn, buf.data(), buf.size(), 0)) > 0) have += static_cast<size_t>(n);
      static constexpr char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)send(conn, reply, sizeof reply - 1, MSG_NOSIGNAL);
      close(conn);
    }
  }
  static size_t contentLength(std::string head) {
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t at = head.find("content-length:");
    return at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 15, nullptr, 10);
  }

  int listener_ = -1, port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The same rows, each dataset into one plain table through one prepared INSERT, in one transaction.
double insertLoopSeconds(const intake::RowParts& parts) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  auto start = Clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const auto& [name, list] : parts) {
    size_t n = list.front()->dataset().tags.size();
    std::string create = "CREATE TABLE t_" + name + "(", insert = "INSERT INTO t_" + name + " VALUES(";
    for (size_t c = 0; c < n; ++c) {
      create += (c ? ",c" : "c") + std::to_string(c);
      insert += c ? ",?" : "?";
    }
    sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr);
    for (const intake::Rows* rows : list) {
      for (size_t r = 0; r < rows->size(); ++r) {
        for (size_t c = 0; c < n; ++c) {
          std::string_view v = (*rows)[r].at(c);
          sqlite3_bind_text(stmt, static_cast<int>(c + 1), v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        }
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  double took = secondsSince(start);
  sqlite3_close(db);
  return took;
}

// The rows of a body decoded as the bridge decodes it: in the chunks its HTTP server reads.
intake::datasetRows decoded(std::string_view body) {
  constexpr size_t chunk = 4096;
  intake::BodyDecoder decoder(body.size());
  for (size_t at = 0; at < body.size(); at += chunk) decoder.feed(body.substr(at, chunk));
  return decoder.finish();
}

// The dataset a /data body carries, told by its rows.
std::string datasetOf(const std::string& body) {
  intake::datasetRows rows = decoded(body);
  return rows.empty() ? "empty" : rows.begin()->first;
}

std::string pathOf(const std::string& url) {
  size_t slash = url.find('/', url.find("//") + 2);
  return url.substr(slash, url.find('?') == std::string::npos ? std::string::npos : url.find('?') - slash);
}

// Body to rows beside RE2 running the leaf pattern alone and one memchr pass, on one body.
struct DecodeFigures {
  double ours = 0, re2 = 0, memchr = 0;
};

DecodeFigures decodeFigures(const std::string& body) {
  static const RE2 pattern(R"(<([A-Za-z_][\w.\-]*)(?:\s[^>]*)?>([^<]*)</([A-Za-z_][\w.\-]*)\s*>)");
  const std::string text = oracle::bodyText(body);
  DecodeFigures f;
  f.ours = medianSeconds([&] { benchmark::DoNotOptimize(decoded(body)); }, 3);
  f.re2 = medianSeconds([&] {
    re2::StringPiece input(text), g1, g2, g3;
    size_t matches = 0;
    while (RE2::FindAndConsume(&input, pattern, &g1, &g2, &g3)) ++matches;
    benchmark::DoNotOptimize(matches);
  }, 3);
  f.memchr = medianSeconds([&] {
    size_t count = 0;
    const char* end = body.data() + body.size();
    for (const char* p = body.data(); (p = static_cast<const char*>(std::memchr(p, '<', end - p))); ++p) ++count;
    benchmark::DoNotOptimize(count);
  });
  return f;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Bridge {
  // one folder per run: two benches on one machine must not clear each other's bridge folder
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("hisabot-e2e-bench-" + std::to_string(getpid()));
  std::unique_ptr<standin::BridgeProcess> process;

  Err start() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto started = standin::BridgeProcess::start(HISABOT_EXE, dir.string());
    if (!started.ok()) return started.error();
    process = std::move(started.value());
    return {};
  }
  ~Bridge() {
    process.reset();
    std::filesystem::remove_all(dir);
  }
};

// One command's exchanges, as the stand-in timed them; the add-on posts the
// datasets in a fixed order, so "/data 3" is the same dataset every time.
struct Command {
  std::map<std::string, double> seconds;  // "/plan", "/data 1", ..., "/run", "/rows"
  std::map<std::string, std::string> bodies;  // kept only when the stand-in keeps them
  size_t largest = 0;
};

Res<Command> runCommand(standin::TallySide& tally) {
  auto screen = tally.runReady(kReport);
  if (!screen.ok()) return screen.error();
  if (screen.value().status != "OK") return errorf(screen.value().message);
  Command c;
  int posted = 0;
  for (const auto& x : tally.exchanged()) {
    std::string path = pathOf(x.url);
    std::string name = path == "/data" ? "/data " + std::to_string(++posted) : path;
    c.seconds[name] = x.seconds;
    if (!x.body.empty()) c.bodies[name] = x.body;
    c.largest = std::max(c.largest, x.bytes);
  }
  return c;
}

// The name of the exchange that posted the dataset.
std::string postOf(const Command& c, const std::string& dataset) {
  for (const auto& [name, body] : c.bodies) {
    if (name.rfind("/data", 0) == 0 && datasetOf(body) == dataset) return name;
  }
  return "";
}

void line(const char* measure, const std::string& figures, double ratio, const char* target) {
  std::printf("| %s | %s | %.2fx | %s |\n", measure, figures.c_str(), ratio, target);
}

std::string pair(const char* a, double x, const char* b, double y) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s %.3f s, %s %.3f s", a, x, b, y);
  return buf;
}

double availableGB() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  double kb = 0;
  while (in >> key >> kb) {
    if (key == "MemAvailable:") return kb / 1e6;
    in.ignore(256, '\n');
  }
  return 0;
}

size_t rowCount(const intake::datasetRows& rows) {
  size_t n = 0;
  for (const auto& [name, list] : rows) n += list.size();
  return n;
}

// The rows the bridge logged for the body of `bytes` bytes; -1 when it logged none.
long long loggedRows(const std::filesystem::path& log, size_t bytes) {
  std::ifstream in(log);
  const std::string mark = "dataset received: ", tail = " rows (" + std::to_string(bytes) + " bytes)";
  long long rows = -1;
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find(mark);
    if (at != std::string::npos && line.ends_with(tail)) rows = std::stoll(line.substr(at + mark.size()));
  }
  return rows;
}

// The number of the plan a day book command of the year got, which /data must name.
std::string dayBookPlan() {
  auto reply = standin::postTo("http://127.0.0.1:8765/plan",
                               "<ENVELOPE><CMD>day book</CMD><TODAY>20250331</TODAY><PFROM>20240401</PFROM>"
                               "<PTO>20250331</PTO></ENVELOPE>",
                               "text/xml");
  if (!reply.ok()) return "";
  const std::string& xml = reply.value();
  const size_t at = xml.find("<PLANNO>"), end = xml.find("</PLANNO>");
  return at == std::string::npos || end == std::string::npos ? "" : xml.substr(at + 8, end - at - 8);
}

// The year's vouchers four times over in one indented body, posted to /data for a plan:
// the bridge must answer OK having loaded every row the body carries.
void largeBodyLine(const std::string& vouchers, Bridge& bridge) {
  const char* measure = "400k vouchers, indented body";
  const double available = availableGB();
  if (available < kLargeNeedsGB) {
    std::printf("| %s | skipped: %.1f GB of memory available, %.0f GB needed | - | every row loaded |\n", measure,
                available, kLargeNeedsGB);
    return;
  }
  const size_t open = vouchers.find('>') + 1, close = vouchers.rfind("</");
  std::string body = vouchers.substr(0, open);
  body.reserve(vouchers.size() * kLargeTimes);
  for (int i = 0; i < kLargeTimes; ++i) body.append(vouchers, open, close - open);
  body.append(vouchers, close);
  const size_t sent = rowCount(decoded(body));
  auto reply = standin::postTo("http://127.0.0.1:8765/data?plan=" + dayBookPlan(), body, "text/xml");
  const bool ok = reply.ok() && reply.value().find("<STATUS>OK</STATUS>") != std::string::npos;
  const long long loaded = loggedRows(bridge.dir / "log.txt", body.size());
  const long long peak = bridge.process->peakMemory();
  char figures[240];
  std::snprintf(figures, sizeof figures, "%.0f MB: %zu rows sent, %lld loaded, /data %s; bridge peak %.0f MB (%.2fx)",
                body.size() / MB, sent, loaded, ok ? "OK" : "not OK", peak / MB, peak / static_cast<double>(body.size()));
  line(measure, figures, static_cast<double>(loaded) / static_cast<double>(sent), "every row loaded (1.00x)");
}

int run() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // every line out as it is made, should a later step fail
  std::printf("load average at start: %s\n", loadAverage().c_str());
  const company::Company company = standin::scaledCompany(company::sampleCompany(), kScale);
  Bridge bridge;
  if (Err e = bridge.start()) return std::fprintf(stderr, "bridge: %s\n", e.msg.c_str()), 1;
  // Without change marks every command exports its datasets, which these figures are about.
  auto side = standin::TallySide::open(company, {.bridge = "http://127.0.0.1:8765", .addon = standin::addonWithoutMarks()});
  if (!side.ok()) return std::fprintf(stderr, "stand-in: %s\n", side.error().msg.c_str()), 1;
  standin::TallySide& tally = *side.value();
  tally.keepBodies = true;

  // The whole command, kCommands times; the bodies of the first are kept for the floors.
  std::vector<Command> commands;
  long long peakFirst = 0;
  for (int i = 0; i < kCommands; ++i) {
    auto c = runCommand(tally);
    if (!c.ok()) return std::fprintf(stderr, "command %d: %s\n", i + 1, c.error().msg.c_str()), 1;
    if (i == 0) peakFirst = bridge.process->peakMemory();
    if (i > 0) c.value().bodies.clear();
    commands.push_back(std::move(c.value()));
    tally.keepBodies = false;
  }
  const long long peakLast = bridge.process->peakMemory();
  auto medianOf = [&](const std::string& name) {
    std::vector<double> v;
    for (const Command& c : commands) v.push_back(c.seconds.at(name));
    return median(v);
  };
  const std::string vouchersPost = postOf(commands[0], "vouchers");
  if (vouchersPost.empty()) return std::fprintf(stderr, "no vouchers were posted\n"), 1;
  const std::string& vouchers = commands[0].bodies.at(vouchersPost);

  // Floor of /data: the same body posted by the same client to the socket sink.
  SocketSink sink;
  double sinkVouchers = medianSeconds([&] { (void)standin::postTo(sink.url(), vouchers, "text/xml"); });

  // The same vouchers as Tally writes them in UTF-16LE, for the decoder's figures.
  auto side16 = standin::TallySide::open(
      company, {.bridge = "http://127.0.0.1:8765", .style = {.utf16 = true, .bom = true},
                .addon = standin::addonWithoutMarks()});
  if (!side16.ok()) return std::fprintf(stderr, "stand-in: %s\n", side16.error().msg.c_str()), 1;
  side16.value()->keepBodies = true;
  auto c16 = runCommand(*side16.value());
  if (!c16.ok()) return std::fprintf(stderr, "UTF-16 command: %s\n", c16.error().msg.c_str()), 1;
  const std::string& vouchers16 = c16.value().bodies.at(postOf(c16.value(), "vouchers"));
  DecodeFigures d8 = decodeFigures(vouchers), d16 = decodeFigures(vouchers16);

  // The snapshot of the same rows, its report queries, and a plain INSERT loop of them.
  std::vector<intake::datasetRows> received;
  for (const auto& [name, body] : commands[0].bodies) {
    if (name.rfind("/data", 0) == 0) received.push_back(decoded(body));
  }
  intake::RowParts parts;
  for (const intake::datasetRows& r : received) {
    for (const auto& [name, rows] : r) parts[name].push_back(&rows);
  }
  double build = medianSeconds([&] { benchmark::DoNotOptimize(intake::buildDB(parts)); });
  double insert = median({insertLoopSeconds(parts), insertLoopSeconds(parts), insertLoopSeconds(parts)});
  auto db = intake::buildDB(parts);
  if (!db.ok()) return std::fprintf(stderr, "buildDB: %s\n", db.error().msg.c_str()), 1;
  std::string slowestId;
  double slowest = 0;
  for (const auto& r : planner::readyReports()) {
    if (r.ID.rfind("gst_", 0) != 0) continue;
    double t = medianSeconds([&] { benchmark::DoNotOptimize(grid::runSQL(db.value().db(), r.SQL, "2025-03-31", 2000)); }, 3);
    if (t > slowest) {
      slowest = t;
      slowestId = r.ID;
    }
  }

  const double dataV = medianOf(vouchersPost), runT = medianOf("/run");
  std::printf("\n%d commands of %s, %zu vouchers body bytes (UTF-8, indented), medians:\n", kCommands, kReport,
              vouchers.size());
  for (const auto& [name, s] : commands[0].seconds) {
    std::string label = name.rfind("/data", 0) == 0 ? "/data " + datasetOf(commands[0].bodies.at(name)) : name;
    std::printf("  %-16s %8.1f ms\n", label.c_str(), medianOf(name) * 1000);
  }
  std::printf("  /data throughput  %8.1f MB/s\n", vouchers.size() / MB / dataV);
  std::printf("\n| measure | figures (same run) | ratio | target |\n|---|---|---|---|\n");
  line("/data vouchers vs plain-socket sink", pair("/data", dataV, "sink", sinkVouchers), dataV / sinkVouchers,
       "<= 4x");
  line("body->rows vs RE2 alone, UTF-8 (x faster)", pair("ours", d8.ours, "RE2", d8.re2), d8.re2 / d8.ours,
       ">= 4x faster");
  line("body->rows vs RE2 alone, UTF-16LE (x faster)", pair("ours", d16.ours, "RE2", d16.re2), d16.re2 / d16.ours,
       ">= 4x faster");
  line("body->rows vs one memchr pass, UTF-8", pair("ours", d8.ours, "memchr", d8.memchr), d8.ours / d8.memchr,
       "<= 6x");
  line("body->rows vs one memchr pass, UTF-16LE", pair("ours", d16.ours, "memchr", d16.memchr),
       d16.ours / d16.memchr, "<= 6x");
  line("/run gst_sales vs plain INSERT loop", pair("/run", runT, "INSERT loop", insert), runT / insert, "<= 2x");
  line(("slowest gst_* SQL (" + slowestId + ") vs buildDB").c_str(), pair("SQL", slowest, "buildDB", build),
       slowest / build, "<= 0.5x");
  char peaks[160];
  std::snprintf(peaks, sizeof peaks, "peak %.0f MB, body %.0f MB", peakFirst / MB, commands[0].largest / MB);
  line("bridge peak vs largest body, first command", peaks, peakFirst / static_cast<double>(commands[0].largest),
       "<= 1.3x");
  std::snprintf(peaks, sizeof peaks, "peak %.0f MB, body %.0f MB", peakLast / MB, commands[0].largest / MB);
  line("bridge peak vs largest body, after 25 commands", peaks,
       peakLast / static_cast<double>(commands[0].largest), "<= 1.5x");
  largeBodyLine(vouchers, bridge);
  std::printf("\nload average at end: %s\n", loadAverage().c_str());
  return 0;
}

}  // namespace

}  // namespace hisabot::bench

int main() { return hisabot::bench::run(); }

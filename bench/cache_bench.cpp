// A ten-command session on the sample company at --scale 20 (reports over two periods, follow-ups, one entry
// altered in the middle), once with an add-on that sends no change marks, so Tally exports for every command,
// and once with the data the bridge keeps, in one run: bytes exported and time from /plan to /rows for each
// command, a cached command beside its floor, one /run over data already in memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/testutil.h"
#include "tools/company/company.h"
#include "tools/standin/bridge_process.h"
#include "tools/standin/company_view.h"
#include "tools/standin/tally_side.h"

namespace hisabot::bench {

namespace {

constexpr int kScale = 20;
constexpr double kTargetMs = 50;  // a cached command at this scale

struct Step {
  const char* command;
  bool alterBefore;  // a user changes an entry in Tally just before this command
};
// The year (Tally's period) first, then the second quarter; the alteration falls in the quarter.
constexpr Step kSession[] = {
    {"gst sales", false},        {"debtors outstanding", false},         {"day book", false},
    {"expenses", false},         {"GST sales by party for Q2", false},   {"ab sirf Sharma", false},
    {"GST sales by party for Q2", true}, {"day book for Q2", false},     {"party wise sales for Q2", false},
    {"ab sirf Verma", false},
};
constexpr size_t kSteps = std::size(kSession);

struct Figures {
  std::string title;
  size_t exported = 0;  // bytes of every /data body
  double ms = 0;        // the whole command, /plan to /rows, with the stand-in making Tally's exports
  double bridgeMs = 0;  // the bridge's part: every exchange from sending the request to its reply
  double runMs = 0;     // /run alone
};

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A sale of the second quarter, the entry the user alters.
std::string saleInQ2(const company::Company& c) {
  for (const auto& v : c.vouchers) {
    if (v.base == "Sales" && v.date >= "2024-08-01" && v.date <= "2024-08-31") return v.number;
  }
  return "";
}

Res<std::vector<Figures>> session(const company::Company& books, const std::string& addon) {
  auto side = standin::TallySide::open(books, {.bridge = "http://127.0.0.1:8765", .today = "2025-03-31", .addon = addon});
  if (!side.ok()) return side.error();
  standin::TallySide& tally = *side.value();
  std::vector<Figures> out;
  for (const Step& step : kSession) {
    if (step.alterBefore) {
      if (Err e = tally.alterVoucher(saleInQ2(tally.company()))) return e;
    }
    auto start = std::chrono::steady_clock::now();
    auto screen = tally.ask(step.command);
    Figures f;
    f.ms = msSince(start);
    if (!screen.ok()) return errorf(std::string(step.command) + ": " + screen.error().msg);
    if (screen.value().status != "OK") return errorf(std::string(step.command) + ": " + screen.value().message);
    f.title = screen.value().title.substr(0, screen.value().title.find("   ["));
    for (const auto& x : tally.exchanged()) {
      f.bridgeMs += x.seconds * 1000;
      if (x.url.find("/data?") != std::string::npos) f.exported += x.bytes;
      if (x.url.find("/run?") != std::string::npos) f.runMs = x.seconds * 1000;
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

int run() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("load average at start: %s\n", loadAverage().c_str());
  const company::Company books = standin::scaledCompany(company::sampleCompany(), kScale);
  TempAppDir dir;
  auto bridge = standin::BridgeProcess::start(HISABOT_EXE, dir.path());
  if (!bridge.ok()) return std::fprintf(stderr, "bridge: %s\n", bridge.error().msg.c_str()), 1;
  auto fresh = session(books, standin::addonWithoutMarks());
  if (!fresh.ok()) return std::fprintf(stderr, "without the cache: %s\n", fresh.error().msg.c_str()), 1;
  auto cached = session(books, "");
  if (!cached.ok()) return std::fprintf(stderr, "with the cache: %s\n", cached.error().msg.c_str()), 1;

  std::printf("\nscale %d: %zu vouchers. ms: the whole command, /plan to /rows, with the stand-in making Tally's"
              " exports and drawing the grid; bridge ms: its exchanges alone\n\n", kScale, books.vouchers.size());
  std::printf("| # | command | report | exported without / with the cache | ms without / with |"
              " bridge ms with | floor: /run over data in memory (ms) | bridge ms / floor |\n"
              "|---|---|---|---|---|---|---|---|\n");
  size_t bytesWithout = 0, bytesWith = 0, exporting = 0;
  double worstCached = 0;
  for (size_t i = 0; i < kSteps; ++i) {
    const Figures &a = fresh.value()[i], &b = cached.value()[i];
    bytesWithout += a.exported;
    bytesWith += b.exported;
    exporting += b.exported > 0;
    char ratio[32] = "-";  // only a command with no export has the /run as its floor
    if (b.exported == 0) {
      worstCached = std::max(worstCached, b.bridgeMs);
      std::snprintf(ratio, sizeof ratio, "%.2fx", b.bridgeMs / a.runMs);
    }
    std::printf("| %zu | %s%s | %s | %.2f / %.2f MB | %.0f / %.0f | %.1f | %.1f | %s |\n", i + 1,
                kSession[i].command, kSession[i].alterBefore ? " (entry altered before)" : "", b.title.c_str(),
                a.exported / 1e6, b.exported / 1e6, a.ms, b.ms, b.bridgeMs, a.runMs, ratio);
  }
  std::printf("\nexported over the session: %.1f MB without the cache, %.1f MB with it; %zu of %zu commands exported\n",
              bytesWithout / 1e6, bytesWith / 1e6, exporting, kSteps);
  std::printf("slowest command answered with no export, bridge time: %.1f ms (target <= %.0f ms)\n", worstCached,
              kTargetMs);
  std::printf("load average at end: %s\n", loadAverage().c_str());
  return 0;
}

}  // namespace

}  // namespace hisabot::bench

int main() { return hisabot::bench::run(); }

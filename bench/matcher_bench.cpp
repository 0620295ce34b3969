// Matching a command in words to a ready-made report and its period, beside one
// pass of lower-casing the same command.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "planner/ready_reports.h"

namespace {

const char* const kCommands[] = {
    "sundry debtors ka outstanding dikhao",
    "GST sales by party for Q2",
    "pichle mahine ki bikri",
    "1.7.2024 se 31.7.2024 tak ki kharid",
    "माल का स्टॉक",
    "इस महीने का खर्च",
    "recievables as on 31 dec 2024",
    "party wise pending bills older than 60 days",
    "namaste, kaise ho",
    "rpt-gst_nogstin",
};
constexpr const char* kToday = "2025-02-12";
const DateSpan kTally{"2024-04-01", "2025-03-31"};

void perCommand(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kCommands)));
  state.counters["per_command"] = benchmark::Counter(
      static_cast<double>(state.iterations() * std::size(kCommands)),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

// The floor: one pass over the command's bytes, lower-casing ASCII.
void BM_LowerCaseFloor(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* c : kCommands) {
      std::string s = c;
      std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
      benchmark::DoNotOptimize(s);
    }
  }
  perCommand(state);
}
BENCHMARK(BM_LowerCaseFloor);

void BM_MatchCommand(benchmark::State& state) {
  builtinPlan("warm up the word tables", kToday, kTally);
  for (auto _ : state) {
    for (const char* c : kCommands) benchmark::DoNotOptimize(builtinPlan(c, kToday, kTally));
  }
  perCommand(state);
}
BENCHMARK(BM_MatchCommand);

}  // namespace

BENCHMARK_MAIN();

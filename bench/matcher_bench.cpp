// Matching a command in words to a ready-made report and its period, beside one
// pass of lower-casing the same command; 250 characters of mixed scripts, emoji
// and punctuation, beside one pass decoding them; a name among 20,000 ledgers,
// beside one pass of lower-casing the names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "planner/names.h"
#include "planner/ready_reports.h"

namespace hisabot::bench {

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
const planner::DateSpan kTally{"2024-04-01", "2025-03-31"};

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
  planner::builtinPlan("warm up the word tables", kToday, kTally);
  for (auto _ : state) {
    for (const char* c : kCommands) benchmark::DoNotOptimize(builtinPlan(c, kToday, kTally));
  }
  perCommand(state);
}
BENCHMARK(BM_MatchCommand);

// 250 characters: Devanagari and Latin words, typos, emoji, digits and punctuation.
const std::string& mixedCommand() {
  static const std::string command = [] {
    const char* pieces[] = {"pichle ", "महीने ", "😀🙏 ", "ki ", "bikrii?? ", "Verma-Stores ", "ग्राहकों ",
                            "1/4/", "…!! ", "stok ", "zara ", "₹500 ", "bhejo ", "\u200d", "शर्मा "};
    std::string s;
    for (size_t i = 0; s.size() < 2000; ++i) s += pieces[i % std::size(pieces)];
    size_t end = 0;
    for (int chars = 0; chars < 250; ++chars) end += decodeRune(s, end).width;
    return s.substr(0, end);
  }();
  return command;
}

// The floor: one pass decoding the command's characters.
void BM_DecodeMixedFloor(benchmark::State& state) {
  const std::string& command = mixedCommand();
  for (auto _ : state) {
    char32_t sum = 0;
    for (size_t pos = 0; pos < command.size();) {
      Rune r = decodeRune(command, pos);
      sum += r.cp;
      pos += r.width;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_DecodeMixedFloor)->Unit(benchmark::kMicrosecond);

void BM_MatchMixed250(benchmark::State& state) {
  planner::builtinPlan("warm up the word tables", kToday, kTally);
  for (auto _ : state) benchmark::DoNotOptimize(planner::builtinPlan(mixedCommand(), kToday, kTally));
}
BENCHMARK(BM_MatchMixed250)->Unit(benchmark::kMicrosecond);

// 20,000 ledger names of two to four words, a few sharing each word.
const std::vector<std::string>& ledgerNames() {
  static const std::vector<std::string> names = [] {
    const char* first[] = {"Sharma", "Gupta", "Patel", "Reddy", "Joshi", "Verma", "Mehta", "Iyer"};
    const char* trade[] = {"Kirana", "General", "Provision", "Super Mart", "Distributors", "Agencies"};
    const char* suffix[] = {"Stores", "Traders", "Pvt. Ltd.", "& Co", "LLP"};
    std::vector<std::string> out;
    for (int i = 0; out.size() < 20000; ++i) {
      out.push_back(std::string(first[i % 8]) + " " + std::to_string(i) + " " + trade[i % 6] + " " + suffix[i % 5]);
    }
    return out;
  }();
  return names;
}

const std::vector<std::string> kNameWords = {"sharma", "kirana", "1234"};

// The floor: one pass lower-casing every name.
void BM_LowerCaseNamesFloor(benchmark::State& state) {
  std::string s;
  for (auto _ : state) {
    for (const std::string& name : ledgerNames()) {
      s.assign(name);
      std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
      benchmark::DoNotOptimize(s);
    }
  }
}
BENCHMARK(BM_LowerCaseNamesFloor)->Unit(benchmark::kMillisecond);

void BM_ResolveNameIn20000Ledgers(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(planner::bestNames(kNameWords, ledgerNames()));
}
BENCHMARK(BM_ResolveNameIn20000Ledgers)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace hisabot::bench

BENCHMARK_MAIN();

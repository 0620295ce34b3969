// Reading a JSON object of many members (a settings save or a provider reply), beside its floor.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "base/json_util.h"

namespace hisabot::bench {

namespace {

std::string objectOf(int64_t members) {
  std::string text = "{";
  for (int64_t i = 0; i < members; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"value\"";
  return text + "}";
}

// The floor: nlohmann's unordered parser, which files members in a search tree.
void BM_TreeParseFloor(benchmark::State& state) {
  std::string text = objectOf(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseJson(benchmark::State& state) {
  std::string text = objectOf(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(parseJson(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_TreeParseFloor)->RangeMultiplier(10)->Range(1000, 200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJson)->RangeMultiplier(10)->Range(1000, 200000)->Unit(benchmark::kMillisecond);

}  // namespace hisabot::bench

BENCHMARK_MAIN();

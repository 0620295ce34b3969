#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the plain build, the
# clang thread-safety build, the sanitizer builds, the fuzz targets for a bounded
# time and the Windows build under Wine. Each test binary runs once, whole and shuffled
# (scripts/run_whole.sh); each stage's time is printed at the end.
# --quick: only builds build/ and runs the tests labelled "unit" (the inner loop while editing).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --quick ]; then
  scripts/build.sh build
  cd build && exec ctest -L '^unit$' --output-on-failure -j"$(nproc)"
fi
scripts/install_deps.sh --all

# Each stage's time, printed at the end however the run ends.
stages=()
stage="" stage_start=0
end_stage() {
  [[ -n "$stage" ]] && stages+=("$(printf '%6ds  %s' $((SECONDS - stage_start)) "$stage")")
  stage=""
}
section() {
  end_stage
  stage="$*" stage_start=$SECONDS
  printf '\n== %s ==\n' "$*"
}
stage_times() {
  local status=$?
  end_stage
  printf '\n== stage times (%s) ==\n' "$( ((status == 0)) && echo passed || echo "failed, exit $status")"
  printf '%s\n' "${stages[@]}"
  printf '%6ds  in all\n' "$SECONDS"
}
trap stage_times EXIT

section "includes against the layer order"
scripts/check_layers.py

section "clang thread-safety analysis of every library the executable links"
CC=clang CXX=clang++ HISABOT_TARGETS="hisabot" scripts/build.sh build-clang \
  -DHISABOT_TESTS=OFF -DHISABOT_BENCH=OFF "-DCMAKE_CXX_FLAGS=-Wthread-safety -Werror=thread-safety"

section "build, then every test once: each test binary whole and shuffled"
scripts/build.sh build
scripts/run_whole.sh build

section "seeded mistakes in the add-on, run through the Tally stand-in"
scripts/seeded_mistakes.py build

section "settings page in headless Chromium"
command -v npm >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nodejs npm
tests/browser/run.sh build/hisabot build/artefacts

section "address and undefined-behaviour sanitizers"
BUILD_TYPE=Debug scripts/build.sh build-asan -DHISABOT_SANITIZE=address,undefined -DHISABOT_BENCH=OFF
HISABOT_LOAD_SECONDS=20 scripts/run_whole.sh build-asan

section "thread sanitizer on the concurrency, fault and load tests"
BUILD_TYPE=Debug HISABOT_TARGETS="hisabot bridge_test ask_test faults_test load_test" \
  scripts/build.sh build-tsan -DHISABOT_SANITIZE=thread -DHISABOT_BENCH=OFF
export TSAN_OPTIONS="halt_on_error=1"
for t in build-tsan/bridge/bridge_test build-tsan/ask/ask_test; do
  "$t" --gtest_filter='*Concurrent*'
done
build-tsan/tests/faults/faults_test
HISABOT_LOAD_SECONDS=20 build-tsan/tests/load/load_test
unset TSAN_OPTIONS

section "fuzzing, a bounded time per target"
scripts/fuzz.sh 45

section "Windows build, checked under Wine"
tools/build_windows.sh
tools/wine_smoke.sh build-win/Hisabot.exe build

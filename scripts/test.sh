#!/usr/bin/env bash
# Installs what is missing, builds and runs every check: the layer order; a plain gcc build
# of the executable and the stand-in, against which the load test judges memory and the seeded
# mistakes, the settings page in Chromium and the Windows comparison run; one clang build carrying the address and
# undefined-behaviour sanitizers, the thread-safety analysis and the fuzz targets, in which
# every test binary runs once, whole and shuffled (scripts/run_whole.sh), and each fuzz
# target a bounded time; a thread-sanitizer build of the concurrency tests; the Windows
# build under Wine.
# The builds run one after another on every core; the checks of a finished build run beside
# the next build, each check that starts a bridge in a network namespace of its own, so no
# two share 127.0.0.1:8765. Without namespaces everything runs one after another. Each
# stage's time is printed at the end; any failed stage fails the run.
# --quick: only builds build/ and runs the tests labelled "unit" (the inner loop while editing).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --quick ]; then
  scripts/build.sh build
  cd build && exec ctest -L '^unit$' --output-on-failure -j"$(nproc)"
fi

# The stages, each a function; one that starts a bridge runs through own_net.
layers() { scripts/check_layers.py; }
# Release: debug information would take a third of this build's compile time, and nothing here reads it.
gcc_build() { BUILD_TYPE=Release HISABOT_TARGETS="hisabot tally-standin load_test" scripts/build.sh build -DHISABOT_BENCH=OFF; }
# Only the unsanitized bridge's memory says whether it grows under steady load.
plain_load() { own_net build/tests/load/load_test --gtest_shuffle; }
seeded() { own_net scripts/seeded_mistakes.py build; }
browser() { own_net tests/browser/run.sh build/hisabot build/artefacts; }
clang_build() { scripts/build_clang.sh; }
clang_tests() { HISABOT_LOAD_SECONDS=20 scripts/run_whole.sh build-clang; }
fuzz() { scripts/fuzz.sh 15; }
tsan_build() {
  BUILD_TYPE=Debug HISABOT_TARGETS="hisabot bridge_test ask_test faults_test load_test" \
    scripts/build.sh build-tsan -DHISABOT_SANITIZE=thread -DHISABOT_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1"
}
tsan_tests() {
  export TSAN_OPTIONS="halt_on_error=1"
  # whole binaries: a concurrency test renamed must not drop out of this stage
  for t in build-tsan/bridge/bridge_test build-tsan/ask/ask_test; do
    own_net "$t" --gtest_shuffle
  done
  own_net build-tsan/tests/faults/faults_test
  HISABOT_LOAD_SECONDS=20 own_net build-tsan/tests/load/load_test
}
windows_build() { tools/build_windows.sh; }
wine_smoke() { own_net tools/wine_smoke.sh build-win/Hisabot.exe build; }

# Each stage's title, by its function's name.
title() {
  sed -n "s/^$1  *//p" <<'EOF'
layers         includes and link lines against the layer order
gcc_build      gcc build of the executable, the stand-in and the load test
plain_load     load test on the gcc build, memory under steady load judged
seeded         seeded mistakes in the add-on, run through the Tally stand-in
browser        settings page in headless Chromium
clang_build    clang build: address and undefined-behaviour sanitizers, thread-safety analysis, fuzz targets
clang_tests    every test once in the clang build: each test binary whole and shuffled
fuzz           fuzzing, a bounded time per target, two at a time
tsan_build     thread-sanitizer build of the concurrency, fault and load tests
tsan_tests     thread sanitizer on the concurrency, fault and load tests
windows_build  Windows build
wine_smoke     Windows build, checked under Wine
EOF
}

net=shared
unshare -n sh -c 'ip link set lo up' 2>/dev/null && net=own
# Runs a command with a loopback of its own when namespaces work.
own_net() {
  if [[ "$net" == own ]]; then
    unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
  else
    "$@"
  fi
}

record="$(mktemp -d)"
# Runs stages one after another, each in a shell of its own that stops at its first failing
# command; writes "<start> <seconds> <status> <stage>" per stage and stops at a failure.
stages() {
  local s start status
  for s in "$@"; do
    start=$SECONDS
    printf '\n== %s ==\n' "$(title "$s")"
    set +e
    (set -e; "$s")
    status=$?
    set -e
    echo "$start $((SECONDS - start)) $status $s" >>"$record/times"
    ((status == 0)) || return "$status"
  done
}

# Background lanes: pid and log; each log is shown when its lane ends.
lane_pids=() lane_logs=()
beside() {
  if [[ "$net" != own ]]; then
    stages "$@"
    return
  fi
  local log="$record/lane${#lane_pids[@]}.log"
  # a process group of its own, so that a failed run can end the lane with all it started
  set -m
  stages "$@" >"$log" 2>&1 &
  set +m
  lane_pids+=($!) lane_logs+=("$log")
}
failed=0
join_lanes() {
  local i
  for i in "${!lane_pids[@]}"; do
    wait "${lane_pids[$i]}" || failed=1
    cat "${lane_logs[$i]}"
  done
  lane_pids=()
}

stage_times() {
  local status=$? i
  for i in "${!lane_pids[@]}"; do
    kill -- "-${lane_pids[$i]}" 2>/dev/null || true
    cat "${lane_logs[$i]}"
  done
  ((status == 0 && failed != 0)) && status=1
  printf '\n== stage times (%s) ==\n' "$( ((status == 0)) && echo passed || echo "failed, exit $status")"
  [[ -f "$record/times" ]] && sort -n "$record/times" | while read -r _ seconds code s; do
    printf '%6ds  %s%s\n' "$seconds" "$(title "$s")" "$( ((code == 0)) || echo " (FAILED, exit $code)")"
  done
  printf '%6ds  in all\n' "$SECONDS"
  rm -rf "$record"
  exit "$status"
}
trap stage_times EXIT

scripts/install_deps.sh --all
tests/browser/run.sh --install

stages layers gcc_build
beside plain_load seeded browser
stages clang_build
beside clang_tests fuzz
stages tsan_build
beside tsan_tests
stages windows_build wine_smoke
join_lanes
exit "$failed"

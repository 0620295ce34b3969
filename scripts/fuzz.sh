#!/usr/bin/env bash
# Builds the libFuzzer targets in the clang build (scripts/build_clang.sh: address and
# undefined-behaviour sanitizers) and runs each for a bounded time with its seed
# corpus, two targets at a time. Usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]
# Exits non-zero when any target finds a crash, a hang or a leak.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

# clang and its fuzzer runtime, when either is missing
if ! command -v clang++ >/dev/null || [[ ! -f "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]]; then
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang libclang-rt-14-dev
fi

targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(config_fuzz plan_fuzz command_fuzz query_fuzz ini_fuzz http_fuzz)
  # the intake keeps its own targets beside its code
  targets+=(leaves_fuzz values_fuzz)
fi

HISABOT_TARGETS="${targets[*]}" scripts/build_clang.sh

# Targets write files on every input; memory is much faster than a disk for that.
[[ -d /dev/shm ]] && export TMPDIR=/dev/shm
mkdir -p build-clang/artifacts build-clang/logs
rm -f build-clang/logs/*

# Runs one target; its output goes to build-clang/logs/<target>.log, and a .failed
# file beside it marks a find.
fuzz_one() {
  set -o pipefail
  local t="$1" log="build-clang/logs/$1.log"
  # New finds go to the first folder; the committed seeds stay as they are.
  mkdir -p "build-clang/corpus/$t" "tests/fuzz/corpus/$t"
  # The bridge logs every request to stderr; -close_fd_mask keeps that out
  # while libFuzzer and the sanitizers still print their reports.
  if ! "build-clang/$(find build-clang -name "$t" -type f -perm -u+x -printf '%P\n' | head -1)" \
      "build-clang/corpus/$t" "tests/fuzz/corpus/$t" \
      -seed=1 -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=16384 -close_fd_mask=3 \
      -print_final_stats=1 -artifact_prefix="build-clang/artifacts/$t-" 2>&1 | sed '/^"/d' | tail -n 80 >"$log"; then
    touch "build-clang/logs/$t.failed"
  fi
}
export -f fuzz_one
export seconds

# Two targets at a time: each is one process, and there are two cores.
printf '%s\n' "${targets[@]}" | xargs -P 2 -I{} bash -c 'fuzz_one "$1"' _ {}

failed=()
for t in "${targets[@]}"; do
  printf '\n== fuzzing %s for %ss ==\n' "$t" "$seconds"
  cat "build-clang/logs/$t.log"
  [[ -f "build-clang/logs/$t.failed" ]] && failed+=("$t")
done

if ((${#failed[@]})); then
  echo "fuzzing found problems in: ${failed[*]} (inputs in build-clang/artifacts/)" >&2
  exit 1
fi
echo "fuzzing: no crashes in ${#targets[@]} targets, ${seconds}s each, two at a time"

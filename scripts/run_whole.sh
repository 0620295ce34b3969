#!/usr/bin/env bash
# Runs every GoogleTest binary of a build whole and in shuffled order, three times,
# so a test that leans on state another test left behind fails here: ctest starts
# one process per test and hides it. Usage: scripts/run_whole.sh [build dir]
# The binaries that take 127.0.0.1:8765 (ctest's bridge_port lock) run one at a
# time after the others; the load binary is left out: it holds a single test,
# which ctest already runs whole, and it takes a minute a run.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$(cd "${1:-build}" && pwd)"

# "<binary> <working dir> <port>" per binary, port being 1 when it takes the bridge's port.
binaries() {
  (cd "$dir" && ctest --show-only=json-v1) | python3 -c '
import json, sys
seen = {}
for test in json.load(sys.stdin)["tests"]:
    if not any(arg.startswith("--gtest_filter=") for arg in test["command"]):
        continue  # not a GoogleTest case
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    seen[test["command"][0]] = (props.get("WORKING_DIRECTORY", "."), "bridge_port" in props.get("RESOURCE_LOCK", []))
for binary, (cwd, port) in sorted(seen.items()):
    print(binary, cwd, int(port))
'
}

# Runs one binary three times; its output is shown only when it fails.
run() {
  local binary="$1" cwd="$2" log
  log="$(mktemp)"
  if (cd "$cwd" && "$binary" --gtest_shuffle --gtest_repeat=3) >"$log" 2>&1; then
    echo "ok   $(basename "$binary")"
    rm -f "$log"
    return 0
  fi
  cat "$log"
  echo "FAIL $(basename "$binary") (the seed is in the output above)"
  rm -f "$log"
  return 1
}
export -f run

list="$(binaries)"
failed=0
awk '$3 == 0 {print $1, $2}' <<<"$list" |
  xargs -P "$(nproc)" -L 1 bash -c 'run "$0" "$1"' || failed=1
while read -r binary cwd; do
  [[ "$(basename "$binary")" == load_test ]] && continue
  run "$binary" "$cwd" || failed=1
done < <(awk '$3 == 1 {print $1, $2}' <<<"$list")
exit "$failed"

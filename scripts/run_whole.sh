#!/usr/bin/env bash
# Runs every test of a build once: each GoogleTest binary whole and in shuffled order,
# so a test that leans on state another test left behind fails here (one process per
# test would hide it), then the tests that are not GoogleTest cases through ctest.
# Usage: scripts/run_whole.sh [build dir]
# The binaries that take 127.0.0.1:8765 (ctest's bridge_port lock) each get a network
# namespace of their own when `unshare -n` works, and so run side by side; otherwise
# one at a time. The load binary runs last and alone: it measures the bridge under load.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$(cd "${1:-build}" && pwd)"

# "<kind> <binary or test name> <working dir>" per line; kind is gtest, port (a GoogleTest
# binary that takes the bridge's port) or ctest (a test that is no GoogleTest case).
tests() {
  (cd "$dir" && ctest --show-only=json-v1) | python3 -c '
import json, sys
seen, plain = {}, []
for test in json.load(sys.stdin)["tests"]:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    if not any(arg.startswith("--gtest_filter=") for arg in test.get("command", [])):
        plain.append(test["name"])
        continue
    port = "bridge_port" in props.get("RESOURCE_LOCK", [])
    seen[test["command"][0]] = ("port" if port else "gtest", props.get("WORKING_DIRECTORY", "."))
for binary, (kind, cwd) in sorted(seen.items()):
    print(kind, binary, cwd)
for name in plain:
    print("ctest", name, ".")
'
}

# Runs one binary whole and shuffled, in its own network namespace when the second
# argument is "own"; its output is shown only when it fails.
run() {
  local binary="$1" net="$2" cwd="$3" log
  local cmd=("$binary" --gtest_shuffle)
  [[ "$net" == own ]] && cmd=(unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "${cmd[@]}")
  log="$(mktemp)"
  if (cd "$cwd" && "${cmd[@]}") >"$log" 2>&1; then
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

list="$(tests)"
net=shared
unshare -n sh -c 'ip link set lo up' 2>/dev/null && net=own
port_jobs=1
[[ "$net" == own ]] && port_jobs="$(nproc)"
failed=0
awk '$1 == "gtest" {print $2, "shared", $3}' <<<"$list" |
  xargs -P "$(nproc)" -L 1 bash -c 'run "$0" "$1" "$2"' || failed=1
awk -v net="$net" '$1 == "port" && $2 !~ /\/load_test$/ {print $2, net, $3}' <<<"$list" |
  xargs -P "$port_jobs" -L 1 bash -c 'run "$0" "$1" "$2"' || failed=1
while read -r binary cwd; do
  run "$binary" shared "$cwd" || failed=1
done < <(awk '$1 == "port" && $2 ~ /\/load_test$/ {print $2, $3}' <<<"$list")
plain="$(awk '$1 == "ctest" {print $2}' <<<"$list" | paste -sd '|')"
if [[ -n "$plain" ]]; then
  (cd "$dir" && ctest --output-on-failure -j"$(nproc)" -R "^($plain)\$") || failed=1
fi
exit "$failed"

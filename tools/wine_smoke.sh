#!/usr/bin/env bash
# Starts Hisabot.exe --run under Wine with HISABOT_DIR in a temporary folder and checks /rows.
# Usage: tools/wine_smoke.sh [path to Hisabot.exe]   (default: build-win/Hisabot.exe)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$root/build-win/Hisabot.exe}"
url="http://127.0.0.1:8765"
expected='<ENVELOPE><ROW><C1>(No result yet)</C1><C2></C2><C3></C3><C4></C4><C5></C5><C6></C6><C7></C7><C8></C8><C9></C9><C10></C10></ROW></ENVELOPE>'

[ -f "$exe" ] || { echo "wine_smoke: $exe not found; run tools/build_windows.sh" >&2; exit 1; }
if curl -s -o /dev/null --max-time 2 "$url/rows"; then
  echo "wine_smoke: port 8765 is already in use" >&2
  exit 1
fi

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$work/app"
bridge=""
cleanup() {
  if [ -n "$bridge" ]; then kill "$bridge" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wineboot -i >"$work/wineboot.log" 2>&1 || true
# Wine shows the Unix root as drive Z:.
HISABOT_DIR="Z:${work//\//\\}\\app" wine "$exe" --run >"$work/bridge.log" 2>&1 &
bridge=$!

reply=""
for _ in $(seq 1 120); do
  reply="$(curl -s --max-time 2 "$url/rows" || true)"
  [ -n "$reply" ] && break
  kill -0 "$bridge" 2>/dev/null || break
  sleep 0.5
done

fail() {
  echo "wine_smoke: $1" >&2
  cat "$work/bridge.log" >&2
  exit 1
}
[ "$reply" = "$expected" ] || fail "unexpected /rows reply: ${reply:-<none>}"
grep -q "Hisabot bridge started: http://localhost:8765 (provider=builtin)" "$work/app/log.txt" ||
  fail "log.txt in HISABOT_DIR lacks the start line"
echo "wine_smoke: passed (/rows answered \"(No result yet)\"; log.txt in HISABOT_DIR)"

#!/usr/bin/env bash
# Checks the Windows build under Wine: the platform layer's own tests (win32_test.exe), the bridge mode with HISABOT_DIR in a temporary folder,
# ready-made reports through the Tally stand-in compared with the Linux bridge, a key saved
# DPAPI-protected and read back after a restart, --patch-ini/--unpatch-ini on realistic tally.ini files,
# and the quiet installation and removal.
# Usage: tools/wine_smoke.sh [Hisabot.exe] [Linux build folder]
#        (defaults: build-win/Hisabot.exe and build; without build/tally-standin and
#        build/hisabot the comparison with Linux is skipped)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$root/build-win/Hisabot.exe}"
linux="${2:-$root/build}"
url="http://127.0.0.1:8765"
no_result='<ENVELOPE><ROW><C1>(No result yet)</C1><C2></C2><C3></C3><C4></C4><C5></C5><C6></C6><C7></C7><C8></C8><C9></C9><C10></C10></ROW></ENVELOPE>'

[ -f "$exe" ] || { echo "wine_smoke: $exe not found; run tools/build_windows.sh" >&2; exit 1; }
if curl -s -o /dev/null --max-time 2 "$url/rows"; then
  echo "wine_smoke: port 8765 is already in use" >&2
  exit 1
fi

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
bridge=""
stop_bridge() {
  if [ -n "$bridge" ]; then
    kill "$bridge" 2>/dev/null || true
    wait "$bridge" 2>/dev/null || true
  fi
  bridge=""
  for _ in $(seq 1 50); do curl -s -o /dev/null --max-time 1 "$url/rows" || return 0; sleep 0.2; done
}
cleanup() {
  stop_bridge
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "wine_smoke: $1" >&2
  [ -f "$work/bridge.log" ] && tail -n 20 "$work/bridge.log" >&2
  echo "wine_smoke: ${checks:-0} passed, 1 failed"
  exit 1
}
checks=0
passed() {
  checks=$((checks + 1))
  echo "wine_smoke: $1"
}

# Wine shows the Unix root as drive Z:.
winpath() { echo "Z:${1//\//\\}"; }

# Waits until the bridge whose HISABOT_DIR is $1 has started and answers.
wait_for_bridge() {
  for _ in $(seq 1 150); do
    grep -qs "bridge started" "$1/log.txt" && curl -s -o /dev/null --max-time 2 "$url/rows" && return 0
    kill -0 "$bridge" 2>/dev/null || fail "the bridge ended before it served"
    sleep 0.2
  done
  fail "the bridge did not serve within 30 seconds"
}

# start_bridge DIR [linux]: the Windows bridge under Wine, or the Linux one, with HISABOT_DIR=DIR.
start_bridge() {
  mkdir -p "$1"
  if [ "${2:-}" = linux ]; then
    HISABOT_DIR="$1" "$linux/hisabot" --run >"$work/bridge.log" 2>&1 &
  else
    HISABOT_DIR="$(winpath "$1")" wine "$exe" --run >"$work/bridge.log" 2>&1 &
  fi
  bridge=$!
  wait_for_bridge "$1"
}

wineboot -i >"$work/wineboot.log" 2>&1 || true

# 0. The Windows platform layer's tests, built beside Hisabot.exe.
tests="$(dirname "$exe")/win32_test.exe"
if [ -f "$tests" ]; then
  wine "$tests" >"$work/win32_test.log" 2>&1 || { cat "$work/win32_test.log" >&2; fail "win32_test failed"; }
  passed "win32_test: $(grep -E '^\[  PASSED  \]' "$work/win32_test.log")"
else
  echo "wine_smoke: $tests missing: platform tests not run"
fi

# 1. The bridge mode keeps its files in HISABOT_DIR (a name beyond ASCII, for the wide-character
# paths) and answers /rows.
app="$work/app-हिसाब ₹"
start_bridge "$app"
[ "$(curl -s "$url/rows")" = "$no_result" ] || fail "unexpected /rows reply: $(curl -s "$url/rows")"
grep -q "Hisabot bridge started: http://localhost:8765 (provider=builtin)" "$app/log.txt" ||
  fail "log.txt in HISABOT_DIR lacks the start line"
passed "/rows answered \"(No result yet)\"; log.txt in HISABOT_DIR"

# 2. Ready-made reports end to end (/plan, /data, /run, /rows), the same as on Linux.
reports=("debtors" "gst_rate" "daybook --utf16")
standin="$linux/tally-standin"
if [ -x "$standin" ] && [ -x "$linux/hisabot" ]; then
  for r in "${reports[@]}"; do
    # shellcheck disable=SC2086
    "$standin" --today 2025-03-31 --report $r >"$work/wine-${r%% *}.txt" || fail "tally-standin --report $r failed"
  done
  stop_bridge
  start_bridge "$work/linux" linux
  for r in "${reports[@]}"; do
    # shellcheck disable=SC2086
    "$standin" --today 2025-03-31 --report $r >"$work/linux-${r%% *}.txt"
    diff -u "$work/linux-${r%% *}.txt" "$work/wine-${r%% *}.txt" >&2 || fail "report $r differs from Linux"
  done
  stop_bridge
  passed "reports ${reports[*]} answered exactly as on Linux"
else
  echo "wine_smoke: $standin or $linux/hisabot missing: reports not compared"
  stop_bridge
fi

# 3. A key saved through /api/save is stored DPAPI-protected and reads back after a restart.
key="gsk_wineSmokeKey0123456789"
start_bridge "$work/keys"
curl -s -X POST -H "Content-Type: application/json" \
  -d "{\"provider\":\"groq\",\"key\":\"$key\",\"model\":\"\",\"custom_url\":\"\",\"fallback\":true}" \
  "$url/api/save" >"$work/save.json"
grep -q '"protected:v1:' "$work/keys/config.json" || fail "config.json holds no protected key"
! grep -q "$key" "$work/keys/config.json" || fail "config.json holds the key in the clear"
curl -s "$url/api/state" >"$work/state-before.json"
stop_bridge
start_bridge "$work/keys"
curl -s "$url/api/state" >"$work/state-after.json"
stop_bridge
grep -q '"ID":"groq"[^}]*"HasKey":true' "$work/state-after.json" || fail "the key was not read back: $(cat "$work/state-after.json")"
cmp -s "$work/state-before.json" "$work/state-after.json" || fail "/api/state changed across the restart"
passed "the key was saved DPAPI-protected and read back after a restart"

# 4. --patch-ini and --unpatch-ini give the realistic tally.ini files of the Linux tests
# (installer/testdata: NAME.ini, NAME.patched.ini, NAME.unpatched.ini) byte for byte.
utf16() { printf '\xff\xfe'; printf '%b' "$1" | iconv -f UTF-8 -t UTF-16LE; }
addon='C:\Users\Asha\AppData\Local\Hisabot\Hisabot.tdl'
ini="$work/tally/tally.ini"
mkdir -p "$work/tally"
for stem in "$root"/installer/testdata/*.patched.ini; do
  stem="${stem%.patched.ini}"
  name="$(basename "$stem")"
  cp "$stem.ini" "$ini"
  rm -f "$ini.hisabot.bak"
  wine "$exe" --patch-ini "$(winpath "$ini")" "$addon" >/dev/null 2>&1
  cmp -s "$ini" "$stem.patched.ini" || fail "--patch-ini on $name gave: $(od -An -c "$ini" | head -n 8)"
  cmp -s "$ini.hisabot.bak" "$stem.ini" || fail "the backup of $name is not the original file"
  wine "$exe" --unpatch-ini "$(winpath "$ini")" "$addon" >/dev/null 2>&1
  cmp -s "$ini" "$stem.unpatched.ini" || fail "--unpatch-ini on $name gave: $(od -An -c "$ini" | head -n 8)"
done
passed "--patch-ini and --unpatch-ini kept every realistic tally.ini as expected"

# 5. The WinHTTP client: a provider's model list through a redirect to another origin (the
# next port), which must not receive the key. The provider is a small server on loopback.
port=18765
cat >"$work/provider.py" <<'PY'
import http.server, json, sys, threading
port, log = int(sys.argv[1]), open(sys.argv[2], "w")
class Provider(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        log.write("%s auth=%s\n" % (self.path, self.headers.get("Authorization", "-"))); log.flush()
        if self.path == "/a/models":
            self.send_response(302); self.send_header("Location", "http://127.0.0.1:%d/b/models" % (port + 1))
            self.send_header("Content-Length", "0"); self.end_headers(); return
        body = json.dumps({"data": [{"id": "llama-3.1-8b-instant"}, {"id": "gpt-4o-mini"}]}).encode()
        self.send_response(200); self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body))); self.end_headers(); self.wfile.write(body)
    def log_message(self, *args): pass
other = http.server.HTTPServer(("127.0.0.1", port + 1), Provider)
threading.Thread(target=other.serve_forever, daemon=True).start()
http.server.HTTPServer(("127.0.0.1", port), Provider).serve_forever()
PY
python3 "$work/provider.py" "$port" "$work/provider.log" 2>"$work/provider.err" &
provider=$!
trap 'kill "$provider" 2>/dev/null || true; cleanup' EXIT
for _ in $(seq 1 100); do curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/ready" && break; sleep 0.1; done
start_bridge "$work/provider"
curl -s -X POST -H "Content-Type: application/json" \
  -d "{\"provider\":\"custom\",\"key\":\"sk-wineKey42\",\"model\":\"\",\"custom_url\":\"http://127.0.0.1:$port/a\",\"fallback\":false}" \
  "$url/api/save?then=models" >"$work/models.json"
stop_bridge
grep -q '2 models found\.' "$work/models.json" || fail "no model list through WinHTTP: $(cat "$work/models.json" "$work/provider.err")"
grep -qx '/a/models auth=Bearer sk-wineKey42' "$work/provider.log" || fail "the key did not reach the provider"
grep -qx '/b/models auth=-' "$work/provider.log" || fail "the key went along to another origin: $(cat "$work/provider.log")"
passed "WinHTTP fetched a model list, following a redirect that dropped the key"

# 6. The whole installation and removal, quietly: no dialogs, the texts in log.txt beside
# the program and the outcome in the exit status. Wine sets LOCALAPPDATA and ProgramFiles
# itself, so the program lands in the temporary prefix's profile and the Tally folder is made there.
tally="$WINEPREFIX/drive_c/Program Files/TallyPrime"
mkdir -p "$tally"
printf 'MZ' >"$tally/tally.exe"
utf16 '[Tally]\r\nUser TDL = No\r\n' >"$tally/tally.ini"
mkdir -p "$work/setup"
cp "$exe" "$work/setup/Hisabot-Setup.exe"
wine "$work/setup/Hisabot-Setup.exe" --install --quiet >/dev/null 2>&1 || fail "the quiet installation ended with status $?"
grep -q 'installer: Installation complete\.' "$work/setup/log.txt" || fail "no installation report in log.txt"
home="$(compgen -G "$WINEPREFIX/drive_c/users/*/AppData/Local/Hisabot" | head -n 1)"
[ -n "$home" ] || fail "no install folder"
cmp -s "$home/Hisabot.exe" "$exe" || fail "Hisabot.exe was not copied"
cmp -s "$home/Hisabot.tdl" <(sed 's/$/\r/' "$root/addon/Hisabot.tdl") || fail "Hisabot.tdl differs from the add-on with CR LF line ends"
[ "$(stat -c %s "$home/Uninstall.cmd")" = 52 ] || fail "Uninstall.cmd is not 52 bytes"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Hisabot 2>/dev/null | grep -q 'Hisabot\.exe" --run' ||
  fail "no Run value"
iconv -f UTF-16LE -t UTF-8 "$tally/tally.ini" | grep -q '^TDL = C:\\users\\.*\\AppData\\Local\\Hisabot\\Hisabot.tdl' ||
  fail "tally.ini lacks the add-on"
for _ in $(seq 1 100); do grep -qs "bridge started" "$home/log.txt" && curl -s -o /dev/null --max-time 1 "$url/rows" && break; sleep 0.2; done
[ "$(curl -s "$url/rows")" = "$no_result" ] || fail "the installed bridge does not answer: $(cat "$home/log.txt" 2>&1)"
passed "installed: files, Run value, UTF-16 tally.ini line and the bridge running from the install folder"

wine "$home/Hisabot.exe" --uninstall --quiet >/dev/null 2>&1 || fail "the quiet removal ended with status $?"
for _ in $(seq 1 100); do [ -d "$home" ] || break; sleep 0.2; done
[ ! -d "$home" ] || fail "the install folder is still there"
! wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Hisabot >/dev/null 2>&1 || fail "the Run value is still there"
cmp -s "$tally/tally.ini" <(utf16 '[Tally]\r\nUser TDL = Yes\r\n') || fail "tally.ini still names the add-on"
! ps -eo args | grep -F 'AppData\Local\Hisabot\Hisabot.exe' | grep -qv grep || fail "the installed bridge still runs"
passed "removed: folder, Run value, tally.ini line and the running bridge"
echo "wine_smoke: $checks passed, 0 failed"

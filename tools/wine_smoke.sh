#!/usr/bin/env bash
# Checks the Windows build under Wine: the platform layer's own tests (win32_test.exe), the bridge mode with HISABOT_DIR in a temporary folder,
# ready-made reports through the Tally stand-in compared with the Linux bridge, a key saved
# DPAPI-protected and read back after a restart, --patch-ini/--unpatch-ini on realistic tally.ini files,
# bad arguments, a second bridge on the taken port, and the quiet installation and removal with
# their exit statuses: no TallyPrime, an upgrade over a running bridge, TallyPrime running,
# read-only tally.ini files, UTF-16 without its mark and "User TDL = No" with other add-ons.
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
  if [ -n "${tally:-}" ] && [ -f "$tally/tally.ini" ]; then chattr -i "$tally/tally.ini" 2>/dev/null || true; fi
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

# 6. Arguments outside the usage print it and exit 2, never a dialog; --help exits 0; a
# tally.ini edit that fails exits 1 and says which file.
status_of() { local status=0; "$@" >"$work/out.txt" 2>&1 || status=$?; echo "$status"; }
for args in "--quiet --install" "--install /quiet" "--install --QUIET" "--RUN" "--patch-ini only.ini" "/?"; do
  # shellcheck disable=SC2086
  [ "$(status_of timeout 20 wine "$exe" $args)" = 2 ] || fail "\"$args\" did not exit 2: $(cat "$work/out.txt")"
  grep -q '^Usage: Hisabot.exe' "$work/out.txt" || fail "\"$args\" printed no usage"
done
[ "$(status_of wine "$exe" --help)" = 0 ] && grep -q '^Usage: Hisabot.exe' "$work/out.txt" || fail "--help gave no usage"
[ "$(status_of wine "$exe" --patch-ini 'C:\missing\tally.ini' "$addon")" = 1 ] || fail "--patch-ini on a missing file did not exit 1"
grep -q 'could not add .* to C:\\missing\\tally.ini: ' "$work/out.txt" || fail "--patch-ini named no file: $(cat "$work/out.txt")"
passed "bad arguments exit 2 with the usage; a failed --patch-ini exits 1 naming the file"

# 7. A second bridge on the taken port ends with status 1 and says so in words, never "started".
start_bridge "$work/first"
mkdir -p "$work/second"
[ "$(HISABOT_DIR="$(winpath "$work/second")" status_of wine "$exe" --run)" = 1 ] || fail "the second bridge did not exit 1"
grep -q 'server stopped: port 8765 is in use by another program' "$work/second/log.txt" ||
  fail "the second bridge's log lacks the reason: $(cat "$work/second/log.txt")"
! grep -q "bridge started" "$work/second/log.txt" || fail "the second bridge logged its start"
stop_bridge
passed "a second bridge exits 1: port 8765 is in use by another program"

# 8. The whole installation and removal, quietly: no dialogs, the texts in Hisabot-setup.log
# beside the setup program (the removal's in the temp folder, which outlives the install
# folder) and the outcome in the exit status. Wine sets LOCALAPPDATA and ProgramFiles
# itself, so the program lands in the temporary prefix's profile and the Tally folders are made there.
pf="$WINEPREFIX/drive_c/Program Files"
tally="$pf/TallyPrime"
setup="$work/setup"
mkdir -p "$setup"
cp "$exe" "$setup/Hisabot-Setup.exe"
# Wine run as root writes files without write permission, so read-only is the immutable flag;
# the cleanup lifts it again.
read_only() { chattr +i "$1" || fail "chattr +i is needed to make a read-only tally.ini"; }
writable() { chattr -i "$1"; }
install_quietly() { status_of wine "$setup/Hisabot-Setup.exe" --install --quiet; }
home_of() { compgen -G "$WINEPREFIX/drive_c/users/*/AppData/Local/Hisabot" | head -n 1; }
uninstall_quietly() { status_of wine "$(home_of)/Hisabot.exe" --uninstall --quiet; }
# The user's temp folder, wherever this Wine keeps it.
removal_log() { find "$WINEPREFIX/drive_c/users" -name Hisabot-setup.log | head -n 1; }
tally_ini_text() { iconv -f UTF-16LE -t UTF-8 "$tally/tally.ini" | tr -d '\r'; }
bridge_answers() {
  for _ in $(seq 1 100); do curl -s -o /dev/null --max-time 1 "$url/rows" && return 0; sleep 0.2; done
  return 1
}

# 8a. No TallyPrime: a Tally folder without its program (moved aside) is none. Everything
# else is installed, the status says the add-on is not, and the log says what to do.
mkdir -p "$pf/TallyPrime.moved"
printf '[Tally]\r\nUser TDL = No\r\n' >"$pf/TallyPrime.moved/tally.ini"
[ "$(install_quietly)" = 3 ] || fail "an installation without TallyPrime did not exit 3"
grep -q 'installer: Installation incomplete\.' "$setup/Hisabot-setup.log" || fail "no incomplete report in the setup log"
grep -q 'No TallyPrime was found on this computer' "$setup/Hisabot-setup.log" || fail "the log does not say TallyPrime is missing"
grep -q 'F1 (Help) > TDL & Add-On > F4' "$setup/Hisabot-setup.log" || fail "the log gives no manual route"
cmp -s "$pf/TallyPrime.moved/tally.ini" <(printf '[Tally]\r\nUser TDL = No\r\n') || fail "the moved folder's tally.ini was edited"
home="$(home_of)"
[ -n "$home" ] || fail "no install folder"
bridge_answers || fail "the installed bridge does not answer: $(cat "$home/log.txt" 2>&1)"
passed "no TallyPrime: exit 3, the reason and the manual route in Hisabot-setup.log"

# 8b. An upgrade over the running bridge, with "User TDL = No" and another add-on listed:
# the bridge is stopped and replaced, and the log names the add-on that loads again.
mkdir -p "$tally"
printf 'MZ' >"$tally/tally.exe"
original_ini="$work/original.ini"
utf16 '[Tally]\r\nUser TDL = No\r\nTDL = C:\\tdl\\gst_extras.tdl\r\n' >"$original_ini"
cp "$original_ini" "$tally/tally.ini"
[ "$(install_quietly)" = 0 ] || fail "the upgrade over a running bridge did not exit 0: $(tail -n 5 "$setup/Hisabot-setup.log")"
grep -q 'installer: Installation complete\.' "$setup/Hisabot-setup.log" || fail "no installation report in the setup log"
grep -A1 'These add-ons listed there load again as well:' "$setup/Hisabot-setup.log" | grep -qF 'C:\tdl\gst_extras.tdl' ||
  fail "the log does not name the add-on that User TDL switches on"
cmp -s "$home/Hisabot.exe" "$setup/Hisabot-Setup.exe" || fail "Hisabot.exe was not replaced"
cmp -s "$home/Hisabot.tdl" <(sed 's/$/\r/' "$root/addon/Hisabot.tdl") || fail "Hisabot.tdl differs from the add-on with CR LF line ends"
[ "$(stat -c %s "$home/Uninstall.cmd")" = 52 ] || fail "Uninstall.cmd is not 52 bytes"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Hisabot 2>/dev/null | grep -q 'Hisabot\.exe" --run' ||
  fail "no Run value"
tally_ini_text | grep -q '^User TDL = Yes$' || fail "User TDL was not switched on"
tally_ini_text | grep -q '^TDL = C:\\users\\.*\\AppData\\Local\\Hisabot\\Hisabot.tdl$' || fail "tally.ini lacks the add-on"
bridge_answers || fail "the upgraded bridge does not answer: $(cat "$home/log.txt" 2>&1)"
passed "upgraded over the running bridge: files, Run value, UTF-16 tally.ini line, the other add-on named"

# 8c. While TallyPrime runs, neither installation nor removal goes ahead (a copy of
# Wine's ping named tally.exe stands for it).
cp "$WINEPREFIX/drive_c/windows/system32/ping.exe" "$work/tally.exe"
wine "$work/tally.exe" -n 60 127.0.0.1 >/dev/null 2>&1 &
fake_tally=$!
sleep 3
install_status="$(install_quietly)"
uninstall_status="$(uninstall_quietly)"
kill "$fake_tally" 2>/dev/null || true
wait "$fake_tally" 2>/dev/null || true
[ "$install_status" = 1 ] || fail "the installation went ahead while TallyPrime ran (status $install_status)"
[ "$uninstall_status" = 1 ] || fail "the removal went ahead while TallyPrime ran (status $uninstall_status)"
grep -q 'TallyPrime is currently open. Close it and run the removal again.' "$(removal_log)" ||
  fail "the removal log does not say TallyPrime is open"
[ -f "$home/Hisabot.tdl" ] || fail "the removal took files while TallyPrime ran"
passed "while TallyPrime runs: installation and removal exit 1 and say why"

# 8d. A read-only tally.ini that still names the add-on: the removal stops with status 1
# and keeps the add-on, so tally.ini never points at a missing file.
read_only "$tally/tally.ini"
[ "$(uninstall_quietly)" = 1 ] || fail "the removal with a read-only tally.ini did not exit 1"
writable "$tally/tally.ini"
grep -q "could not remove the add-on from .*tally.ini: " "$(removal_log)" || fail "the removal log does not name tally.ini"
[ -f "$home/Hisabot.tdl" ] || fail "the add-on was deleted while tally.ini names it"
passed "read-only tally.ini on removal: exit 1, the add-on kept, the file named in the log"

# 8e. The removal: folder, Run value, bridge, tally.ini as it was (User TDL = No again) and its backup.
[ "$(uninstall_quietly)" = 0 ] || fail "the quiet removal did not exit 0: $(tail -n 5 "$(removal_log)")"
grep -q 'installer: Hisabot has been removed\.' "$(removal_log)" || fail "no removal report in the temp folder's log"
for _ in $(seq 1 100); do [ -d "$home" ] || break; sleep 0.2; done
[ ! -d "$home" ] || fail "the install folder is still there"
! wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Hisabot >/dev/null 2>&1 || fail "the Run value is still there"
cmp -s "$tally/tally.ini" "$original_ini" || fail "tally.ini is not as it was: $(tally_ini_text)"
[ ! -e "$tally/tally.ini.hisabot.bak" ] || fail "the backup is still there"
! ps -eo args | grep -F 'AppData\Local\Hisabot\Hisabot.exe' | grep -qv grep || fail "the installed bridge still runs"
passed "removed: folder, Run value, bridge, the backup, and tally.ini as it was"

# 8f. UTF-16LE without its mark is edited as UTF-16 and given back byte for byte.
utf16 '[Tally]\r\nUser TDL = No\r\n' | tail -c +3 >"$original_ini"
cp "$original_ini" "$tally/tally.ini"
[ "$(install_quietly)" = 0 ] || fail "the installation over UTF-16 without a mark did not exit 0"
[ "$(head -c 2 "$tally/tally.ini" | od -An -tx1 | tr -d ' ')" = 5b00 ] || fail "tally.ini gained a mark or lost its encoding"
tally_ini_text | grep -q '^TDL = C:\\users\\.*\\Hisabot.tdl$' || fail "UTF-16 without a mark lacks the add-on: $(od -c "$tally/tally.ini" | head)"
[ "$(uninstall_quietly)" = 0 ] || fail "the removal over UTF-16 without a mark did not exit 0"
cmp -s "$tally/tally.ini" "$original_ini" || fail "UTF-16 without a mark was not given back"
for _ in $(seq 1 100); do [ -d "$(home_of)" ] || break; sleep 0.2; done
passed "UTF-16LE without a mark: edited in place and given back byte for byte"

# 8g. A read-only tally.ini on installation: status 3, the file and the reason in the log, the file untouched.
cp "$original_ini" "$tally/tally.ini"
read_only "$tally/tally.ini"
[ "$(install_quietly)" = 3 ] || fail "the installation with a read-only tally.ini did not exit 3"
writable "$tally/tally.ini"
grep -q "could not add the add-on to .*tally.ini: " "$setup/Hisabot-setup.log" || fail "the setup log does not name tally.ini"
cmp -s "$tally/tally.ini" "$original_ini" || fail "the read-only tally.ini changed"
[ ! -e "$tally/tally.ini.hisabot.bak" ] || fail "a backup was left of an edit that never happened"
[ "$(uninstall_quietly)" = 0 ] || fail "the removal after it did not exit 0"
passed "read-only tally.ini on installation: exit 3, the file and reason logged, the file untouched"
echo "wine_smoke: $checks passed, 0 failed"

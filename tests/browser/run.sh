#!/usr/bin/env bash
# Runs the settings page's browser tests: headless Chromium against a real bridge.
# Usage: tests/browser/run.sh <hisabot executable> [artefact folder, default build/artefacts]
#        tests/browser/run.sh --install   (only installs Chromium, Node and the test's modules,
#        the part that needs the network)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

install() {
  local sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
  if [[ ! -x /usr/bin/chromium ]] || ! command -v npm >/dev/null; then
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq chromium nodejs npm
  fi
  [[ -d "$here/node_modules/playwright-core" ]] || (cd "$here" && npm ci --no-audit --no-fund)
}
install
[[ "${1:-}" == --install ]] && exit 0

bridge="$(realpath "${1:?usage: tests/browser/run.sh <hisabot executable> [artefact folder]}")"
artefacts="$(realpath -m "${2:-$here/../../build/artefacts}")"

listening() { (exec 3<>/dev/tcp/127.0.0.1/8765) 2>/dev/null; }

# The bridge has one fixed address; another bridge there would answer in our place.
for _ in $(seq 120); do listening || break; sleep 1; done
if listening; then
  echo "port 8765 is still in use; stop the other bridge first" >&2
  exit 1
fi

appdir="$(mktemp -d)"
# Cerebras's key is sealed under a protection key this computer does not have, as after a move to another PC.
printf '{"provider":"builtin","keys":{"cerebras":"protected:v1:%s"}}' "$(head -c 48 /dev/zero | tr '\0' A)" >"$appdir/config.json"
HISABOT_DIR="$appdir" "$bridge" --run 2>"$appdir/stderr.txt" &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$appdir"
}
trap cleanup EXIT

for _ in $(seq 100); do
  listening && break
  kill -0 "$pid" 2>/dev/null || { cat "$appdir/stderr.txt" >&2; exit 1; }
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null || { cat "$appdir/stderr.txt" >&2; exit 1; }

HISABOT_BRIDGE_PID="$pid" HISABOT_DIR="$appdir" HISABOT_ARTEFACTS="$artefacts" \
  node --test "$here/settings_page.test.mjs"
echo "screenshots: $artefacts/settings-page.png $artefacts/settings-page-narrow.png"

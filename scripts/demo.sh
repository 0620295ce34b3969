#!/usr/bin/env bash
# Installs what is missing, builds, starts the bridge on 127.0.0.1:8765 and runs one
# ready-made report on the sample company through the Tally stand-in; the bridge keeps serving.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
scripts/build.sh build
export HISABOT_DIR="${HISABOT_DIR:-$PWD/build/demo}"
mkdir -p "$HISABOT_DIR"
echo "config.json and log.txt live in $HISABOT_DIR"

build/hisabot --run &
bridge=$!
trap 'kill "$bridge" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  kill -0 "$bridge" 2>/dev/null || { echo "the bridge did not start: is port 8765 in use?" >&2; exit 1; }
  (exec 3<>/dev/tcp/127.0.0.1/8765) 2>/dev/null && break
  sleep 0.1
done

# The menu item Ready-made Reports > Debtors Outstanding, as TallyPrime would show it.
build/tally-standin --report debtors

echo
echo "The bridge keeps serving (Ctrl+C stops it). Try, in another terminal:"
echo "  build/tally-standin sundry debtors ka outstanding dikhao"
echo "  build/tally-standin --list            # every ready-made report code"
echo "  build/tally-standin --report gst_sales"
echo "Settings page: http://127.0.0.1:8765/"
wait "$bridge"

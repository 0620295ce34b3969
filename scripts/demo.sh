#!/usr/bin/env bash
# Installs what is missing, builds, and runs the bridge on 127.0.0.1:8765.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
scripts/build.sh build
export HISABOT_DIR="${HISABOT_DIR:-$PWD/build/demo}"
mkdir -p "$HISABOT_DIR"
echo "config.json and log.txt live in $HISABOT_DIR"
exec build/hisabot --run

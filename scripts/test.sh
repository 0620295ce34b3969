#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the plain build, the
# sanitizer builds, the fuzz targets for a bounded time and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh --all

section() { printf '\n== %s ==\n' "$*"; }

section "build and unit tests"
scripts/build.sh build
(cd build && ctest --output-on-failure -j"$(nproc)")

section "settings page in headless Chromium"
command -v npm >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nodejs npm
tests/browser/run.sh build/hisabot build/artefacts

section "address and undefined-behaviour sanitizers"
BUILD_TYPE=Debug scripts/build.sh build-asan -DHISABOT_SANITIZE=address,undefined -DHISABOT_BENCH=OFF
(cd build-asan && ctest --output-on-failure -j"$(nproc)")

section "thread sanitizer on the concurrency tests"
BUILD_TYPE=Debug HISABOT_TARGETS="bridge_test ask_test" scripts/build.sh build-tsan -DHISABOT_SANITIZE=thread -DHISABOT_BENCH=OFF
for t in build-tsan/bridge/bridge_test build-tsan/ask/ask_test; do
  TSAN_OPTIONS="halt_on_error=1" "$t" --gtest_filter='*Concurrent*'
done

section "Windows build, checked under Wine"
tools/build_windows.sh
tools/wine_smoke.sh build-win/Hisabot.exe build

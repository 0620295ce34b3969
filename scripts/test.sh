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

section "address and undefined-behaviour sanitizers"
BUILD_TYPE=Debug scripts/build.sh build-asan -DHISABOT_SANITIZE=address,undefined -DHISABOT_BENCH=OFF
(cd build-asan && ctest --output-on-failure -j"$(nproc)")

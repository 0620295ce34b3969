#!/usr/bin/env bash
# Builds the statically linked Windows executable build-win/Hisabot.exe with MinGW-w64,
# and win32_test.exe, the Windows platform layer's tests for Wine, installing the Debian
# packages they need first.
# Usage: tools/build_windows.sh [build folder]   (default: build-win)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-win}"

# A fresh machine lacks the cross compiler and the generators of the third-party tables;
# the script installs only the packages that are missing.
bash "$root/scripts/install_deps.sh" --all
bash "$root/tools/fetch_third_party.sh"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DHISABOT_TESTS=OFF -DHISABOT_BENCH=OFF -DHISABOT_WIN32_TESTS=ON >/dev/null
cmake --build "$build" --target hisabot win32_test -j "$(nproc)"
x86_64-w64-mingw32-strip "$build/Hisabot.exe"
echo "built $build/Hisabot.exe ($(stat -c %s "$build/Hisabot.exe") bytes)"

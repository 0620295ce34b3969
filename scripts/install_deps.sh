#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the Windows cross build need.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config curl python3
  libsqlite3-dev libre2-dev libcpp-httplib-dev nlohmann-json3-dev
  libcurl4-openssl-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
)
if [[ "${1:-}" == "--all" ]]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev tcl make perl python3-six unicode-data xvfb xdotool
             clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

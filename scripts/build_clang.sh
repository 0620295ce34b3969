#!/usr/bin/env bash
# The checking build in build-clang/: clang with the address and undefined-behaviour
# sanitizers and the thread-safety analysis (its findings errors), every test, benchmark
# and libFuzzer target in one folder. Debug keeps assertions on; -O1 keeps the code under test
# and the fuzzers quick, the unit tests' own sources at -O0 compile more than twice as fast, and line
# tables are all a sanitizer's report needs.
# HISABOT_TARGETS limits the build to some targets; extra CMake options may follow.
set -euo pipefail
cd "$(dirname "$0")/.."
flags="-O1 -gline-tables-only"
CC=clang CXX=clang++ BUILD_TYPE=Debug scripts/build.sh build-clang \
  -DHISABOT_SANITIZE=address,undefined -DHISABOT_THREAD_SAFETY=ON -DHISABOT_FUZZ=ON \
  "-DCMAKE_C_FLAGS_DEBUG=$flags" "-DCMAKE_CXX_FLAGS_DEBUG=$flags" -DHISABOT_TEST_CODE_FLAGS=-O0 "$@"

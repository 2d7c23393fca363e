#!/usr/bin/env bash
# Builds everything and runs every test: unit tests and the end-to-end
# tests in tmux. TNSETUP_WERROR=ON makes every compiler warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh --test
scripts/configure.sh . build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DTNSETUP_WERROR="${TNSETUP_WERROR:-OFF}" >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"

#!/usr/bin/env bash
# Builds the program, tnpack and the unit tests with clang in build-clang and
# runs the tests there (the unit tests and the man page check; the
# end-to-end tests run on the gcc build). gcc and clang take different
# subsets of C++20 and warn differently, so both must build the code.
# TNSETUP_WERROR=ON makes every compiler warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh --clang
scripts/configure.sh . build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=ON -DTNSETUP_SAMPLE=OFF -DTNSETUP_WERROR="${TNSETUP_WERROR:-OFF}" >/dev/null
cmake --build build-clang
ctest --test-dir build-clang --output-on-failure -j "$(nproc)"

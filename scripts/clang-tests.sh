#!/usr/bin/env bash
# Builds everything with clang in build-clang as a Debug build, the sample
# set included, and runs the whole suite there (unit and end-to-end tests)
# under LC_ALL=C.UTF-8, as Debian's builds run it. gcc and clang take
# different subsets of C++20, warn differently and may order what C++
# leaves unordered differently (the sample set must be the same bytes), and
# a build without optimisation must pass as the others do.
# TNSETUP_WERROR=ON makes every compiler warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh --clang
scripts/configure.sh . build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DBUILD_TESTING=ON -DTNSETUP_SAMPLE=ON -DTNSETUP_WERROR="${TNSETUP_WERROR:-OFF}" >/dev/null
cmake --build build-clang
LC_ALL=C.UTF-8 ctest --test-dir build-clang --output-on-failure -j "$(nproc)"

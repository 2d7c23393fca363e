#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs the whole test suite there: the unit tests and the
# end-to-end tests, which then run the sanitized program. TNSETUP_WERROR=ON
# makes every compiler warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh --test
scripts/configure.sh . build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTNSETUP_SANITIZE=ON \
  -DTNSETUP_WERROR="${TNSETUP_WERROR:-OFF}" >/dev/null
cmake --build build-asan
# Any finding ends the process with an error (and a report on stderr).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

#!/usr/bin/env bash
# Runs clang-tidy 14 with .clang-tidy on every C++ file the build compiles:
# the program, tnpack, the sample set's generator, the tests, the
# benchmarks and the fuzz targets, with the headers they include. Prints
# the findings and exits 1 when there are any; 0 when the tree is clean.
#
#   scripts/tidy.sh              every file
#   scripts/tidy.sh REGEX...     only the files whose path matches one
#
# TIDY_JOBS=N runs N clang-tidy processes at once (default: one a core).
# The compile commands come from build-tidy/, configured and never built.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh --tidy
build=build-tidy
scripts/configure.sh . "$build/program" -DBUILD_TESTING=ON -DTNSETUP_BENCH=ON >/dev/null
# The fuzz targets are a project of their own, built with clang.
scripts/configure.sh fuzz "$build/fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# One list of both: the fuzz project's own files only, since its copy of
# the program's files is the same code.
python3 - "$build" "$PWD/fuzz/" <<'PY'
import json, os, sys
build, fuzz = sys.argv[1], sys.argv[2]
program = json.load(open(f"{build}/program/compile_commands.json"))
targets = [e for e in json.load(open(f"{build}/fuzz/compile_commands.json"))
           if os.path.dirname(e["file"]) + "/" == fuzz]
json.dump(program + targets, open(f"{build}/compile_commands.json", "w"), indent=1)
PY

log=$build/tidy.log
if run-clang-tidy-14 -quiet -j "${TIDY_JOBS:-$(nproc)}" -p "$build" "$@" >"$log" 2>&1; then
  echo "clang-tidy: no findings"
  exit 0
fi
# The findings, without the runner's commands and counts or the colours.
sed 's/\x1b\[[0-9;]*m//g' "$log" |
  grep -v '^clang-tidy-14 \|^[0-9]* warnings\? generated\.$\|^Suppressed [0-9]* warnings\|^Use -header-filter=\|^[0-9]* warnings\? treated as errors\?$' >&2 || true
count=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -c ' error: .*\]$' || true)
echo "clang-tidy: the findings above, $count in all (the whole output: $log)" >&2
exit 1

#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang and runs them.
#
#   scripts/fuzz.sh 60          every target for 60 seconds
#   scripts/fuzz.sh --brief     every target for about 10 seconds (CI)
#   scripts/fuzz.sh --replay    only replay the checked-in corpora (CI)
#   scripts/fuzz.sh 600 lzw_decoder dos_path    only the targets named
#
# FUZZ_WORKERS=N runs each target in N processes at once, sharing one
# corpus; the default is 1, and the executions of all of them are added up.
# New corpus entries go to build-fuzz/corpus/, and
# inputs that fail to build-fuzz/artifacts/; the checked-in seeds under
# fuzz/corpus/ stay as they are. Exits non-zero when any target fails.
# TNSETUP_WERROR=ON makes every compiler warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."

targets_all=(lzw_decoder lzw_differential archive_expansion key_decoder dos_path folder_listing folder_file settings_record fat_volume
  disk_journal imd_image td0_image)
mode=time
seconds=60
targets=()
for arg in "$@"; do
  case $arg in
    --replay) mode=replay ;;
    --brief) seconds=10 ;;
    ''|*[!0-9]*) targets+=("$arg") ;;
    *) seconds=$arg ;;
  esac
done
[[ ${#targets[@]} -eq 0 ]] && targets=("${targets_all[@]}")

scripts/deps.sh --fuzz

build=build-fuzz
scripts/configure.sh fuzz "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTNSETUP_WERROR="${TNSETUP_WERROR:-OFF}" >/dev/null
cmake --build "$build" >/dev/null
workers=${FUZZ_WORKERS:-1}

# The targets' scratch folders go here (in memory when /dev/shm is there),
# and are removed at the end even when a target stopped without cleaning up.
scratch_base=${TMPDIR:-/tmp}
[[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]] && scratch_base=/dev/shm
scratch=$(mktemp -d "$scratch_base/tnsetup-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in "${targets[@]}"; do
  program=$build/fuzz_$target
  seeds=fuzz/corpus/$target
  [[ -x $program ]] || { echo "no fuzz target $target" >&2; exit 2; }
  log=$build/logs/$target.log
  mkdir -p "$build/logs" "$build/artifacts"
  if [[ $mode == replay ]]; then
    if "$program" -runs=0 "$seeds" >"$log" 2>&1; then
      echo "replay $target: $(find "$seeds" -type f | wc -l) inputs, ok"
    else
      echo "replay $target: FAILED (log: $log)"
      tail -n 30 "$log" >&2
      failed+=("$target")
    fi
    continue
  fi
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=20 -print_final_stats=1
           -artifact_prefix="$build/artifacts/$target-")
  pids=()
  for ((worker = 1; worker <= workers; worker++)); do
    "$program" "${options[@]}" "$corpus" "$seeds" >"$log.$worker" 2>&1 &
    pids+=($!)
  done
  verdict=ok
  for ((worker = 1; worker <= workers; worker++)); do
    if ! wait "${pids[worker - 1]}"; then
      verdict="FAILED (log: $log.$worker)"
      tail -n 40 "$log.$worker" >&2
    fi
  done
  [[ $verdict == ok ]] || failed+=("$target")
  runs=0
  for ((worker = 1; worker <= workers; worker++)); do
    count=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log.$worker" | tail -n1)
    [[ -z $count ]] && count=$(grep -o '^#[0-9]*' "$log.$worker" | tail -n1 | tr -d '#')
    runs=$((runs + ${count:-0}))
  done
  processes=""
  ((workers > 1)) && processes=" in $workers processes"
  echo "fuzz $target: $runs executions in ${seconds} s$processes, $verdict"
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi

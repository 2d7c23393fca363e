#!/usr/bin/env bash
# The decoder benchmarks of another commit and of the working tree side by
# side in one session, for a change that must not make the decoder slower.
# Both bench_lzw programs are built in Release as scripts/bench.sh builds
# them, then run in turn for ROUNDS rounds (which one goes first alternates),
# each run with its repetitions randomly interleaved; a benchmark's figure
# is its best repetition over all rounds, the least disturbed by other work
# on the machine.
#   bench/lzw_compare.sh REV      REV: the commit to compare with (main, a hash)
#   ROUNDS             rounds (default 8)
#   BENCH_REPETITIONS  repetitions in each run (default 3)
#   BENCH_MIN_TIME     seconds per repetition (default 0.1)
#   BENCH_LZW_FILTER   regular expression to run part of the benchmarks
#   BUILD_DIR          build folder of the working tree (default build-perf)
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 REV" >&2; exit 2; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-perf}
rev=$(git -C "$root" rev-parse --short "$1")

"$root/scripts/deps.sh" --bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git -C "$root" archive "$rev" | tar -x -C "$work" --one-top-level=before
for tree in "$work/before:$work/before/build" "$root:$build"; do
  "$root/scripts/configure.sh" "${tree%%:*}" "${tree#*:}" -DCMAKE_BUILD_TYPE=Release -DTNSETUP_BENCH=ON >/dev/null
  ninja -C "${tree#*:}" bench_lzw >/dev/null
done

rounds=${ROUNDS:-8}
for ((round = 1; round <= rounds; round++)); do
  order=(before after)
  ((round % 2 == 0)) && order=(after before)
  for who in "${order[@]}"; do
    program=$build/bench/bench_lzw
    [[ $who == before ]] && program=$work/before/build/bench/bench_lzw
    echo "round $round of $rounds: $who" >&2
    "$program" --benchmark_repetitions="${BENCH_REPETITIONS:-3}" --benchmark_enable_random_interleaving=true \
      --benchmark_min_time="${BENCH_MIN_TIME:-0.1}" --benchmark_format=json \
      ${BENCH_LZW_FILTER:+--benchmark_filter="$BENCH_LZW_FILTER"} >"$work/$who.$round.json"
  done
done

python3 - "$work" "$rev" <<'PY'
import glob, json, sys
work, rev = sys.argv[1], sys.argv[2]
best = {"before": {}, "after": {}}
for who, runs in best.items():
    for path in glob.glob(f"{work}/{who}.*.json"):
        for b in json.load(open(path))["benchmarks"]:
            if b.get("run_type") == "iteration":
                runs[b["run_name"]] = max(runs.get(b["run_name"], 0), b["bytes_per_second"] / 1e6)
kinds = ["random", "text", "binary", "photo", "zeros"]
sizes = ["25KB", "25KBx40", "250KB", "1MB", "4MB", "16MB"]
print(f"decoded MB/s, best of all rounds; before: {rev}, after: the working tree")
print(f"{'kind':8} {'size':>8} {'before':>9} {'after':>9} {'after/before':>12} {'libtiff strip':>13}")
for kind in kinds:
    for size in sizes:
        name = f"lzw/{kind}/{size}/"
        if name + "ours" not in best["before"] or name + "ours" not in best["after"]:
            continue
        before, after = best["before"][name + "ours"], best["after"][name + "ours"]
        strip = max(best["before"].get(name + "tiff_strip", 0), best["after"].get(name + "tiff_strip", 0))
        print(f"{kind:8} {size:>8} {before:9.0f} {after:9.0f} {after / before:12.3f} {strip:13.0f}")
PY

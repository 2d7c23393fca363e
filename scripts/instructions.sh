#!/usr/bin/env bash
# Instructions per code of DecodeBlock and of libtiff's LZW decoder on the
# same libtiff-written streams, counted by callgrind inside the decode call
# alone, with callgrind's simple model of branch mispredictions.
#   scripts/instructions.sh            1 MB of every kind
#   SIZE=25000 scripts/instructions.sh
#   BUILD_DIR  build folder (default build-perf, Release, as scripts/bench.sh)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-perf}
size=${SIZE:-1000000}

"$root/scripts/deps.sh" --bench
"$root/scripts/configure.sh" "$root" "$build" -DCMAKE_BUILD_TYPE=Release -DTNSETUP_BENCH=ON >/dev/null
ninja -C "$build" bench_lzw_once >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-8s %9s %7s  %14s %14s  %12s %12s\n' kind bytes/code codes "ours instr" "libtiff instr" "ours miss" "libtiff miss"
for kind in random text binary photo zeros; do
  line=()
  for who in ours libtiff; do
    function=DecodeWithOurs
    [[ $who == libtiff ]] && function=DecodeWithLibtiff
    output=$(valgrind --tool=callgrind --branch-sim=yes --callgrind-out-file="$work/$kind.$who" \
      --toggle-collect="*$function*" "$build/bench/bench_lzw_once" "$kind" "$size" "$who" 2>/dev/null)
    codes=$(sed -n 's/.* bytes \([0-9]*\) codes/\1/p' <<<"$output")
    # Totals: Ir, conditional branches, their mispredictions, indirect branches, theirs.
    read -r ir _ bcm _ bim < <(callgrind_annotate "$work/$kind.$who" 2>/dev/null |
      awk '/PROGRAM TOTALS/ {gsub(",", ""); print $1, $3, $5, $7, $9}')
    line+=("$codes" "$ir" "$((bcm + bim))")
  done
  python3 -c "
codes, ir, miss, _, tir, tmiss = map(int, '${line[*]}'.split())
print(f'$kind'.ljust(8), f'{$size / codes:9.2f}', f'{codes:7d} ', f'{ir / codes:14.1f}', f'{tir / codes:14.1f} ',
      f'{miss / codes:12.2f}', f'{tmiss / codes:12.2f}')"
done

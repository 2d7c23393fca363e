#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them all and prints one table of
# ratios, each measured side by side in the same run. The decoder figures
# are the best repetition of each benchmark (the least disturbed by other
# work on the machine), the file figures the median.
#   BUILD_DIR          build folder (default build-perf)
#   BENCH_REPETITIONS  repetitions of every benchmark, interleaved (default 5;
#                      9 for the decoder)
#   BENCH_MIN_TIME     seconds per repetition (default 0.2; 0.1 for the decoder)
#   BENCH_LZW_FILTER   regular expression to run part of the decoder benchmarks
#   BENCH_TMPFS_DIR    a folder in memory for the file benchmarks (default /dev/shm)
#   BENCH_DISK_DIR     a folder on a disk for them (default the build folder)
#   BENCH_ROUNDS       rounds of the whole-program runs (default 7)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-perf}

"$root/scripts/deps.sh" --bench
"$root/scripts/configure.sh" "$root" "$build" -DCMAKE_BUILD_TYPE=Release -DTNSETUP_BENCH=ON >/dev/null
ninja -C "$build" tnsetup tnpack sample_set bench_lzw bench_files bench_make_data >/dev/null

# The file work is measured twice: on tmpfs and on a disk's file system.
tmpfs_dir=${BENCH_TMPFS_DIR:-/dev/shm}
disk_dir=${BENCH_DISK_DIR:-$build}
[[ $(stat -f -c %T "$tmpfs_dir") == tmpfs ]] || echo "note: $tmpfs_dir is not on tmpfs" >&2
[[ $(stat -f -c %T "$disk_dir") != tmpfs ]] || echo "note: $disk_dir is on tmpfs, not on a disk" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
common=(--benchmark_repetitions="${BENCH_REPETITIONS:-5}" --benchmark_enable_random_interleaving=true
        --benchmark_report_aggregates_only=true --benchmark_min_time="${BENCH_MIN_TIME:-0.2}"
        --benchmark_format=json)
echo "decoder benchmarks..." >&2
"$build/bench/bench_lzw" --benchmark_repetitions="${BENCH_REPETITIONS:-9}" --benchmark_enable_random_interleaving=true \
  --benchmark_min_time="${BENCH_MIN_TIME:-0.1}" --benchmark_format=json \
  ${BENCH_LZW_FILTER:+--benchmark_filter="$BENCH_LZW_FILTER"} >"$work/lzw.json"
echo "file benchmarks..." >&2
TMPDIR=$tmpfs_dir "$build/bench/bench_files" "${common[@]}" >"$work/files.json"
TMPDIR=$disk_dir "$build/bench/bench_files" "${common[@]}" >"$work/files-disk.json"
echo "whole runs that must grow with the work..." >&2
python3 "$root/bench/scaling_bench.py" "$build" "$tmpfs_dir" "${BENCH_ROUNDS:-7}" >"$work/scaling.json"
python3 "$root/bench/scaling_bench.py" "$build" "$disk_dir" "${BENCH_ROUNDS:-7}" >"$work/scaling-disk.json"

# Start-up: exec to the report of a run with no product and no archive
# (the first complete screen, and the end of the run), against /bin/true.
echo "start-up and installation runs..." >&2
mkdir "$work/empty"
hyperfine -N -i --warmup 10 --runs 100 --export-json "$work/start.json" \
  "env -C $work/empty TNSETUP_KEYS=Esc $build/tnsetup" "env -C $work/empty /bin/true" >/dev/null 2>&1

# A whole sample installation headless: two diskettes with the swap.
machine=$work/machine
mkdir "$machine"
cp -r "$build/sample/disk1" "$build/sample/disk2" "$machine/"
install_cmd="cd $machine/disk1 && env TNSETUP_KEYS='F2 Ctrl-F4 Space' TNSETUP_DRIVE_A=$machine/disk1:$machine/disk2 TNSETUP_DRIVE_C=$machine/hd $build/tnsetup"
hyperfine -i --warmup 3 --runs 30 --prepare "rm -rf $machine/hd && mkdir $machine/hd" \
  --export-json "$work/install.json" "$install_cmd" >/dev/null 2>&1
rm -rf "$machine/hd" && mkdir "$machine/hd"
/usr/bin/time -f '%M' -o "$work/rss.txt" bash -c "$install_cmd" >/dev/null 2>&1 || true
installed=$(du -sb "$machine/hd" | cut -f1)

python3 - "$work" "$installed" <<'PY'
import json, sys
work, installed = sys.argv[1], int(sys.argv[2])

def medians(path):
    runs = json.load(open(path))["benchmarks"]
    aggregated = any(b.get("run_type") == "aggregate" for b in runs)
    out = {}
    for b in runs:
        if not aggregated or b.get("aggregate_name") == "median":
            out[b["run_name"].removesuffix("/real_time")] = b
    return out

def best(path):
    out = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"]
        if name not in out or b["bytes_per_second"] > out[name]["bytes_per_second"]:
            out[name] = b
    return out

lzw = best(f"{work}/lzw.json")
files = medians(f"{work}/files.json")
files_disk = medians(f"{work}/files-disk.json")
mbps = lambda b: b["bytes_per_second"] / 1e6

print("DecodeBlock against libtiff 4.5 LZW (decoded MB/s; ratio > 1: ours faster)")
print(f"{'kind':8} {'size':>8} {'ours':>9} {'strip':>9} {'rows':>9} {'/strip':>7} {'/rows':>7}  {'packed':>6}")
# The goals, against libtiff's row mode (its decoder resumed every 25,000
# bytes, as DecodeBlock is): from 250 KB on, by kind; a single 25 KB
# stream at least 1.2x on every kind; zero runs at 25 KB at least 1x.
goals = {"random": 1.4, "text": 3.0, "binary": 2.5, "photo": 1.5}
kinds = ["random", "text", "binary", "photo", "zeros"]
sizes = ["25KB", "25KBx40", "250KB", "1MB", "4MB", "16MB"]
order = lambda n: (kinds.index(n.split("/")[1]), sizes.index(n.split("/")[2]))
for name in sorted((n for n in lzw if n.endswith("/ours")), key=order):
    _, kind, size, _ = name.split("/")
    base = f"lzw/{kind}/{size}/"
    ours, strip, rows = mbps(lzw[name]), mbps(lzw[base + "tiff_strip"]), mbps(lzw[base + "tiff_rows"])
    goal = None
    if size == "25KB":
        goal = 1.0 if kind == "zeros" else 1.2
    elif size not in ("25KBx40",) and kind != "zeros":
        goal = goals[kind]
    verdict = f"goal >= {goal}x rows: {'met' if ours / rows >= goal else 'NOT met'}" if goal else ""
    print(f"{kind:8} {size:>8} {ours:9.0f} {strip:9.0f} {rows:9.0f} {ours/strip:7.2f} {ours/rows:7.2f}  "
          f"{lzw[name].get('ratio', 0):5.2f}x  {verdict}")

print()
print("File work against the system (wall time ratio; < 1: ours faster), tmpfs and disk")
rows = [("expand/install/ours", "expand/install/copy", "ExpandArchive / read+write copy of its output", 1.3, 1.3)]
for mb in (1, 16, 64, 256):
    rows.append((f"find/{mb}MB/ours", f"find/{mb}MB/memmem", f"FindSignature {mb} MB / memmem", 1.5, 1.5))
for mb in (1, 16, 64):
    rows.append((f"copy/{mb}MB/ours", f"copy/{mb}MB/cp", f"CopyFile {mb} MB / cp", 1.1, 1.2))
print(f"  {'':48} {'tmpfs':>6} {'disk':>6}")
for a, b, label, goal, disk_goal in rows:
    r = files[a]["real_time"] / files[b]["real_time"]
    d = files_disk[a]["real_time"] / files_disk[b]["real_time"]
    print(f"  {label:48} {r:6.2f} {d:6.2f}   goal <= {goal} (disk {disk_goal}): "
          f"{'met' if r <= goal else 'NOT met'}, {'met' if d <= disk_goal else 'NOT met'}")

print()
print("Whole runs whose cost must grow with the work (medians of interleaved rounds)")
scaling = json.load(open(f"{work}/scaling.json"))
scaling_disk = json.load(open(f"{work}/scaling-disk.json"))
print(f"  {'':48} {'tmpfs':>6} {'disk':>6}")
for label, goal in (("install 10k / cp -r 10k", 3), ("install 10k / install 1k", 12),
                    ("10k into an image / into a folder", 2), ("10k into an image / 1k into an image", 12),
                    ("(start 100k - start empty) / ls -f 100k", 1.5), ("install 160 MB / cp -r 160 MB", 3.5),
                    ("install 160 MB of zeros / cp -r", 3.5), ("install 160 MB / cp -r, 2 processors", 3.5)):
    r, d = scaling["ratios"][label], scaling_disk["ratios"][label]
    print(f"  {label:48} {r:6.2f} {d:6.2f}   goal <= {goal}: {'met' if r <= goal else 'NOT met'}, "
          f"{'met' if d <= goal else 'NOT met'}")
for name in scaling["median"]:
    print(f"    {name:46} {scaling['median'][name]*1e3:7.1f} {scaling_disk['median'][name]*1e3:7.1f} ms")

start = json.load(open(f"{work}/start.json"))["results"]
install = json.load(open(f"{work}/install.json"))["results"][0]
rss_kb = int(open(f"{work}/rss.txt").read().split()[-1])
tn, true = start[0], start[1]
print()
print("Start-up and a whole installation (absolute, with /bin/true for scale)")
print(f"  exec to report, no product (first screen): {tn['median']*1e3:6.2f} ms  "
      f"(/bin/true {true['median']*1e3:.2f} ms)   goal < 20 ms: {'met' if tn['median'] < 0.020 else 'NOT met'}")
print(f"  sample installation, two diskettes:        {install['median']*1e3:6.2f} ms  ({installed/1e6:.1f} MB installed)")
print(f"  peak RSS of the installation:              {rss_kb/1024:6.2f} MB   goal < 8 MB: {'met' if rss_kb < 8*1024 else 'NOT met'}")
PY

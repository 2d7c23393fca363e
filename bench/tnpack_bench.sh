#!/usr/bin/env bash
# tnpack extract against the tools that do the same job, as whole processes
# side by side, on tmpfs (/dev/shm) and on the disk:
#   - 3,000 small members (1 KiB of text each) against tar -x of the same
#     files;
#   - one member of 16,000,000 bytes (text, binary-like, random) against
#     tiffcp -c none of the same bytes as one TIFF LZW strip (libtiff decodes
#     it and writes the image uncompressed), and against uncompress of the
#     same bytes as a .Z file (ncompress, an LZW decoder too: compress -b 12,
#     the dictionary of 4,096 entries that tnpack's members have).
# tnpack extract runs as it stands (no flush, as tar and tiffcp) and with
# --sync (every file on the disk before it gets its name: one flush of each
# file system at the end, and one of each folder).
# Before every timed run the output folder is removed and the system's
# dirty pages are written (sync, not timed), so that no run pays for
# another's writes. The commands of one case are interleaved in a new
# random order in each round; the figures are medians.
#
#   bench/tnpack_bench.sh           builds build-perf (Release), runs, prints the table
#   BUILD_DIR    build folder (default build-perf)
#   ROUNDS       rounds (default 15)
#   DISK_DIR     a folder on the disk (default /var/tmp)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-perf}

"$root/scripts/deps.sh" --bench
"$root/scripts/configure.sh" "$root" "$build" -DCMAKE_BUILD_TYPE=Release -DTNSETUP_BENCH=ON >/dev/null
ninja -C "$build" tnpack bench_tnpack_data >/dev/null
tnpack=$build/tools/tnpack

places=()
[[ -d /dev/shm && -w /dev/shm ]] && places+=("tmpfs:/dev/shm")
places+=("disk:${DISK_DIR:-/var/tmp}")
works=()
trap 'rm -rf "${works[@]}"' EXIT

for place in "${places[@]}"; do
  label=${place%%:*} dir=${place#*:}
  work=$(mktemp -d -p "$dir" tnpack-bench.XXXXXX)
  works+=("$work")
  echo "making the data in $dir ($label)..." >&2
  mkdir "$work/small" "$work/big"
  python3 - "$work/small" <<'PY'
import os, random, sys
rng = random.Random(1)
words = ["".join(rng.choice("etaoinshrdlucmfwypvbgkjqxz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
text, length = [], 0
while length < 1 << 22:
    text.append(" ".join(rng.choice(words) for _ in range(rng.randint(4, 14))) + "\r\n")
    length += len(text[-1])
text = "".join(text).encode()
for i in range(3000):
    with open(os.path.join(sys.argv[1], f"S{i:04}.TXT"), "wb") as f:
        f.write(text[i * 1021:][:1024])
PY
  (cd "$work/small" && ls | xargs "$tnpack" create "$work/small.PRG")
  tar -cf "$work/small.tar" -C "$work/small" .
  "$build/bench/bench_tnpack_data" "$work/big"
  for kind in TEXT BINARY RANDOM; do
    "$tnpack" create "$work/$kind.PRG" "$work/big/$kind.RAW"
    compress -b 12 -c "$work/big/$kind.RAW" >"$work/big/$kind.Z"
  done
done

python3 - "$tnpack" "${ROUNDS:-15}" "${works[@]}" "${places[@]}" <<'PY'
import os, random, shutil, statistics, subprocess, sys, time
tnpack, rounds = sys.argv[1], int(sys.argv[2])
rest = sys.argv[3:]
works, places = rest[:len(rest) // 2], rest[len(rest) // 2:]

def timed(command, out):
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    os.sync()
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start

def case(commands, out):
    times = {name: [] for name in commands}
    for _ in range(rounds):
        order = list(commands)
        random.shuffle(order)
        for name in order:
            times[name].append(timed(commands[name], out))
    return {name: statistics.median(t) for name, t in times.items()}

rows = []
for work, place in zip(works, places):
    label = place.split(":")[0]
    out = f"{work}/out"
    small = case({
        "tnpack": [tnpack, "extract", f"{work}/small.PRG", out],
        "tnpack --sync": [tnpack, "extract", "--sync", f"{work}/small.PRG", out],
        "tar": ["tar", "-xf", f"{work}/small.tar", "-C", out],
    }, out)
    rows.append((label, "3,000 members of 1 KiB", "tar -x", small, "tar", 2.0))
    for kind, goal in (("TEXT", 0.35), ("BINARY", 0.4), ("RANDOM", 0.55)):
        tif, raw = f"{work}/out.tif", f"{work}/out.raw"
        big = case({
            "tnpack": [tnpack, "extract", f"{work}/{kind}.PRG", out],
            "tnpack --sync": [tnpack, "extract", "--sync", f"{work}/{kind}.PRG", out],
            "tiffcp": ["sh", "-c", f'rm -f "{tif}" && exec tiffcp -c none "{work}/big/{kind}.TIF" "{tif}"'],
            "uncompress": ["sh", "-c", f'exec uncompress -c "{work}/big/{kind}.Z" >"{raw}"'],
        }, out)
        rows.append((label, f"16 MB {kind.lower()}", "tiffcp -c none", big, "tiffcp", goal))
        rows.append((label, f"16 MB {kind.lower()}", "uncompress", big, "uncompress", 0.3))

print(f"{'where':6} {'case':24} {'tnpack':>9} {'--sync':>9} {'other':>9}  {'ratio':>6} {'--sync':>6}  goal")
for label, name, other_name, t, other, goal in rows:
    ratio, synced = t["tnpack"] / t[other], t["tnpack --sync"] / t[other]
    print(f"{label:6} {name:24} {t['tnpack'] * 1e3:7.1f}ms {t['tnpack --sync'] * 1e3:7.1f}ms "
          f"{t[other] * 1e3:7.1f}ms  {ratio:6.2f} {synced:6.2f}  <= {goal} x {other_name}: {'met' if ratio <= goal else 'not met'}")
PY

#!/usr/bin/env bash
# What writing into a disk image costs, against mtools doing the same job:
#   - 1,000 small files (4 KiB each, one archive) installed into fully
#     written FAT32 images of 1 GiB and 8 GiB, against mcopy -s of the
#     very tree the installation leaves into the same image;
#   - a configure run (F2 on a TN.EXE inside the image, a few KB changed)
#     on fully written images of 32 MiB and 2 GiB, and Esc there (nothing
#     changed, the image untouched).
# On the work folder's file system (ext4 here: the run's writes go through
# the journal) and, as root with xfsprogs, on XFS with reflinks in a loop
# file (the writes go into a clone, which takes the image's place). Before
# each timed run the image is put back as it was (the first 96 MiB, where
# a freshly formatted volume takes every write; checked once by cmp) and
# the dirty pages written (sync, not timed); the commands of a case run in
# a new random order each round; the figures are medians, in ms.
#
#   bench/image_bench.sh [TNSETUP]   (default build-perf/tnsetup, built Release)
#   ROUNDS=N    rounds (default 7)
#   WORK=DIR    the work folder (default a new one under /var/tmp, on disk)
#   SIZES=...   the small-file image sizes in GiB (default "1 8")
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1
"$root/scripts/deps.sh" --bench
if [[ -z ${1:-} ]]; then
  cmake -S "$root" -B "$root/build-perf" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTNSETUP_BENCH=ON >/dev/null
  ninja -C "$root/build-perf" tnsetup tnpack >/dev/null
fi
program=$(realpath "${1:-$root/build-perf/tnsetup}")
tnpack=$(dirname "$program")/tools/tnpack
[[ -x $tnpack ]] || tnpack=$root/build-perf/tools/tnpack
rounds=${ROUNDS:-7}
sizes=${SIZES:-1 8}
source "$root/tests/e2e/lib.sh" "$program" "$root/build" >/dev/null

work=${WORK:-$(mktemp -d /var/tmp/tnsetup-image-bench.XXXXXX)}
mounted=""
cleanup() {
  [[ -n $mounted ]] && umount "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The distribution of 1,000 small files, and the tree it installs.
mkdir -p "$work/small" "$work/configure"
python3 - "$work/files" <<'PY'
import os, random, sys
os.makedirs(sys.argv[1])
rng = random.Random(1)
for i in range(1000):
    with open(os.path.join(sys.argv[1], f"F{i:04}.OTL"), "wb") as f:
        f.write(bytes(rng.getrandbits(8) for _ in range(4096)))
PY
(cd "$work/files" && ls | xargs "$tnpack" create "$work/small/TNA.PRG")
cp "$root/build/sample/configure/TN.EXE" "$work/configure/" 2>/dev/null ||
  e2e_make_product "$work/configure/TN.EXE"
cp "$root/build/sample/disk1/ZERODUD.EXE" "$work/small/"

# full_image FILE MIB : a FAT image whose every byte has been written
# (FAT32 from 512 MiB, else FAT16).
full_image() {
  dd if=/dev/zero of="$1" bs=16M count=$(($2 / 16)) status=none
  mkfs.fat -F $(($2 >= 512 ? 32 : 16)) "$1" >/dev/null
}
restore() { dd if="$1" of="$2" bs=16M count=6 conv=notrunc status=none; }

install_run() {
  printf 'env -C %q TNSETUP_KEYS=F2 TNSETUP_DRIVE_A=%q TNSETUP_DRIVE_C=%q %q' "$work/small" "$work/small" "$1" "$program"
}
configure_run() {
  printf "env TNSETUP_KEYS='%s' TNSETUP_DRIVE_C=%q TNSETUP_CURRENT='C:\\\\TN' %q" "$2" "$1" "$program"
}

# time_case NAME BASE IMAGE COMMAND... : each command timed ROUNDS times,
# the image put back before each; medians into $work/results.
time_case() {
  local name=$1 base=$2 image=$3 round i order start
  shift 3
  local -a commands=("$@") times=()
  for ((round = 0; round < rounds; round++)); do
    order=$(shuf -i 0-$((${#commands[@]} - 1)))
    for i in $order; do
      restore "$base" "$image"
      sync
      start=$(date +%s%N)
      bash -c "${commands[$i]}" >/dev/null 2>&1 </dev/null || { echo "failed: ${commands[$i]}" >&2; exit 1; }
      times[$i]+="$((($(date +%s%N) - start) / 1000)) "
    done
  done
  for i in "${!commands[@]}"; do echo "$name[$i] ${times[$i]}" >>"$work/results"; done
}

folders=("$work")
if [[ $(id -u) == 0 ]] && command -v mkfs.xfs >/dev/null; then
  truncate -s 6G "$work/xfs.loop"
  mkfs.xfs -q -m reflink=1 "$work/xfs.loop"
  mkdir -p "$work/xfs"
  if mount -o loop "$work/xfs.loop" "$work/xfs" 2>/dev/null; then
    mounted=$work/xfs
    folders+=("$work/xfs")
  else
    echo "cannot mount a loop file here: cloning is not measured" >&2
  fi
else
  echo "not root, or no mkfs.xfs (xfsprogs): cloning is not measured" >&2
fi

: >"$work/results"
for folder in "${folders[@]}"; do
  kind=$(stat -f -c %T "$folder" | tr / -)
  image=$folder/c.img
  for gib in $sizes; do
    [[ $kind == xfs && $gib -gt 2 ]] && continue  # the loop file holds 6 GiB
    echo "small files, $gib GiB, $kind..." >&2
    full_image "$folder/base.img" $((gib * 1024))
    cp --reflink=auto "$folder/base.img" "$image"
    # The tree the installation leaves, for mcopy to copy.
    bash -c "$(install_run "$image")" >/dev/null 2>&1 </dev/null
    rm -rf "$work/tree" && mkdir "$work/tree"
    mcopy -s -n -m -i "$image" '::*' "$work/tree/"
    restore "$folder/base.img" "$image"
    cmp -s "$folder/base.img" "$image" || { echo "the image is not put back by its first 96 MiB" >&2; exit 1; }
    time_case "$kind/small/$gib" "$folder/base.img" "$image" "$(install_run "$image")" \
      "mcopy -s -i $image $work/tree/TN $work/tree/TS ::"
    rm -f "$folder/base.img" "$image"
  done
  for mib in 32 2048; do
    echo "configure, $mib MiB, $kind..." >&2
    full_image "$folder/base.img" "$mib"
    mmd -i "$folder/base.img" ::TN
    mcopy -i "$folder/base.img" "$work/configure/TN.EXE" ::TN/
    cp --reflink=auto "$folder/base.img" "$image"
    time_case "$kind/configure/$mib" "$folder/base.img" "$image" \
      "$(configure_run "$image" 'Enter Backspace Backspace Backspace "FONTS" Enter F2')" \
      "$(configure_run "$image" 'Esc')"
    rm -f "$folder/base.img" "$image"
  done
done

python3 - "$work/results" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, *times = line.split()
    rows[name] = statistics.median(int(t) for t in times) / 1000
def get(name):
    return rows.get(name)
for fs, label in (("ext2-ext3", "ext4 (journal)"), ("xfs", "XFS (clone)")):
    for gib in (1, 8):
        ours, mcopy = get(f"{fs}/small/{gib}[0]"), get(f"{fs}/small/{gib}[1]")
        if ours is not None:
            print(f"1,000 small files into {gib} GiB, {label}: tnsetup {ours:.1f} ms, mcopy -s {mcopy:.1f} ms, "
                  f"{ours / mcopy:.2f}x")
    small, large = get(f"{fs}/configure/32[0]"), get(f"{fs}/configure/2048[0]")
    if small is not None:
        print(f"configure, {label}: 32 MiB {small:.1f} ms, 2 GiB {large:.1f} ms, {large / small:.2f}x; "
              f"Esc (no change) {get(f'{fs}/configure/32[1]'):.1f} and {get(f'{fs}/configure/2048[1]'):.1f} ms")
PY

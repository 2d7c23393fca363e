#!/usr/bin/env bash
# What writing into a disk image costs: the same run onto a host folder and
# onto FAT images of 32 MiB and 1 GiB whose every byte is written (as an
# emulator's preallocated disk; a sparse one copies faster), on the file
# system of the work folder, where the working copy is copied, and on an
# XFS file system with reflinks in a loop file, where it is cloned
# (FICLONE). Three runs each: one in a folder with nothing to set up (the
# start-up probe makes and deletes its file, and the image stays as it
# was), the sample set's single archive (about 120 KB, whose writes stay in
# memory until the end) and an archive of one 16 MiB member (whose writes go
# to the working copy). hyperfine times them, the image put back before
# each run.
#
#   bench/image_bench.sh [TNSETUP]     (default build/tnsetup)
#   RUNS=N      runs of each (default 5)
#   WORK=DIR    the work folder (default a new one under /var/tmp, on disk)
#
# The XFS part needs root (mount) and mkfs.xfs (xfsprogs); without them it
# says so and times the copies alone.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=$(realpath "${1:-$root/build/tnsetup}")
runs=${RUNS:-5}
export PATH=$PATH:/usr/sbin:/sbin
command -v hyperfine >/dev/null || { echo "hyperfine is missing: scripts/deps.sh --bench" >&2; exit 1; }
sample=$root/build/sample/single
[[ -f $sample/TNA.PRG ]] || { echo "no sample set: ninja -C build sample_set" >&2; exit 1; }
source "$root/tests/e2e/lib.sh" "$program" "$root/build" >/dev/null

work=${WORK:-$(mktemp -d /var/tmp/tnsetup-image-bench.XXXXXX)}
mounted=""
cleanup() {
  [[ -n $mounted ]] && umount "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The distributions: the sample's, and one of a 16 MiB member.
mkdir -p "$work/none" "$work/small" "$work/large"
cp "$sample/TNA.PRG" "$sample/ZERODUD.EXE" "$work/small/"
cp "$sample/ZERODUD.EXE" "$work/large/"
e2e_make_zero_archive "$work/large/TNA.PRG" "BIG.OTL" $((16 * 1024 * 1024))

# full_image FILE MIB : a FAT image whose every byte has been written.
full_image() {
  head -c "$(($2 * 1024 * 1024))" /dev/urandom >"$1"
  if (($2 >= 512)); then mkfs.fat -F 32 "$1" >/dev/null; else mkfs.fat -F 16 "$1" >/dev/null; fi
}

folders=("$work")
if [[ $(id -u) == 0 ]] && command -v mkfs.xfs >/dev/null; then
  truncate -s 4G "$work/xfs.loop"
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

run() {  # run DIST DRIVE_C : the command hyperfine times
  printf 'env -C %q TNSETUP_KEYS=F2 TNSETUP_DRIVE_A=%q TNSETUP_DRIVE_C=%q %q' "$work/$1" "$work/$1" "$2" "$program"
}

for dist in none small large; do
  mkdir -p "$work/folder"
  hyperfine -N --runs "$runs" --prepare "rm -rf $work/folder/TN $work/folder/TS" \
    --export-json "$work/folder-$dist.json" "$(run "$dist" "$work/folder")" >/dev/null
done
for folder in "${folders[@]}"; do
  kind=$(stat -f -c %T "$folder" | tr / -)
  for mib in 32 1024; do
    full_image "$folder/base.img" "$mib"
    for dist in none small large; do
      hyperfine -N --runs "$runs" --prepare "cp --reflink=auto $folder/base.img $folder/c.img" \
        --export-json "$work/$kind-$mib-$dist.json" "$(run "$dist" "$folder/c.img")" >/dev/null
    done
    rm -f "$folder/base.img" "$folder/c.img"
  done
done

python3 - "$work" <<'PY'
import json, pathlib, sys
work = pathlib.Path(sys.argv[1])
def median(name):
    path = work / f"{name}.json"
    if not path.exists():
        return None
    return json.loads(path.read_text())["results"][0]["median"]
print(f"{'drive C':34} {'nothing to set up':>18} {'sample set':>12} {'16 MiB member':>14}")
def row(label, prefix):
    times = [median(f"{prefix}-{dist}") for dist in ("none", "small", "large")]
    if None in times:
        return
    print(f"{label:34} {times[0]*1000:15.1f} ms {times[1]*1000:9.1f} ms {times[2]*1000:11.1f} ms")
row("host folder", "folder")
for kind, how in (("ext2-ext3", "copied"), ("xfs", "cloned")):
    for mib in (32, 1024):
        row(f"{mib} MiB image on {'XFS' if kind == 'xfs' else 'ext4'}, {how}", f"{kind}-{mib}")
PY

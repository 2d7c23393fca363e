#!/usr/bin/env bash
# Writes the seeds of the fat_volume fuzz target that are diskette images
# to read (fuzz/corpus/fat_volume/image-*): small images made by mkfs.fat
# and filled by mtools (files in the root and in two folder levels, a long
# name, a deleted file, a fragmented file, a volume label), cut after their
# last sector that is not all zeros to keep them small. The first byte of a
# seed is the target's choice (see fat_volume_fuzz.cpp): 0x40, an image to
# read, with its padding in the low bits: 0 takes the image as it is, 1 to
# 4 pad it with zeros to 160, 180, 320 or 360 KB, so that the old diskettes
# need no large seeds.
#
# Run again only when the seeds are to change: fuzz/make_diskette_seeds.sh
set -euo pipefail
cd "$(dirname "$0")/.."
mkfs=$(command -v mkfs.fat || echo /usr/sbin/mkfs.fat)
export MTOOLS_SKIP_CHECK=1
out=fuzz/corpus/fat_volume
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

noise() { head -c "$1" /dev/urandom; }

# fill IMAGE CLUSTER_BYTES: the standard contents.
fill() {
  local image=$1 cluster=$2
  noise "$cluster" >"$work/gap"
  for name in F1 F2 F3; do mcopy -i "$image" "$work/gap" "::$name"; done
  mdel -i "$image" ::F1
  noise $((cluster * 3 + 5)) >"$work/big"
  mcopy -i "$image" "$work/big" ::BIG
  printf 'Read me first.\r\n' >"$work/readme.txt"
  mcopy -i "$image" "$work/readme.txt" ::
  cp "$work/readme.txt" "$work/a long file name.txt"
  mcopy -i "$image" "$work/a long file name.txt" ::
  : >"$work/EMPTY"
  mcopy -i "$image" "$work/EMPTY" ::
  mmd -i "$image" ::sub ::sub/Deep
  mcopy -i "$image" "$work/readme.txt" ::sub/note.txt
  mcopy -i "$image" "$work/gap" ::sub/Deep/INNER.BIN
}

# seed NAME PADDING IMAGE: the choice byte and IMAGE up to its last sector
# that is not all zeros.
seed() {
  local sectors
  sectors=$(od -An -v -tx1 -w512 "$3" | grep -n -v '^\( 00\)*$' | tail -n1 | cut -d: -f1)
  { printf "\\x4$2"; head -c $((sectors * 512)) "$3"; } >"$out/image-$1"
}

"$mkfs" -C "$work/small.img" 48 -s 1 -r 16 -n SMALL >/dev/null
fill "$work/small.img" 512
seed small-fat12 0 "$work/small.img"

"$mkfs" -C "$work/fat16.img" 2200 -F 16 -s 1 -r 16 -f 1 >/dev/null
fill "$work/fat16.img" 512
seed cut-fat16 0 "$work/fat16.img"

"$mkfs" -C "$work/1440.img" 1440 >/dev/null
fill "$work/1440.img" 512
seed cut-1440k 0 "$work/1440.img"

# The old formats: no parameters in the boot sector.
"$mkfs" -C "$work/160.img" 160 -M 0xFE -s 1 -r 64 -g 1/8 >/dev/null
fill "$work/160.img" 512
dd if=/dev/zero of="$work/160.img" bs=1 seek=11 count=51 conv=notrunc status=none
seed old-160k 1 "$work/160.img"

"$mkfs" -C "$work/360.img" 360 >/dev/null
fill "$work/360.img" 1024
dd if=/dev/zero of="$work/360.img" bs=1 seek=11 count=51 conv=notrunc status=none
seed old-360k 4 "$work/360.img"
ls -l "$out"/image-*

# SIGKILL at any instant of a run that writes a disk image — while it
# writes, while its journal is sealed, while its writes are put in place —
# followed by one start of tnsetup on the image (a report): the image then
# holds exactly the tree it held before or exactly the installation's,
# fsck.fat -n finds nothing to mend, and nothing is left beside it. Over
# image kinds (a sparse FAT16 image, whose writes go into a copy; fully
# written FAT32 and MBR-partitioned images, whose writes go through the
# journal; a fully written FAT16 image on XFS with reflinks in a loop
# file, whose writes go into a clone, where the machine lets the test
# mount one) and small (the sample set) and large (one 64 MiB member)
# installations, the instants spread over each run and past its end, half
# of them in its last fifth, where the commit is. A whole run takes the
# image's place (a new inode) exactly on the copy and the clone.
#
# CI kills a sample of instants; TNSETUP_FULL_SWEEPS=1 kills 50 per kind
# and size.
if [[ -z ${E2E_PRIVATE_MOUNTS:-} ]] && command -v unshare >/dev/null 2>&1 &&
  unshare -m --propagation private true 2>/dev/null; then
  E2E_PRIVATE_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

SAMPLE=${E2E_BUILD_DIR:+$E2E_BUILD_DIR/sample}
[[ -f $SAMPLE/disk1/TN1.PRG ]] || e2e_fail "no sample set under $SAMPLE"
export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1
for tool in mkfs.fat fsck.fat mcopy mdir sfdisk; do
  command -v "$tool" >/dev/null || e2e_fail "$tool is missing; scripts/deps.sh installs dosfstools, mtools and fdisk"
done
INSTANTS=${TNSETUP_FULL_SWEEPS:+50}

# fsck.fat -n on the volume at FILE@@OFFSET.
sound() {
  local volume=$m/volume
  if [[ $2 == 0 ]]; then volume=$1; else dd if="$1" of="$volume" bs=512 skip=$(($2 / 512)) status=none; fi
  fsck.fat -n "$volume" >"$m/fsck" 2>&1 || { cat "$m/fsck" >&2; return 1; }
}

# make_image KIND FILE : prints the byte offset of its FAT volume.
make_image() {
  case $1 in
    sparse16) mkfs.fat -C -F 16 "$2" 131072 >/dev/null && echo 0 ;;
    full32)
      head -c $((160 * 1024 * 1024)) /dev/zero | tr '\0' '\345' >"$2"
      mkfs.fat -F 32 "$2" >/dev/null && echo 0
      ;;
    full16)
      head -c $((128 * 1024 * 1024)) /dev/zero | tr '\0' '\345' >"$2"
      mkfs.fat -F 16 "$2" >/dev/null && echo 0
      ;;
    mbr16)
      head -c $((160 * 1024 * 1024)) /dev/zero | tr '\0' '\345' >"$2"
      printf 'start=2048, type=06\n' | sfdisk -q "$2"
      mkfs.fat -F 16 --offset 2048 "$2" $((160 * 1024 - 1024)) >/dev/null && echo $((2048 * 512))
      ;;
  esac
}

# The run that is killed: the installation of DIST (its folder a) onto $c.
run_command() {
  if [[ $1 == small ]]; then
    echo "cd $m/disk1 && exec env TNSETUP_KEYS='F2 Ctrl-F4 Space' TNSETUP_DRIVE_A=$m/disk1:$m/disk2 TNSETUP_DRIVE_C=$c $E2E_PROGRAM"
  else
    echo "cd $m/large && exec env TNSETUP_KEYS=F2 TNSETUP_DRIVE_A=$m/large TNSETUP_DRIVE_C=$c $E2E_PROGRAM"
  fi
}

# kill_at_instants KIND SIZE COUNT [FOLDER]: the image in FOLDER (a new
# one by default), of KIND.
kill_at_instants() {
  local kind=$1 size=$2 count=${INSTANTS:-$3} offset old new start took delay tree i pid inode
  local olds=0 news=0
  m=$(e2e_mkdir)
  cp -r "$SAMPLE/disk1" "$SAMPLE/disk2" "$m/"
  mkdir "$m/large" "$m/empty"
  cp "$SAMPLE/disk1/ZERODUD.EXE" "$m/large/"
  e2e_make_zero_archive "$m/large/TNA.PRG" "BIG.OTL" $((64 * 1024 * 1024))
  hd=${4:-$m/hd}
  mkdir -p "$hd"
  c=$hd/c.img
  offset=$(make_image "${kind#xfs-}" "$m/base.img")
  mcopy -i "$m/base.img@@$offset" "$SAMPLE/files/README.TXT" ::OLD.TXT
  old=$(e2e_image_tree "$m/base.img" "$offset")
  # The whole run once, timed.
  cp --sparse=always "$m/base.img" "$c"
  inode=$(stat -c %i "$c")
  start=$(date +%s%N)
  bash -c "$(run_command "$size")" >/dev/null 2>&1 </dev/null || e2e_fail "the whole run on $kind failed"
  took=$((($(date +%s%N) - start) / 1000))
  new=$(e2e_image_tree "$c" "$offset")
  [[ $new != "$old" ]] || e2e_fail "the whole run on $kind wrote nothing"
  case $kind in
    sparse16 | xfs-full16) [[ $(stat -c %i "$c") != "$inode" ]] || e2e_fail "$kind: no new file took the image's place" ;;
    *) e2e_assert_eq "$kind: the image's inode after the run" "$inode" "$(stat -c %i "$c")" ;;
  esac
  for ((i = 0; i < count; i++)); do
    cp --sparse=always "$m/base.img" "$c"
    # Microseconds: up to 1.1 times the run; the odd ones in its last fifth.
    if ((i % 2 == 0)); then delay=$((RANDOM * 32768 + RANDOM)); delay=$((delay % (took * 11 / 10 + 1)));
    else delay=$((took * 8 / 10 + (RANDOM * 32768 + RANDOM) % (took * 3 / 10 + 1))); fi
    bash -c "$(run_command "$size")" >/dev/null 2>&1 </dev/null &
    pid=$!
    sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    (cd "$m/empty" && exec env TNSETUP_DRIVE_C="$c" "$E2E_PROGRAM" -k Esc >/dev/null 2>"$m/stderr" </dev/null) ||
      { cat "$m/stderr" >&2; e2e_fail "$kind, $size, killed after ${delay} us: the start after it failed"; }
    sound "$c" "$offset" || e2e_fail "$kind, $size, killed after ${delay} us: fsck.fat finds damage"
    tree=$(e2e_image_tree "$c" "$offset")
    if [[ $tree == "$new" ]]; then
      news=$((news + 1))
    elif [[ $tree == "$old" ]]; then
      olds=$((olds + 1))
    else
      e2e_fail "$kind, $size, killed after ${delay} us: neither the old tree nor the new one"
    fi
    e2e_assert_eq "files beside the image ($kind, $size, ${delay} us)" "c.img " "$(e2e_listing "$hd")"
  done
  echo "$kind image, $size installation of $((took / 1000)) ms: $count kills, $olds old trees, $news new"
  rm -rf "$m" "$hd"
}

# An XFS file system with reflinks in a loop file, mounted here: its folder,
# or nothing where the machine does not let the test mount one.
xfs_folder() {
  [[ $(id -u) == 0 ]] && command -v mkfs.xfs >/dev/null || return 1
  truncate -s 1G "$E2E_DIR/xfs.loop"
  mkfs.xfs -q -m reflink=1 "$E2E_DIR/xfs.loop" 2>/dev/null || return 1
  mkdir -p "$E2E_DIR/xfs"
  mount -o loop "$E2E_DIR/xfs.loop" "$E2E_DIR/xfs" 2>/dev/null || return 1
  echo "$E2E_DIR/xfs/hd"
}

for kind in sparse16 full32 mbr16; do
  eval "kill_${kind}_small() { kill_at_instants $kind small 12; }"
  eval "kill_${kind}_large() { kill_at_instants $kind large 6; }"
  e2e_case "SIGKILL at instants of a small installation into a $kind image" "kill_${kind}_small"
  e2e_case "SIGKILL at instants of a large installation into a $kind image" "kill_${kind}_large"
done
if xfs=$(xfs_folder); then
  trap 'umount "$E2E_DIR/xfs" 2>/dev/null; e2e_cleanup' EXIT
  kill_xfs_small() { kill_at_instants xfs-full16 small 12 "$xfs"; }
  kill_xfs_large() { kill_at_instants xfs-full16 large 6 "$xfs"; }
  e2e_case "SIGKILL at instants of a small installation into a full16 image on XFS (a clone)" kill_xfs_small
  e2e_case "SIGKILL at instants of a large installation into a full16 image on XFS (a clone)" kill_xfs_large
else
  echo "skipped the images on XFS: no mkfs.xfs (xfsprogs, scripts/deps.sh --bench), not root, or no loop mount here"
fi

# The images emulators make, as drives: every format and layout made by
# the field's tools (qemu-img, sfdisk, fdisk -b 4096, mkfs.fat, mtools,
# libdsk's dsktrans) or by the test support's writer (differencing VHDs,
# Teledisk diskettes), the sample set installed into each and TN.EXE
# configured with F2, and read back by the field's tools: the same tree
# and TN.EXE bytes as on a folder, fsck.fat -n clean, qemu-img check clean,
# a file there before unchanged; a run that changes nothing leaves the
# image byte for byte; the logical drive of an extended partition is D;
# SIGKILL at many instants of an installation into a dynamic VHD and a
# qcow2 leaves, after one start, the old tree or the new one; no qemu-nbd
# outlives a run, however it ends.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
source "$(dirname "${BASH_SOURCE[0]}")/screens.sh"

SAMPLE=${E2E_BUILD_DIR:+$E2E_BUILD_DIR/sample}
TOOL=${E2E_BUILD_DIR:+$E2E_BUILD_DIR/tests/support/tnsetup_test_image}
[[ -n $SAMPLE && -f $SAMPLE/disk1/TN1.PRG && -f $SAMPLE/configure/TN.EXE ]] || e2e_fail "no sample set under $SAMPLE"
[[ -x $TOOL ]] || e2e_fail "no test image tool at $TOOL"
export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1
for tool in mkfs.fat fsck.fat sfdisk fdisk qemu-img qemu-nbd mcopy mdir dsktrans; do
  command -v "$tool" >/dev/null ||
    e2e_fail "$tool is missing; scripts/deps.sh installs dosfstools, mtools, fdisk, qemu-utils and libdsk-utils"
done

QEMU_CHECKED="qcow2 vdi vmdk vhdx"

# make_disk KIND FILE : a disk of that kind holding PRE.TXT; writes to
# FILE.where the byte offset of the volume the drive is (for mtools'
# IMAGE@@OFFSET) and the suffix its drive entry takes (#5 for a logical drive).
make_disk() {
  local kind=$1 file=$2 raw=$2.raw offset=$((2048 * 512)) suffix="" type=06
  truncate -s 48M "$raw"
  case $kind in
    hidden) type=16 ;;
    logical)
      printf 'label: dos\nstart=2048,size=16M,type=06\nstart=34816,type=05\nstart=36864,type=06\n' | sfdisk -q "$raw"
      mkfs.fat -C -F 12 "$raw.p1" $((16 * 1024)) >/dev/null
      dd if="$raw.p1" of="$raw" bs=512 seek=2048 conv=notrunc status=none
      offset=$((36864 * 512)) suffix="#5"
      ;;
    4k)
      printf 'n\np\n1\n256\n\nt\n6\nw\n' | fdisk -b 4096 "$raw" >/dev/null 2>&1
      offset=$((256 * 4096))
      ;;
  esac
  [[ $kind == logical || $kind == 4k ]] || printf 'start=2048, type=%s\n' "$type" | sfdisk -q "$raw"
  local bytes=$(((48 * 1024 * 1024 - offset) / 1024))
  mkfs.fat -C $([[ $kind == 4k ]] && echo "-S 4096 -s 1") -F 16 "$raw.part" "$bytes" >/dev/null
  dd if="$raw.part" of="$raw" bs=512 seek=$((offset / 512)) conv=notrunc status=none
  rm -f "$raw.part" "$raw.p1"
  mcopy -i "$raw@@$offset" "$SAMPLE/files/README.TXT" ::PRE.TXT
  case $kind in
    dynamic) qemu-img convert -f raw -O vpc "$raw" "$file" ;;
    differencing)
      qemu-img convert -f raw -O vpc -o force_size=on "$raw" "$(dirname "$file")/base.vhd"
      "$TOOL" differencing "$(dirname "$file")/base.vhd" "$file"
      ;;
    qcow2 | vdi | vmdk | vhdx) qemu-img convert -f raw -O "$kind" "$raw" "$file" ;;
    *) cp "$raw" "$file" ;;
  esac
  rm -f "$raw"
  echo "$offset $suffix" >"$file.where"
}

# raw_of KIND FILE OUT : the disk of FILE as the field's tools read it.
raw_of() {
  case $1 in
    differencing) "$TOOL" flatten "$2" "$3" ;;
    dynamic | qcow2 | vdi | vmdk | vhdx) qemu-img convert -O raw "$2" "$3" ;;
    *) cp "$2" "$3" ;;
  esac
}

# The volume at FILE@@OFFSET copied out by mtools into the empty folder OUT.
copy_out() {
  mkdir -p "$3"
  [[ -z $(mdir -i "$1@@$2" -b :: 2>/dev/null) ]] || mcopy -s -n -m -i "$1@@$2" '::*' "$3/"
}

# fsck.fat -n on the volume at RAW@@OFFSET finds nothing to mend.
assert_sound() {
  local volume
  volume=$(e2e_mkdir)/volume
  dd if="$1" of="$volume" bs=512 skip=$(($2 / 512)) status=none
  fsck.fat -n "$volume" >"$volume.fsck" 2>&1 || { cat "$volume.fsck" >&2; e2e_fail "fsck.fat finds $1 damaged"; }
  rm -f "$volume" "$volume.fsck"
}

# qemu-img check finds the image clean, where it checks the format.
assert_checked() {
  [[ " $QEMU_CHECKED " == *" $1 "* ]] || return 0
  qemu-img check -q "$2" || e2e_fail "qemu-img check finds $2 ($1) damaged"
}

# No qemu-nbd serves anything in the folder any more. A server whose
# tnsetup was killed gets its SIGTERM from the kernel and flushes the image
# before it goes, which on a loaded machine can take a few seconds.
assert_no_server() {
  local i
  for ((i = 0; i < 1000; i++)); do
    pgrep -f "qemu-nbd .*$1/" >/dev/null || return 0
    sleep 0.01
  done
  e2e_fail "a qemu-nbd still serves an image in $1 after 10 s: $(ps -o pid,ppid,etime,stat,args -p "$(pgrep -d, -f "qemu-nbd .*$1/")")"
}

# A machine from the sample set: the two diskette folders, and C either the
# folder c (with PRE.TXT) or a disk c.img of KIND.
machine() {
  local m
  m=$(e2e_mkdir)
  cp -r "$SAMPLE/disk1" "$SAMPLE/disk2" "$m/"
  if [[ $1 == folder ]]; then
    mkdir "$m/c"
    cp "$SAMPLE/files/README.TXT" "$m/c/PRE.TXT"
  else
    make_disk "$1" "$m/c.img"
  fi
  echo "$m"
}

install_into_every_kind() {
  local folder kind m offset suffix
  folder=$(machine folder)
  e2e_assert_eq "exit code on a folder" 0 "$(e2e_run_headless "$folder" "$folder/disk1" 'F2 Ctrl-F4 Space' \
    TNSETUP_DRIVE_A="$folder/disk1:$folder/disk2" TNSETUP_DRIVE_C="$folder/c")"
  for kind in dynamic differencing qcow2 vdi vmdk vhdx hidden logical 4k; do
    m=$(machine "$kind")
    read -r offset suffix <"$m/c.img.where"
    e2e_assert_eq "exit code on $kind" 0 "$(e2e_run_headless "$m" "$m/disk1" 'F2 Ctrl-F4 Space' \
      TNSETUP_DRIVE_A="$m/disk1:$m/disk2" TNSETUP_DRIVE_C="$m/c.img$suffix")"
    e2e_assert_eq "report screen on $kind" "$saved_report" "$(cat "$m/screen.txt")"
    e2e_assert_eq "standard error on $kind" "" "$(cat "$m/stderr")"
    assert_no_server "$m"
    assert_checked "$kind" "$m/c.img"
    raw_of "$kind" "$m/c.img" "$m/disk.raw"
    assert_sound "$m/disk.raw" "$offset"
    copy_out "$m/disk.raw" "$offset" "$m/out"
    diff -r "$folder/c" "$m/out" >&2 || e2e_fail "the installation on $kind differs from the one on a folder"
    echo "$kind: the same tree as on a folder"
  done
}

# F2 on a TN.EXE inside a qcow2 and a dynamic VHD writes the folder's
# bytes; Esc before leaves the image byte for byte as it was.
configure_inside() {
  local keys='Enter Backspace Backspace Backspace "FONTS" Enter F2' folder m kind offset suffix
  folder=$(e2e_mkdir)
  mkdir "$folder/TN"
  cp "$SAMPLE/configure/TN.EXE" "$folder/TN/"
  e2e_assert_eq "exit code on a folder" 0 "$(e2e_run_headless "$folder" "$folder/TN" "$keys" \
    TNSETUP_DRIVE_C="$folder")"
  for kind in qcow2 dynamic; do
    m=$(e2e_mkdir)
    make_disk "$kind" "$m/c.img"
    read -r offset suffix <"$m/c.img.where"
    raw_of "$kind" "$m/c.img" "$m/disk.raw"
    mmd -i "$m/disk.raw@@$offset" ::TN
    mcopy -i "$m/disk.raw@@$offset" "$SAMPLE/configure/TN.EXE" ::TN/
    rm "$m/c.img"
    if [[ $kind == qcow2 ]]; then qemu-img convert -f raw -O qcow2 "$m/disk.raw" "$m/c.img"; else
      qemu-img convert -f raw -O vpc "$m/disk.raw" "$m/c.img"; fi
    cp "$m/c.img" "$m/before.img"
    e2e_run_headless "$m" "$m" Esc TNSETUP_DRIVE_C="$m/c.img" TNSETUP_CURRENT='C:\TN' >/dev/null
    e2e_assert_eq "screen after Esc on $kind" "$abandoned_report" "$(cat "$m/screen.txt")"
    e2e_assert_same_file "$m/before.img" "$m/c.img"
    e2e_assert_eq "exit code of F2 on $kind" 0 "$(e2e_run_headless "$m" "$m" "$keys" \
      TNSETUP_DRIVE_C="$m/c.img" TNSETUP_CURRENT='C:\TN')"
    e2e_assert_eq "saved screen on $kind" "$saved_report" "$(cat "$m/screen.txt")"
    assert_checked "$kind" "$m/c.img"
    raw_of "$kind" "$m/c.img" "$m/after.raw"
    mcopy -n -i "$m/after.raw@@$offset" ::TN/TN.EXE "$m/TN.EXE"
    e2e_assert_same_file "$folder/TN/TN.EXE" "$m/TN.EXE"
    assert_sound "$m/after.raw" "$offset"
  done
}

# An image whose extended partition holds a logical FAT drive: the logical
# drive is D when C names the image, and IMAGE#5 names it on any letter.
logical_drive_letters() {
  local m
  m=$(e2e_mkdir)
  make_disk logical "$m/c.img"
  e2e_assert_eq "exit code with the logical drive as D" 0 "$(e2e_run_headless "$m" "$m" Esc \
    TNSETUP_DRIVE_C="$m/c.img" TNSETUP_CURRENT='D:\')"
  e2e_assert_eq "standard error with the logical drive as D" "" "$(cat "$m/stderr")"
  e2e_assert_eq "exit code with D mapped elsewhere" 125 "$(e2e_run_headless "$m" "$m" Esc \
    TNSETUP_DRIVE_C="$m/c.img" TNSETUP_DRIVE_D="$m" TNSETUP_CURRENT='E:\')"
  e2e_assert_eq "exit code with the logical drive named as E" 0 "$(e2e_run_headless "$m" "$m" Esc \
    TNSETUP_DRIVE_C="$m/c.img" TNSETUP_DRIVE_D="$m" TNSETUP_DRIVE_E="$m/c.img#5" TNSETUP_CURRENT='E:\')"
  e2e_assert_eq "standard error with the logical drive named" "" "$(cat "$m/stderr")"
  e2e_assert_eq "exit code for a missing partition" 125 "$(e2e_run_headless "$m" "$m" Esc \
    TNSETUP_DRIVE_C="$m/c.img#7")"
  e2e_assert_eq "message for a missing partition" \
    "tnsetup: TNSETUP_DRIVE_C: $m/c.img has no FAT partition 7; its FAT partitions are 1, 5" "$(cat "$m/stderr")"
}

# The sample diskettes as ImageDisk and Teledisk archives in drive A: the
# same installation as from the folders.
diskette_archives() {
  local folder m disk
  folder=$(machine folder)
  e2e_assert_eq "exit code from folders" 0 "$(e2e_run_headless "$folder" "$folder/disk1" 'F2 Ctrl-F4 Space' \
    TNSETUP_DRIVE_A="$folder/disk1:$folder/disk2" TNSETUP_DRIVE_C="$folder/c")"
  m=$(machine folder)
  for disk in disk1 disk2; do
    mkfs.fat -C "$m/$disk.img" 1440 >/dev/null
    mcopy -i "$m/$disk.img" "$m/$disk"/* ::
  done
  dsktrans "$m/disk1.img" "$m/disk1.imd" -otype imd >/dev/null 2>&1
  "$TOOL" td0-advanced "$m/disk2.img" "$m/disk2.td0"
  "$TOOL" td0 "$m/disk1.img" "$m/disk1.td0"
  "$TOOL" imd "$m/disk2.img" "$m/disk2.imd"
  local pair
  for pair in "disk1.imd:disk2.td0" "disk1.td0:disk2.imd"; do
    rm -rf "$m/c" && mkdir "$m/c" && cp "$SAMPLE/files/README.TXT" "$m/c/PRE.TXT"
    e2e_assert_eq "exit code from $pair" 0 "$(e2e_run_headless "$m" "$m" 'F2 Ctrl-F4 Space' \
      TNSETUP_DRIVE_A="$m/${pair%%:*}:$m/${pair##*:}" TNSETUP_DRIVE_C="$m/c")"
    e2e_assert_eq "report screen from $pair" "$saved_report" "$(cat "$m/screen.txt")"
    diff -r "$folder/c" "$m/c" >&2 || e2e_fail "the installation from $pair differs from the one from folders"
  done
  cp "$m/disk2.td0" "$m/cut.td0"
  truncate -s 2000 "$m/cut.td0"
  e2e_assert_eq "exit code for a cut archive" 125 "$(e2e_run_headless "$m" "$m" Esc TNSETUP_DRIVE_A="$m/cut.td0")"
  e2e_assert_contains "message for a cut archive" "tnsetup: TNSETUP_DRIVE_A: $m/cut.td0 is a Teledisk (TD0) image" \
    "$(cat "$m/stderr")"
  e2e_assert_eq "lines for a cut archive" 1 "$(wc -l <"$m/stderr")"
}

# Without qemu-nbd, a qcow2 is refused in one line naming the package.
no_qemu_utils() {
  local m
  m=$(e2e_mkdir)
  make_disk qcow2 "$m/c.img"
  e2e_assert_eq "exit code without qemu-nbd" 125 "$(e2e_run_headless "$m" "$m" Esc TNSETUP_DRIVE_C="$m/c.img" \
    PATH=/nonexistent)"
  e2e_assert_eq "message without qemu-nbd" "tnsetup: TNSETUP_DRIVE_C: $m/c.img is a qcow2 image, which tnsetup reads \
through QEMU's qemu-nbd: install the package qemu-utils" "$(cat "$m/stderr")"
}

# A qemu-nbd misses a SIGTERM that comes while it is still starting; one
# that never had its client would then serve on for good. A stand-in that
# ignores SIGTERM for its first second, with tnsetup killed meanwhile, must
# still be ended.
server_that_misses_a_sigterm() {
  local m pid i
  m=$(e2e_mkdir)
  make_disk qcow2 "$m/c.img"
  mkdir "$m/bin"
  printf '%s\n' '#!/bin/bash' "trap '' TERM" 'sleep 1' 'trap - TERM' 'while :; do sleep 0.1; done' >"$m/bin/qemu-nbd"
  chmod +x "$m/bin/qemu-nbd"
  (cd "$m" && exec env PATH="$m/bin:$PATH" TNSETUP_KEYS=Esc TNSETUP_DRIVE_C="$m/c.img" "$E2E_PROGRAM" \
    >/dev/null 2>&1 </dev/null) &
  pid=$!
  for ((i = 0; i < 500; i++)); do
    pgrep -f "$m/bin/qemu-nbd" >/dev/null && break
    sleep 0.01
  done
  pgrep -f "$m/bin/qemu-nbd" >/dev/null || e2e_fail "the stand-in server did not start"
  kill -KILL $pid
  wait $pid 2>/dev/null || true
  for ((i = 0; i < 1000; i++)); do
    pgrep -f "$m/bin/qemu-nbd" >/dev/null || return 0
    sleep 0.01
  done
  pkill -KILL -f "$m/bin/qemu-nbd" || true
  e2e_fail "the server that missed its first SIGTERM outlived tnsetup by 10 s"
}

# An installation of 64 MiB into a FAT32 dynamic VHD and qcow2, killed with
# SIGKILL at many instants: after one start of tnsetup on the image (which
# finishes a committed journal), it holds the old tree or the new one,
# fsck.fat and qemu-img check clean, and no qemu-nbd is left.
kill_anywhere() {
  local kind m full delay tree out
  m=$(e2e_mkdir)
  mkdir "$m/a"
  cp "$SAMPLE/disk1/ZERODUD.EXE" "$m/a/"
  e2e_make_zero_archive "$m/a/TNA.PRG" "BIG.OTL" $((64 * 1024 * 1024))
  mkfs.fat -C -F 32 "$m/empty.raw" 131072 >/dev/null
  for kind in dynamic qcow2; do
    if [[ $kind == qcow2 ]]; then qemu-img convert -f raw -O qcow2 "$m/empty.raw" "$m/empty.img"; else
      qemu-img convert -f raw -O vpc "$m/empty.raw" "$m/empty.img"; fi
    cp "$m/empty.img" "$m/c.img"
    e2e_assert_eq "exit code of the whole run on $kind" 0 "$(e2e_run_headless "$m" "$m/a" 'F2' \
      TNSETUP_DRIVE_A="$m/a" TNSETUP_DRIVE_C="$m/c.img")"
    raw_of "$kind" "$m/c.img" "$m/c.raw"
    rm -rf "$m/full"
    copy_out "$m/c.raw" 0 "$m/full"
    [[ -f $m/full/TS/BIG.OTL ]] || e2e_fail "the whole run on $kind did not install BIG.OTL"
    full=$(cd "$m/full" && find . -type f -exec md5sum {} + | sort)
    for delay in 0.02 0.05 0.1 0.15 0.2 0.3 0.4 0.5 0.7 0.9 1.2 1.6; do
      cp "$m/empty.img" "$m/c.img"
      (cd "$m/a" && exec env TNSETUP_KEYS='F2' TNSETUP_DRIVE_A="$m/a" TNSETUP_DRIVE_C="$m/c.img" \
        "$E2E_PROGRAM" >/dev/null 2>&1 </dev/null) &
      sleep "$delay"
      kill -KILL $! 2>/dev/null || true
      wait $! 2>/dev/null || true
      assert_no_server "$m"
      e2e_run_headless "$m" "$m" Esc TNSETUP_DRIVE_C="$m/c.img" >/dev/null
      assert_no_server "$m"
      assert_checked "$kind" "$m/c.img"
      raw_of "$kind" "$m/c.img" "$m/c.raw"
      assert_sound "$m/c.raw" 0
      out=$(e2e_mkdir)
      copy_out "$m/c.raw" 0 "$out"
      tree=$(cd "$out" && find . -type f -exec md5sum {} + | sort)
      [[ -z $tree || $tree == "$full" ]] || e2e_fail "$kind killed after ${delay}s: neither the old tree nor the new one"
      [[ -z $tree ]] && echo "$kind killed after ${delay}s: the old tree" || echo "$kind killed after ${delay}s: the new tree"
      rm -rf "$out"
    done
  done
}

e2e_case "the sample set installed into every kind of image" install_into_every_kind
e2e_case "F2 inside a qcow2 and a dynamic VHD, and Esc leaving them as they were" configure_inside
e2e_case "the logical drive's letter, and partitions named" logical_drive_letters
e2e_case "ImageDisk and Teledisk diskettes in drive A" diskette_archives
e2e_case "a qcow2 without qemu-utils" no_qemu_utils
e2e_case "a server that misses a SIGTERM while it starts is ended all the same" server_that_misses_a_sigterm
e2e_case "SIGKILL at many instants of an installation into a dynamic VHD and a qcow2" kill_anywhere

# Hard-disk images as drive C, made and read back by the field's own tools
# (mkfs.fat, sfdisk, qemu-img, mtools, fsck.fat), never by the program's:
# the same installation onto a folder and onto a raw FAT16, a raw FAT32, an
# MBR-partitioned and a fixed-VHD image gives the same tree byte for byte;
# configure with F2 gives the same TN.EXE; a run that changes nothing leaves
# the image the same file; a stop signal keeps complete files only; a full
# image ends on the disk-full screen; a full root, a write-protected host
# file, a locked image and every refused layout and format as a user meets them; an
# image another program replaced or cut short is not written; two runs on
# one image. SIGKILL: test_kill_images.sh; host faults:
# test_faults_image_io.sh.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
source "$(dirname "${BASH_SOURCE[0]}")/screens.sh"

SAMPLE=${E2E_BUILD_DIR:+$E2E_BUILD_DIR/sample}
[[ -n $SAMPLE && -f $SAMPLE/disk1/TN1.PRG && -f $SAMPLE/configure/TN.EXE ]] || e2e_fail "no sample set under $SAMPLE"
export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1
e2e_need mkfs.fat fsck.fat sfdisk qemu-img qemu-io mcopy mdir flock || exit "$E2E_SKIPPED"

# make_disk KIND FILE : an empty disk of that kind; prints the byte offset of
# its FAT volume, for mtools' IMAGE@@OFFSET.
make_disk() {
  local kind=$1 file=$2
  case $kind in
    fat16) mkfs.fat -C -F 16 "$file" 32768 >/dev/null && echo 0 ;;
    fat32) mkfs.fat -C -F 32 "$file" 65536 >/dev/null && echo 0 ;;
    mbr | vhd)
      truncate -s 48M "$file.raw"
      printf 'start=2048, type=06\n' | sfdisk -q "$file.raw"
      mkfs.fat -C -F 16 "$file.part" $(((48 * 1024 - 1024))) >/dev/null
      dd if="$file.part" of="$file.raw" bs=512 seek=2048 conv=notrunc status=none
      rm "$file.part"
      if [[ $kind == vhd ]]; then
        qemu-img convert -f raw -O vpc -o subformat=fixed,force_size=on "$file.raw" "$file"
        rm "$file.raw"
      else
        mv "$file.raw" "$file"
      fi
      echo $((2048 * 512))
      ;;
  esac
}

# The volume at FILE@@OFFSET copied out by mtools into the empty folder OUT.
copy_out() {
  local drive=$1@@$2 out=$3
  mkdir -p "$out"
  [[ -z $(mdir -i "$drive" -b :: 2>/dev/null) ]] || mcopy -s -n -m -i "$drive" '::*' "$out/"
}

# fsck.fat -n on the volume at FILE@@OFFSET finds nothing to mend.
assert_sound() {
  local file=$1 offset=$2 volume
  volume=$(e2e_mkdir)/volume
  dd if="$file" of="$volume" bs=512 skip=$((offset / 512)) count=$(((48 * 1024 * 1024 - offset) / 512)) status=none
  [[ $offset == 0 ]] && cp "$file" "$volume"
  fsck.fat -n "$volume" >"$volume.fsck" 2>&1 || { cat "$volume.fsck" >&2; e2e_fail "fsck.fat finds $file damaged"; }
}

# A machine from the sample set: the two diskette folders, and C either
# the folder c or a disk image c.img of KIND (its offset in $machine/offset).
machine() {
  local kind=$1 m
  m=$(e2e_mkdir)
  cp -r "$SAMPLE/disk1" "$SAMPLE/disk2" "$m/"
  if [[ $kind == folder ]]; then
    mkdir "$m/c"
  else
    make_disk "$kind" "$m/c.img" >"$m/offset"
  fi
  echo "$m"
}

install_everywhere() {
  local folder kind m out
  folder=$(machine folder)
  e2e_assert_eq "exit code on a folder" 0 "$(e2e_run_headless "$folder" "$folder/disk1" 'F2 Ctrl-F4 Space' \
    TNSETUP_DRIVE_A="$folder/disk1:$folder/disk2" TNSETUP_DRIVE_C="$folder/c")"
  for kind in fat16 fat32 mbr vhd; do
    m=$(machine "$kind")
    e2e_assert_eq "exit code on $kind" 0 "$(e2e_run_headless "$m" "$m/disk1" 'F2 Ctrl-F4 Space' \
      TNSETUP_DRIVE_A="$m/disk1:$m/disk2" TNSETUP_DRIVE_C="$m/c.img")"
    e2e_assert_eq "report screen on $kind" "$saved_report" "$(cat "$m/screen.txt")"
    e2e_assert_eq "standard error on $kind" "" "$(cat "$m/stderr")"
    assert_sound "$m/c.img" "$(cat "$m/offset")"
    copy_out "$m/c.img" "$(cat "$m/offset")" "$m/out"
    diff -r "$folder/c" "$m/out" >&2 || e2e_fail "the installation on $kind differs from the one on a folder"
    e2e_assert_eq "files beside the image on $kind" "c.img disk1 disk2 offset out screen.raw screen.txt stderr " \
      "$(e2e_listing "$m")"
  done
}

# F2 on a TN.EXE inside the image writes the same bytes as on a folder;
# Esc, and a run with nothing to set up, leave the image the same file.
configure_inside() {
  local keys='Enter Backspace Backspace Backspace "FONTS" Enter F2' folder m inode
  folder=$(e2e_mkdir)
  mkdir "$folder/TN"
  cp "$SAMPLE/configure/TN.EXE" "$folder/TN/"
  e2e_assert_eq "exit code on a folder" 0 "$(e2e_run_headless "$folder" "$folder/TN" "$keys" \
    TNSETUP_DRIVE_C="$folder")"
  m=$(machine mbr)
  mmd -i "$m/c.img@@$(cat "$m/offset")" ::TN
  mcopy -i "$m/c.img@@$(cat "$m/offset")" "$SAMPLE/configure/TN.EXE" ::TN/
  cp "$m/c.img" "$m/before.img"
  inode=$(stat -c %i "$m/c.img")
  for quiet in 'Esc' ''; do
    if [[ -n $quiet ]]; then
      e2e_run_headless "$m" "$m" "$quiet" TNSETUP_DRIVE_C="$m/c.img" TNSETUP_CURRENT='C:\TN' >/dev/null
      e2e_assert_eq "screen after Esc" "$abandoned_report" "$(cat "$m/screen.txt")"
    else
      e2e_run_headless "$m" "$m" Esc TNSETUP_DRIVE_C="$m/c.img" >/dev/null
      e2e_assert_eq "screen without TN.EXE" "$no_product_report" "$(cat "$m/screen.txt")"
    fi
    e2e_assert_same_file "$m/before.img" "$m/c.img"
    e2e_assert_eq "the image's inode after a run that changes nothing" "$inode" "$(stat -c %i "$m/c.img")"
  done
  chmod 0640 "$m/c.img"
  e2e_assert_eq "exit code on the image" 0 "$(e2e_run_headless "$m" "$m" "$keys" \
    TNSETUP_DRIVE_C="$m/c.img" TNSETUP_CURRENT='C:\TN')"
  e2e_assert_eq "saved screen" "$saved_report" "$(cat "$m/screen.txt")"
  mcopy -n -i "$m/c.img@@$(cat "$m/offset")" ::TN/TN.EXE "$m/TN.EXE"
  e2e_assert_same_file "$folder/TN/TN.EXE" "$m/TN.EXE"
  e2e_assert_eq "the image's permissions" 640 "$(stat -c %a "$m/c.img")"
  assert_sound "$m/c.img" "$(cat "$m/offset")"
}

# SIGTERM while a member is written: the image takes the complete files,
# and the one being written is gone, as on a folder.
stop_while_writing() {
  local m name size
  m=$(e2e_mkdir)
  mkdir "$m/a"
  cp "$SAMPLE/disk1/ZERODUD.EXE" "$m/a/"
  e2e_make_zero_archive "$m/a/TNA.PRG" "BIG.OTL" $((200 * 1024 * 1024))
  mkfs.fat -C -F 32 "$m/c.img" 262144 >/dev/null
  e2e_start stop "$m/a" TNSETUP_DRIVE_A="$m/a" TNSETUP_DRIVE_C="$m/c.img"
  e2e_wait_text stop "Tessalin Directory"
  e2e_keys stop F2
  e2e_wait_text stop "BIG.OTL"
  kill -TERM "$(e2e_pid stop)"
  e2e_assert_exit stop 143
  assert_sound "$m/c.img" 0
  copy_out "$m/c.img" 0 "$m/out"
  e2e_assert_eq "files in C:\\TN" "ZERODUD.EXE " "$(e2e_listing "$m/out/TN")"
  e2e_assert_same_file "$SAMPLE/disk1/ZERODUD.EXE" "$m/out/TN/ZERODUD.EXE"
  e2e_assert_eq "files in C:\\TS" "" "$(e2e_listing "$m/out/TS")"
}

# An image that fills up: the disk-full screen, as a user sees it; the
# members before stay complete, the one that did not fit is gone.
image_fills() {
  local m
  m=$(machine folder)
  mkfs.fat -C "$m/c.img" 120 >/dev/null
  e2e_start full "$m/disk1" TNSETUP_DRIVE_A="$m/disk1:$m/disk2" TNSETUP_DRIVE_C="$m/c.img"
  e2e_wait_text full "Tessalin Directory"
  e2e_keys full F2
  e2e_wait_text full "Please insert Registration Pack Disk 2 into drive."
  e2e_keys full C-F4
  e2e_keys full Space
  e2e_wait_text full "The disk became full while expanding the program files."
  e2e_assert_screen full "$disk_full_screen"
  e2e_keys full -l c
  e2e_assert_exit full 0
  assert_sound "$m/c.img" 0
  copy_out "$m/c.img" 0 "$m/out"
  local file
  for file in "$m/out/TN/"* "$m/out/TS/"*; do
    [[ -e $file ]] || continue
    e2e_assert_same_file "$SAMPLE/files/$(basename "$file")" "$file"
  done
  [[ -f $m/out/TS/SERIF.OTL && ! -e $m/out/TS/DISPLAY.OTL ]] || e2e_fail "not the members that fit: $(ls -R "$m/out")"
}

# A full FAT12 root: no probe file, no C:\TN; the installation fails with
# 3 and the image stays as it was. A host file without write permission is
# a write-protected disk: the probe cannot make its file, so the defaults
# name no drive and the installation fails with 3, as on a write-protected
# folder; the image untouched.
refused_changes() {
  local m i
  m=$(machine folder)
  mkfs.fat -C -r 16 "$m/c.img" 1440 >/dev/null
  for ((i = 0; i < 16; i++)); do mcopy -i "$m/c.img" "$SAMPLE/files/README.TXT" "::F$i.TXT"; done
  cp "$m/c.img" "$m/before.img"
  e2e_assert_eq "exit code with a full root" 124 "$(e2e_run_headless "$m" "$m/disk1" F2 \
    TNSETUP_DRIVE_A="$m/disk1:$m/disk2" TNSETUP_DRIVE_C="$m/c.img")"
  e2e_assert_eq "screen with a full root" "$(error_screen 3)" "$(cat "$m/screen.txt")"
  e2e_assert_same_file "$m/before.img" "$m/c.img"

  m=$(machine fat16)
  chmod 0444 "$m/c.img"
  cp "$m/c.img" "$m/before.img"
  e2e_assert_eq "exit code on a read-only image" 124 "$(e2e_run_headless "$m" "$m/disk1" F2 \
    TNSETUP_DRIVE_A="$m/disk1:$m/disk2" TNSETUP_DRIVE_C="$m/c.img")"
  e2e_assert_eq "screen on a read-only image" "$(error_screen 3)" "$(cat "$m/screen.txt")"
  e2e_assert_same_file "$m/before.img" "$m/c.img"
}

# Another program holds the image (QEMU through qemu-io, flock(1)), or the
# image is of a layout no drive takes: the start stops with one line and
# exit code 125, and the image is as it was.
refused_at_start() {
  local m holder pid raw
  m=$(machine fat16)
  cp "$m/c.img" "$m/before.img"
  for holder in "qemu-io -f raw -c 'sleep 60000' $m/c.img" "flock -x $m/c.img sleep 60"; do
    setsid sh -c "exec $holder" >/dev/null 2>&1 &
    pid=$!
    for ((i = 0; i < 100; i++)); do
      grep -q ":$(stat -c %i "$m/c.img") " /proc/locks && break
      sleep 0.05
    done
    e2e_assert_eq "exit code while held" 125 "$(e2e_run_headless "$m" "$m/disk1" F2 TNSETUP_DRIVE_C="$m/c.img")"
    e2e_assert_eq "message while held" \
      "tnsetup: TNSETUP_DRIVE_C: $m/c.img is in use by another program, which holds a lock on it" "$(cat "$m/stderr")"
    kill -KILL -"$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  e2e_assert_same_file "$m/before.img" "$m/c.img"

  raw=$m/before.img
  printf '\0\0\0\0\0\0\0\0\0\20\0\0\0\0\0\2\0\2\0\0\40\0\0\0\100\0\0\0\40\0\0\0' |
    dd of="$m/c.hdi" status=none  # an HDI header of 4,096 bytes: 32 MiB in 512-byte sectors, 32 x 64 x 32
  truncate -s 4096 "$m/c.hdi"
  dd if="$raw" of="$m/c.hdi" bs=4096 seek=1 status=none
  truncate -s 40M "$m/gpt.img"
  printf 'label: gpt\nstart=2048, type=L\n' | sfdisk -q "$m/gpt.img"
  local row file said
  for row in "c.hdi|is an HDI image (Anex86's PC-98 hard disk) with a header of 4096 bytes: take its raw disk with dd" \
    "gpt.img|has a GUID partition table (GPT)"; do
    IFS='|' read -r file said <<<"$row"
    e2e_assert_eq "exit code for $file" 125 "$(e2e_run_headless "$m" "$m/disk1" F2 TNSETUP_DRIVE_C="$m/$file")"
    e2e_assert_contains "message for $file" "tnsetup: TNSETUP_DRIVE_C: $m/$file $said" "$(cat "$m/stderr")"
    e2e_assert_eq "lines for $file" 1 "$(wc -l <"$m/stderr")"
  done
}

# Another program puts a new file in the image's place (mv other.img
# c.img), or cuts it short, while the run waits at the Disk 2 prompt: the
# run's changes are not written, the error screen says 34 (an invalid disk
# change), standard error names the image, the run ends with 74 and
# End=image-not-replaced, and the other program's file stays as it is.
replaced_while_held() {
  local change m said
  for change in replaced cut; do
    m=$(machine fat16)
    cp "$m/c.img" "$m/before.img"
    mkfs.fat -C -F 16 "$m/other.img" 32768 >/dev/null
    mcopy -i "$m/other.img" "$SAMPLE/files/README.TXT" ::OTHER.TXT
    cp "$m/other.img" "$m/other.before"
    E2E_ARGS=(--result "$m/result.txt")
    e2e_start "$change" "$m/disk1" TNSETUP_DRIVE_A="$m/disk1:$m/disk2" TNSETUP_DRIVE_C="$m/c.img"
    E2E_ARGS=()
    e2e_wait_text "$change" "Tessalin Directory"
    e2e_keys "$change" F2
    e2e_wait_text "$change" "Please insert Registration Pack Disk 2 into drive."
    if [[ $change == replaced ]]; then mv "$m/other.img" "$m/c.img"; else truncate -s 16M "$m/c.img"; fi
    e2e_keys "$change" C-F4
    e2e_keys "$change" Space
    e2e_wait_text "$change" "An error has been reported while expanding the program files (34)."
    e2e_assert_screen "$change" "$(error_screen 34)"
    e2e_keys "$change" -l c
    e2e_assert_exit "$change" 74
    e2e_wait_text "$change" "tnsetup: TNSETUP_DRIVE_C:"
    said=$([[ $change == replaced ]] && echo "it was replaced by another file while the run used it" ||
      echo "another program changed its size while the run used it")
    e2e_assert_contains "message" "$m/c.img keeps what it held before the run, without its changes: $said" \
      "$(e2e_screen "$change" | tr -d '\n')"
    e2e_assert_contains "result" "End=image-not-replaced" "$(cat "$m/result.txt")"
    if [[ $change == replaced ]]; then
      e2e_assert_same_file "$m/other.before" "$m/c.img"
    else
      cmp -s <(head -c 16M "$m/before.img") "$m/c.img" || e2e_fail "the image cut short was written"
    fi
    [[ $change == cut ]] && rm "$m/other.img"
    e2e_assert_eq "files beside the image" "before.img c.img disk1 disk2 offset other.before result.txt " \
      "$(e2e_listing "$m")"
  done
}

# Two runs on one image, the second started at many instants of the
# first: each either is refused at its start (125, the image in use) or
# takes the image as the other left it, so that every run that ended well
# finds its files in the image at the end.
two_runs_race() {
  local m b delay first second out
  m=$(machine fat16)
  cp "$m/c.img" "$m/empty.img"
  b=$(e2e_mkdir)
  cp "$SAMPLE/disk1/ZERODUD.EXE" "$b/"
  e2e_make_zero_archive "$b/TNA.PRG" "B.OTL" 100000
  for delay in 0 0.005 0.01 0.015 0.02 0.03 0.04 0.05 0.07 0.1; do
    cp "$m/empty.img" "$m/c.img"
    first=0 second=0
    (cd "$m/disk1" && exec env TNSETUP_KEYS='F2 Ctrl-F4 Space' TNSETUP_DRIVE_A="$m/disk1:$m/disk2" \
      TNSETUP_DRIVE_C="$m/c.img" "$E2E_PROGRAM" >/dev/null 2>&1 </dev/null) &
    local pid=$!
    sleep "$delay"
    (cd "$b" && exec env TNSETUP_KEYS='F2' TNSETUP_DRIVE_A="$b" TNSETUP_DRIVE_C="$m/c.img" "$E2E_PROGRAM" \
      >/dev/null 2>&1 </dev/null) || second=$?
    wait "$pid" || first=$?
    [[ $first == 0 || $first == 125 ]] || e2e_fail "after ${delay}s: the first run ended with $first"
    [[ $second == 0 || $second == 125 ]] || e2e_fail "after ${delay}s: the second run ended with $second"
    assert_sound "$m/c.img" 0
    out=$(e2e_mkdir)
    copy_out "$m/c.img" 0 "$out"
    if [[ $first == 0 ]]; then
      e2e_assert_same_file "$SAMPLE/files/SERIF.OTL" "$out/TS/SERIF.OTL"
    fi
    if [[ $second == 0 ]]; then
      [[ -f $out/TS/B.OTL ]] || e2e_fail "after ${delay}s: the second run's file is gone"
    fi
    echo "second run after ${delay}s: exit codes $first and $second"
  done
}

# A user who is not in the image's group: the run's writes go into the
# image in place (no new file, which that user could not give the group),
# and the image keeps its group. Needs root, to run as nobody.
group_kept() {
  local m
  [[ $(id -u) == 0 ]] || { echo "skipped: not root, so no other user to run as"; return; }
  m=$(machine fat16)
  chmod 0755 "$m" "$m/disk1" "$m/disk2" "$(dirname "$m")"
  chown -R nobody "$m"
  chown nobody:users "$m/c.img"
  chmod 0664 "$m/c.img"
  (cd "$m/disk1" && exec setpriv --reuid=nobody --regid=nogroup --clear-groups env TNSETUP_KEYS='F2 Ctrl-F4 Space' \
    TNSETUP_DRIVE_A="$m/disk1:$m/disk2" TNSETUP_DRIVE_C="$m/c.img" "$E2E_PROGRAM" >/dev/null 2>"$m/stderr" \
    </dev/null) || { cat "$m/stderr" >&2; e2e_fail "the run as nobody failed"; }
  e2e_assert_eq "the image's owner and group" "nobody users 664" "$(stat -c '%U %G %a' "$m/c.img")"
  copy_out "$m/c.img" 0 "$m/out"
  e2e_assert_same_file "$SAMPLE/files/SERIF.OTL" "$m/out/TS/SERIF.OTL"
}

# An image in an append-only folder (chattr +a), from which nothing the run
# put beside the image could be removed: a write-protected disk, with a
# line at the start that says why, and nothing left beside it.
append_only_folder() {
  local m
  m=$(machine fat16)
  mkdir "$m/hd"
  mv "$m/c.img" "$m/hd/"
  cp "$m/hd/c.img" "$m/before.img"
  chattr +a "$m/hd" 2>/dev/null || { echo "skipped: chattr +a is refused here"; return; }
  e2e_assert_eq "exit code" 124 "$(e2e_run_headless "$m" "$m/disk1" F2 TNSETUP_DRIVE_A="$m/disk1:$m/disk2" \
    TNSETUP_DRIVE_C="$m/hd/c.img")"
  chattr -a "$m/hd"
  e2e_assert_eq "message" "tnsetup: TNSETUP_DRIVE_C: $m/hd/c.img is write-protected: its folder $m/hd is \
append-only, so the run's journal could not be removed from it" "$(head -n 1 "$m/stderr")"
  e2e_assert_eq "screen" "$(error_screen 3)" "$(cat "$m/screen.txt")"
  e2e_assert_same_file "$m/before.img" "$m/hd/c.img"
  e2e_assert_eq "files beside the image" "c.img " "$(e2e_listing "$m/hd")"
}

e2e_case "the same installation on a folder and on each kind of image" install_everywhere
e2e_case "F2 inside an image, and runs that change nothing" configure_inside
e2e_case "a stop signal while a member is written" stop_while_writing
e2e_case "an image that fills up" image_fills
e2e_case "a full root and a read-only image file" refused_changes
e2e_case "a locked image and refused layouts" refused_at_start
e2e_case "an image replaced or cut short while a run holds it" replaced_while_held
e2e_case "two runs on one image" two_runs_race
e2e_case "a user not in the image's group" group_kept
e2e_case "an image in an append-only folder" append_only_folder

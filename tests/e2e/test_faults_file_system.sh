# Real file system faults under the sample installation, run headless: a
# file size limit and a small file system fill the disk; diskettes on a
# read-only mount are read as write-protected diskettes; a product
# executable there loads but cannot be stored; a typeface directory on a
# read-only drive gives the write-protected error (150); a disk image on a
# host without room for the run's writes ends on the disk-full screen and
# is kept as it was (74). The mounts are made in a private mount namespace
# where the machine allows it; where it refuses mounts those cases are
# skipped with a message.
#   bash test_faults_file_system.sh <path-to-tnsetup> <build-dir>
if [[ -z ${E2E_PRIVATE_MOUNTS:-} ]] && command -v unshare >/dev/null 2>&1 &&
  unshare -m --propagation private true 2>/dev/null; then
  E2E_PRIVATE_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
source "$(dirname "${BASH_SOURCE[0]}")/screens.sh"

SAMPLE=${E2E_BUILD_DIR:+$(realpath "$E2E_BUILD_DIR")/sample}
for part in disk1/TN1.PRG disk2/TN2.PRG single/TNA.PRG files/TN.EXE configure/TN.EXE; do
  [[ -n $SAMPLE && -f $SAMPLE/$part ]] ||
    e2e_fail "the sample set is not built: no ${SAMPLE:-<build-dir>/sample}/$part (ninja sample_set)"
done

# Mounts are undone before the scratch directory is removed; each one made
# is noted in $E2E_DIR/mounts (the helpers run in command substitutions).
unmount_all() {
  [[ -f $E2E_DIR/mounts ]] || return 0
  local target
  while read -r target; do umount "$target" 2>/dev/null || true; done < <(tac "$E2E_DIR/mounts")
  rm -f "$E2E_DIR/mounts"
}
trap 'unmount_all; e2e_cleanup' EXIT

# read_only_copy SOURCE : a read-only bind mount of SOURCE; prints its path.
# Fails when the machine refuses the mount or the mount takes writes.
read_only_copy() {
  local source=$1 target
  target=$(e2e_mkdir)
  mount --bind "$source" "$target" 2>/dev/null || return 1
  echo "$target" >>"$E2E_DIR/mounts"
  mount -o remount,ro,bind "$target" 2>/dev/null || return 1
  ! touch "$target/.probe" 2>/dev/null || return 1
  echo "$target"
}

# small_disk BYTES : an empty tmpfs of BYTES; prints its path.
small_disk() {
  local target
  target=$(e2e_mkdir)
  mount -t tmpfs -o "size=$1" tmpfs "$target" 2>/dev/null || return 1
  echo "$target" >>"$E2E_DIR/mounts"
  echo "$target"
}

mounts_work() {
  local probe
  probe=$(read_only_copy "$(e2e_mkdir)")
  local works=$?
  unmount_all
  return $works
}

write_protected_screen=$(error_screen 150)

# A disk that filled while DISPLAY.OTL, the last and largest member, was
# written in C:\TS: the disk-full screen, the members before it complete,
# and no part of it left.
assert_full_at_display() {
  local hd=$1 code=$2
  e2e_assert_eq "exit code at the disk-full screen" 124 "$code"
  e2e_assert_eq "disk-full screen" "$disk_full_screen" "$(cat "$E2E_DIR/screen.txt")"
  e2e_assert_eq "files in C:\\TS" "SANS.OTL SERIF.OTL " "$(e2e_listing "$hd/TS")"
  e2e_assert_same_file "$SAMPLE/files/SANS.OTL" "$hd/TS/SANS.OTL"
  e2e_assert_same_file "$SAMPLE/files/TN.EXE" "$hd/TN/TN.EXE"
}

# The process's file size limit (32 KiB, below DISPLAY.OTL's 80 KiB), with
# SIGXFSZ ignored so that the write fails with EFBIG.
file_size_limit() {
  local hd
  hd=$(e2e_mkdir)
  cp "$SAMPLE/single/TNA.PRG" "$hd/"
  assert_full_at_display "$hd" "$(E2E_BEFORE="trap '' XFSZ; ulimit -f 32" e2e_run_headless "$E2E_DIR" "$hd" F2)"
}

# A 64 KiB file system for drive C: the host says ENOSPC.
small_file_system() {
  local a hd
  a=$(e2e_mkdir)
  cp "$SAMPLE/single/"* "$a/"
  hd=$(small_disk 64k) || e2e_fail "a tmpfs could not be mounted"
  assert_full_at_display "$hd" "$(e2e_run_headless "$E2E_DIR" "$a" F2 TNSETUP_DRIVE_A="$a" TNSETUP_DRIVE_C="$hd")"
}

# A 1 MiB file system for drive C and a member of 3 MB, whose writes past
# its first 256 KiB are gathered into room reserved beforehand: the disk
# fills at the member's own write all the same, the disk-full screen, the
# member before it complete, that member and the one after it absent.
small_file_system_large_member() {
  local a hd files
  files=$(e2e_mkdir)
  a=$(e2e_mkdir)
  head -c 1000 /dev/urandom >"$files/FIRST.DAT"
  head -c 3000000 /dev/urandom >"$files/BIG.DAT"
  echo last >"$files/LAST.TXT"
  "$E2E_BUILD_DIR/tools/tnpack" create "$a/TNA.PRG" "$files/FIRST.DAT" "$files/BIG.DAT" "$files/LAST.TXT" >/dev/null
  cp "$SAMPLE/single/ZERODUD.EXE" "$a/"
  hd=$(small_disk 1m) || e2e_fail "a tmpfs could not be mounted"
  e2e_assert_eq "exit code at the disk-full screen" 124 \
    "$(e2e_run_headless "$E2E_DIR" "$a" F2 TNSETUP_DRIVE_A="$a" TNSETUP_DRIVE_C="$hd")"
  e2e_assert_eq "disk-full screen" "$disk_full_screen" "$(cat "$E2E_DIR/screen.txt")"
  e2e_assert_eq "files in C:\\TN" "FIRST.DAT ZERODUD.EXE " "$(e2e_listing "$hd/TN")"
  e2e_assert_same_file "$files/FIRST.DAT" "$hd/TN/FIRST.DAT"
}

# Both diskettes on read-only mounts: the first archive is found and
# expanded, the setup program copied, and the second diskette is the right
# one after the swap.
read_only_diskettes() {
  local disk1 disk2 hd
  disk1=$(read_only_copy "$SAMPLE/disk1") || e2e_fail "no read-only mount of disk 1"
  disk2=$(read_only_copy "$SAMPLE/disk2") || e2e_fail "no read-only mount of disk 2"
  hd=$(e2e_mkdir)
  e2e_assert_eq "exit code" 0 "$(e2e_run_headless "$E2E_DIR" "$disk1" 'F2 Ctrl-F4 Space' \
    TNSETUP_DRIVE_A="$disk1:$disk2" TNSETUP_DRIVE_C="$hd")"
  e2e_assert_eq "report screen" "$saved_report" "$(cat "$E2E_DIR/screen.txt")"
  e2e_assert_eq "files in C:\\TN" "README.TXT TN.EXE ZERODUD.EXE " "$(e2e_listing "$hd/TN")"
  e2e_assert_eq "files in C:\\TS" "DISPLAY.OTL SANS.OTL SERIF.OTL " "$(e2e_listing "$hd/TS")"
  e2e_assert_same_file "$SAMPLE/files/DISPLAY.OTL" "$hd/TS/DISPLAY.OTL"
  e2e_assert_same_file "$SAMPLE/files/ZERODUD.EXE" "$hd/TN/ZERODUD.EXE"
}

# TN.EXE on a read-only mount: its settings show; F2 cannot store them.
read_only_product() {
  local dir
  dir=$(read_only_copy "$SAMPLE/configure") || e2e_fail "no read-only mount of the product"
  e2e_assert_eq "exit code waiting on the settings screen" 124 "$(e2e_run_headless "$E2E_DIR" "$dir" Down)"
  e2e_assert_contains "settings screen" "│ Tessalin Directory │ C:\\TN\\" "$(cat "$E2E_DIR/screen.txt")"
  e2e_assert_eq "exit code after F2" 0 "$(e2e_run_headless "$E2E_DIR" "$dir" F2)"
  e2e_assert_eq "report after F2" "$no_product_report" "$(cat "$E2E_DIR/screen.txt")"
  e2e_assert_same_file "$SAMPLE/configure/TN.EXE" "$dir/TN.EXE"
}

# The typeface directory on drive D, a read-only mount holding TS: the
# program directory's members are written, the first .OTL member fails with
# 150.
write_protected_target() {
  local d hd source
  source=$(e2e_mkdir)
  mkdir "$source/TS"
  d=$(read_only_copy "$source") || e2e_fail "no read-only mount for drive D"
  hd=$(e2e_mkdir)
  cp "$SAMPLE/single/TNA.PRG" "$hd/"
  e2e_assert_eq "exit code at the error screen" 124 "$(e2e_run_headless "$E2E_DIR" "$hd" \
    'Down Enter Backspace Backspace Backspace Backspace Backspace Backspace "D:\TS\" Enter F2' \
    TNSETUP_DRIVE_C="$hd" TNSETUP_DRIVE_D="$d")"
  e2e_assert_eq "error screen" "$write_protected_screen" "$(cat "$E2E_DIR/screen.txt")"
  e2e_assert_eq "files in C:\\TN" "PROFILE.TN README.TXT TN.EXE " "$(e2e_listing "$hd/TN")"
  e2e_assert_eq "files in D:\\TS" "" "$(e2e_listing "$d/TS")"
}

# A 1.44 MB image as drive C in a 1.6 MB file system, and a member of
# 1 MiB, which the image has room for and the host has not: the write
# that meets the full host fails as on a full disk, the disk-full screen
# shows, and the image stays byte for byte as it was, with nothing beside
# it. After C, exit 74 and a result that says so.
image_on_full_host() {
  local a hd
  command -v mkfs.fat >/dev/null || e2e_fail "no mkfs.fat (dosfstools)"
  a=$(e2e_mkdir)
  cp "$SAMPLE/single/ZERODUD.EXE" "$a/"
  e2e_make_zero_archive "$a/TNA.PRG" "BIG.OTL" $((1024 * 1024))
  hd=$(small_disk 1600k) || e2e_fail "a tmpfs could not be mounted"
  mkfs.fat -C "$E2E_DIR/before.img" 1440 >/dev/null
  cp --sparse=never "$E2E_DIR/before.img" "$hd/c.img"
  e2e_assert_eq "exit code at the disk-full screen" 124 "$(e2e_run_headless "$E2E_DIR" "$a" 'F2' \
    TNSETUP_DRIVE_A="$a" TNSETUP_DRIVE_C="$hd/c.img")"
  e2e_assert_eq "screen" "$disk_full_screen" "$(cat "$E2E_DIR/screen.txt")"
  e2e_assert_eq "exit code after C" 74 "$(e2e_run_headless "$E2E_DIR" "$a" 'F2 "c"' TNSETUP_DRIVE_A="$a" \
    TNSETUP_DRIVE_C="$hd/c.img" TNSETUP_RESULT="$E2E_DIR/result.txt")"
  e2e_assert_contains "message" "$hd/c.img keeps what it held before the run, without its changes: \
the host could not take the run's writes: No space left on device" "$(cat "$E2E_DIR/stderr")"
  e2e_assert_contains "result" "End=image-not-replaced" "$(cat "$E2E_DIR/result.txt")"
  e2e_assert_same_file "$E2E_DIR/before.img" "$hd/c.img"
  e2e_assert_eq "files beside the image" "c.img " "$(e2e_listing "$hd")"
}

e2e_case "file size limit: a full disk" file_size_limit
if mounts_work; then
  e2e_case "small file system: a full disk" small_file_system
  e2e_case "small file system, a large member: a full disk" small_file_system_large_member
  e2e_case "diskettes on read-only mounts" read_only_diskettes
  e2e_case "product executable on a read-only mount" read_only_product
  e2e_case "typeface directory on a read-only drive: 150" write_protected_target
  e2e_case "a disk image on a full host: the disk-full screen, 74" image_on_full_host
else
  echo "skipped the read-only and small file system cases: this machine refuses mounts (needs root, mount --bind)"
fi

# --dry-run: what the run would do, on standard output, with exit code 0,
# and nothing changed on any drive: the same files, folders and times
# before and after (the start-up probe file of drive C included, whose
# make and delete would change the folder's times), a disk image the same
# bytes with the same time.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

SAMPLE=$E2E_BUILD_DIR/sample
[[ -f $SAMPLE/disk1/TN1.PRG && -f $SAMPLE/configure/TN.EXE ]] || e2e_fail "no sample set under $SAMPLE"
export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1

# Every entry below DIR with its type, size, mode and times to the
# nanosecond, and the bytes of each file.
snapshot() {
  (cd "$1" && find . -printf '%y %s %m %T@ %C@ %p\n' | sort && find . -type f -exec md5sum {} + | sort -k 2)
}

# dry_run OUT WORKDIR ARG... : tnsetup -n in WORKDIR, without a terminal and
# without the caller's TNSETUP_ variables; prints its exit code, leaves
# standard output in OUT/stdout and standard error in OUT/stderr.
dry_run() {
  local out=$1 workdir=$2 variable code=0
  shift 2
  local -a unset=()
  for variable in $(compgen -e); do [[ $variable == TNSETUP_* ]] && unset+=(-u "$variable"); done
  (cd "$workdir" && env "${unset[@]}" "$E2E_PROGRAM" --dry-run "$@" </dev/null >"$out/stdout" 2>"$out/stderr") ||
    code=$?
  echo "$code"
}

install_from_two_diskettes() {
  local m before
  m=$(e2e_sample_machine)
  touch -d '2001-01-01' "$m" "$m"/*  # times the run could not give them again by chance
  before=$(snapshot "$m")
  e2e_assert_eq "exit code of a dry run" 0 "$(dry_run "$E2E_DIR" "$m/disk1" -d "A=$m/disk1:$m/disk2" -d "C=$m/c")"
  e2e_assert_eq "the drives after a dry run" "$before" "$(snapshot "$m")"
  e2e_assert_eq "standard error of a dry run" "" "$(cat "$E2E_DIR/stderr")"
  e2e_assert_eq "what the dry run says" "$(cat <<TEXT
tnsetup: a dry run: nothing is written, made or removed on any drive
Drives:
  A: diskette 1 of 2 (in the drive): folder $m/disk1, writable
     diskette 2 of 2: folder $m/disk2, writable
  C: folder $m/c, writable
Current directory: A:\\
Mode: install (TN1.PRG is in the current directory, TN.EXE is not)
Program directory: C:\\TN\\, typeface directory: C:\\TS\\
  (the defaults, which the settings screen may change; each made when missing)
ZERODUD.EXE copied to C:\\TN\\ZERODUD.EXE (the run starts on a diskette drive)
Archive A:TN1.PRG, 4 members:
  TN.EXE            2600 bytes  to C:\\TN\\TN.EXE
  README.TXT         296 bytes  to C:\\TN\\README.TXT
  PROFILE.TN          52 bytes  to C:\\TN\\PROFILE.TN
  SERIF.OTL         9000 bytes  to C:\\TS\\SERIF.OTL
TN2.PRG is not in the current directory:
  the prompt for Registration Pack Disk 2 finds it in drive A after 1 Ctrl+F4.
Archive A:TN2.PRG, 2 members:
  SANS.OTL         14000 bytes  to C:\\TS\\SANS.OTL
  DISPLAY.OTL      81920 bytes  to C:\\TS\\DISPLAY.OTL
Then PROFILE.TN is deleted from C:\\TN\\ when it is there,
  and the two directories are stored in C:\\TN\\TN.EXE.
TEXT
)" "$(cat "$E2E_DIR/stdout")"
}

# A disk image as C, with a partition: its layout in the dry run, and the
# image the same bytes and time after it; configure mode reads the stored
# directories from a TN.EXE inside it.
configure_in_an_image() {
  local m image before
  e2e_need mkfs.fat sfdisk mcopy mmd || return 0
  m=$(e2e_mkdir)
  image=$m/c.img
  truncate -s 48M "$image"
  printf 'start=2048, type=06\n' | sfdisk -q "$image"
  mkfs.fat -F 16 -h 2048 --offset 2048 "$image" $((48 * 1024 - 1024)) >/dev/null
  mmd -i "$image@@1M" ::TN
  e2e_make_product "$m/TN.EXE" 'C:\APPS\' 'C:\FONTS\'
  mcopy -i "$image@@1M" "$m/TN.EXE" ::TN/TN.EXE
  rm "$m/TN.EXE"
  touch -d '2001-01-01' "$image"
  before=$(snapshot "$m")
  e2e_assert_eq "exit code of a dry run on an image" 0 "$(dry_run "$E2E_DIR" "$m" -d "C=$image" --current 'C:\TN')"
  e2e_assert_eq "the image after a dry run" "$before" "$(snapshot "$m")"
  e2e_assert_eq "what the dry run says of an image" "$(cat <<TEXT
tnsetup: a dry run: nothing is written, made or removed on any drive
Drives:
  C: disk image $image, FAT16 volume of 47 MiB in its partition 1 (from byte 1048576), writable
Current directory: C:\\TN
Mode: configure (TN.EXE is in the current directory)
Stored directories: program C:\\APPS\\, typeface C:\\FONTS\\
  (F2 on the settings screen stores new ones; Esc leaves them)
TEXT
)" "$(cat "$E2E_DIR/stdout")"
  # Read-only on the host: write-protected, and why.
  chmod a-w "$image"
  dry_run "$E2E_DIR" "$m" -d "C=$image" >/dev/null
  e2e_assert_contains "a write-protected image" \
    "(from byte 1048576), write-protected: the host file has no write permission for its owner" "$(cat "$E2E_DIR/stdout")"
}

nothing_to_set_up() {
  local m before
  m=$(e2e_mkdir)
  before=$(snapshot "$m")
  e2e_assert_eq "exit code of a dry run with nothing to set up" 0 "$(dry_run "$E2E_DIR" "$m")"
  e2e_assert_eq "the folder after a dry run" "$before" "$(snapshot "$m")"
  e2e_assert_contains "the mode" "Mode: report (neither TN.EXE nor TN1.PRG nor TNA.PRG is in the current directory)" \
    "$(cat "$E2E_DIR/stdout")"
}

e2e_case "a dry run of an installation from two diskettes changes nothing" install_from_two_diskettes
e2e_case "a dry run on a partitioned disk image, in configure mode" configure_in_an_image
e2e_case "a dry run with nothing to set up" nothing_to_set_up

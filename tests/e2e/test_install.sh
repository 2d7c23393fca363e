# Whole installations from the sample distribution set: the two-diskette
# set in one drive with the Ctrl+F4 swap, from folders, from diskette images
# (run from a folder that is no drive) and from a folder and an image, the
# single archive, the second diskette declined, and a disk that fills. The installed files are compared
# byte for byte with the originals. Each run once headless (key script) and,
# when this build has the terminal front end, in a tmux pane.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
source "$(dirname "${BASH_SOURCE[0]}")/screens.sh"

SAMPLE=${E2E_BUILD_DIR:+$E2E_BUILD_DIR/sample}
for part in disk1/TN1.PRG disk1/ZERODUD.EXE disk2/TN2.PRG single/TNA.PRG files/TN.EXE; do
  [[ -n $SAMPLE && -f $SAMPLE/$part ]] ||
    e2e_fail "the sample set is not built: no ${SAMPLE:-<build-dir>/sample}/$part (ninja sample_set)"
done

# A scratch machine: copies of the diskettes and an empty hard disk.
make_machine() {
  local dir
  dir=$(e2e_mkdir)
  cp -r "$SAMPLE/disk1" "$SAMPLE/disk2" "$SAMPLE/single" "$dir/"
  mkdir "$dir/hd"
  echo "$dir"
}

# Diskette images of the two diskettes in MACHINE (disk1.img, disk2.img),
# with copies to compare them with after the run.
make_images() {
  local m=$1
  e2e_image "$m/disk1.img" "$m/disk1/TN1.PRG" "$m/disk1/ZERODUD.EXE"
  e2e_image "$m/disk2.img" "$m/disk2/TN2.PRG"
  cp "$m/disk1.img" "$m/disk1.img.before"
  cp "$m/disk2.img" "$m/disk2.img.before"
  mkdir "$m/elsewhere"
}

assert_images_untouched() {
  e2e_assert_same_file "$1/disk1.img.before" "$1/disk1.img"
  e2e_assert_same_file "$1/disk2.img.before" "$1/disk2.img"
}

# TN.EXE in DIR is the sample's with the record holding PROGRAM and TYPEFACE
# (length byte and characters); every other byte as it was.
assert_product() {
  local file=$1 program=$2 typeface=$3
  python3 - "$SAMPLE/files/TN.EXE" "$file" "$program" "$typeface" <<'PY' || e2e_fail "bytes of $file"
import sys
before = bytearray(open(sys.argv[1], "rb").read())
after = open(sys.argv[2], "rb").read()
at = before.find(b"314AR") + 5
for offset, text in ((0, sys.argv[3]), (80, sys.argv[4])):
    data = text.encode("ascii")
    before[at + offset] = len(data)
    before[at + offset + 1:at + offset + 1 + len(data)] = data
if bytes(before) != after:
    print(f"sizes {len(before)} / {len(after)}", file=sys.stderr)
    sys.exit(1)
PY
}

# Everything of the sample set in C:\TN and C:\TS of MACHINE; the stale
# profile that came with the archive is gone again.
assert_installed() {
  local hd=$1/hd copied=$2
  local expected_tn="README.TXT TN.EXE "
  [[ $copied == copied ]] && expected_tn+="ZERODUD.EXE "
  e2e_assert_eq "files in C:\\TN" "$expected_tn" "$(e2e_listing "$hd/TN")"
  e2e_assert_eq "files in C:\\TS" "DISPLAY.OTL SANS.OTL SERIF.OTL " "$(e2e_listing "$hd/TS")"
  local name
  for name in README.TXT; do e2e_assert_same_file "$SAMPLE/files/$name" "$hd/TN/$name"; done
  for name in DISPLAY.OTL SANS.OTL SERIF.OTL; do e2e_assert_same_file "$SAMPLE/files/$name" "$hd/TS/$name"; done
  [[ $copied == copied ]] && e2e_assert_same_file "$SAMPLE/files/ZERODUD.EXE" "$hd/TN/ZERODUD.EXE"
  assert_product "$hd/TN/TN.EXE" 'C:\TN\' 'C:\TS\'
}

assert_diskettes_untouched() {
  local machine=$1
  e2e_assert_eq "disk 1" "TN1.PRG ZERODUD.EXE " "$(e2e_listing "$machine/disk1")"
  e2e_assert_same_file "$SAMPLE/disk1/TN1.PRG" "$machine/disk1/TN1.PRG"
  e2e_assert_same_file "$SAMPLE/disk2/TN2.PRG" "$machine/disk2/TN2.PRG"
}

prompt_screen=$(e2e_expect_screen \
  12 15 "Please insert Registration Pack Disk 2 into drive." \
  13 28 "Press any key when ready.")
declined_screen=$(error_screen 1)

# Free bytes on C for the disk-full runs: room for the program file and the
# smaller members, not for DISPLAY.OTL.
disk_full_bytes() {
  local total=0 name
  for name in ZERODUD.EXE TN.EXE README.TXT PROFILE.TN SERIF.OTL SANS.OTL; do
    total=$((total + $(stat -c %s "$SAMPLE/files/$name")))
  done
  echo $((total + 1000))
}

headless_two_diskettes() {
  local m
  m=$(make_machine)
  e2e_assert_eq "exit code" 0 "$(e2e_run_headless "$m" "$m/disk1" 'F2 Ctrl-F4 Space' \
    TNSETUP_DRIVE_A="$m/disk1:$m/disk2" TNSETUP_DRIVE_C="$m/hd")"
  e2e_assert_eq "report screen" "$saved_report" "$(cat "$m/screen.txt")"
  assert_installed "$m" copied
  assert_diskettes_untouched "$m"
  # Left waiting at the prompt, only the prompt is on the screen.
  m=$(make_machine)
  e2e_assert_eq "exit code" 124 "$(e2e_run_headless "$m" "$m/disk1" 'F2' \
    TNSETUP_DRIVE_A="$m/disk1:$m/disk2" TNSETUP_DRIVE_C="$m/hd")"
  e2e_assert_eq "prompt screen" "$prompt_screen" "$(cat "$m/screen.txt")"
}

# The two diskettes as images, and as a folder and an image, with the
# Ctrl+F4 swap. Each row: the working directory and drive A, with @ for
# the machine's folder. Started from a folder that is no drive, A:\ is
# current because drive A holds an image.
headless_images() {
  local row m workdir drive_a
  for row in "elsewhere|@/disk1.img:@/disk2.img" "disk1|@/disk1:@/disk2.img"; do
    IFS='|' read -r workdir drive_a <<<"$row"
    m=$(make_machine)
    make_images "$m"
    e2e_assert_eq "exit code" 0 "$(e2e_run_headless "$m" "$m/$workdir" 'F2 Ctrl-F4 Space' \
      TNSETUP_DRIVE_A="${drive_a//@/$m}" TNSETUP_DRIVE_C="$m/hd")"
    e2e_assert_eq "report screen" "$saved_report" "$(cat "$m/screen.txt")"
    assert_installed "$m" copied
    assert_diskettes_untouched "$m"
    assert_images_untouched "$m"
    e2e_assert_eq "files in the working directory" "" "$(e2e_listing "$m/elsewhere")"
  done
}

headless_single_archive() {
  local m
  m=$(make_machine)
  e2e_assert_eq "exit code" 0 "$(e2e_run_headless "$m" "$m/single" 'F2' \
    TNSETUP_DRIVE_A="$m/single" TNSETUP_DRIVE_C="$m/hd")"
  e2e_assert_eq "report screen" "$saved_report" "$(cat "$m/screen.txt")"
  assert_installed "$m" copied
}

headless_declined() {
  local m
  m=$(make_machine)
  e2e_assert_eq "exit code" 124 "$(e2e_run_headless "$m" "$m/disk1" 'F2 Space "n"' \
    TNSETUP_DRIVE_A="$m/disk1" TNSETUP_DRIVE_C="$m/hd")"
  e2e_assert_eq "error screen" "$declined_screen" "$(cat "$m/screen.txt")"
  e2e_assert_eq "files in C:\\TN" "PROFILE.TN README.TXT TN.EXE ZERODUD.EXE " "$(e2e_listing "$m/hd/TN")"
  e2e_assert_eq "files in C:\\TS" "SERIF.OTL " "$(e2e_listing "$m/hd/TS")"
  e2e_assert_same_file "$SAMPLE/files/TN.EXE" "$m/hd/TN/TN.EXE"
}

headless_disk_full() {
  local m
  m=$(make_machine)
  e2e_assert_eq "exit code" 124 "$(e2e_run_headless "$m" "$m/single" 'F2' \
    TNSETUP_DRIVE_A="$m/single" TNSETUP_DRIVE_C="$m/hd" TNSETUP_FREE_C="$(disk_full_bytes)")"
  e2e_assert_eq "disk-full screen" "$disk_full_screen" "$(cat "$m/screen.txt")"
  # The members before the one that did not fit are complete; that one is gone.
  e2e_assert_eq "files in C:\\TS" "SANS.OTL SERIF.OTL " "$(e2e_listing "$m/hd/TS")"
  e2e_assert_same_file "$SAMPLE/files/SANS.OTL" "$m/hd/TS/SANS.OTL"
  e2e_assert_same_file "$SAMPLE/files/TN.EXE" "$m/hd/TN/TN.EXE"
}

# The terminal front end is there when a run in an empty directory ends
# normally instead of refusing to start.
terminal_front_end_present() {
  e2e_start probe "$(e2e_mkdir)"
  e2e_wait_file "$E2E_DIR/probe/rc" "tnsetup to end in session probe"
  [[ $(cat "$E2E_DIR/probe/rc") == 0 ]]
}

terminal_two_diskettes() {
  local m
  m=$(make_machine)
  e2e_start two "$m/disk1" TNSETUP_DRIVE_A="$m/disk1:$m/disk2" TNSETUP_DRIVE_C="$m/hd"
  e2e_wait_text two "C:\\TS\\"
  e2e_keys two F2
  e2e_wait_text two "Please insert Registration Pack Disk 2 into drive."
  e2e_assert_screen two "$prompt_screen"
  # A key without the swap: the wrong diskette, and Y to try again.
  e2e_keys two Enter
  e2e_wait_text two "Continue? (press Y or N):"
  e2e_assert_contains "question screen" "That is the wrong diskette." "$(e2e_screen two)"
  e2e_keys two -l y
  e2e_wait_text two "Press any key when ready."
  e2e_keys two C-F4
  e2e_keys two Space
  e2e_wait_text two "Your selections have been setup in TN.EXE"
  e2e_assert_exit two 0
  e2e_assert_screen two "$saved_report"
  e2e_assert_terminal_restored two
  assert_installed "$m" copied
  assert_diskettes_untouched "$m"
}

terminal_two_images() {
  local m
  m=$(make_machine)
  make_images "$m"
  e2e_start images "$m/elsewhere" TNSETUP_DRIVE_A="$m/disk1.img:$m/disk2.img" TNSETUP_DRIVE_C="$m/hd"
  e2e_wait_text images "C:\\TS\\"
  e2e_keys images F2
  e2e_wait_text images "Please insert Registration Pack Disk 2 into drive."
  e2e_assert_screen images "$prompt_screen"
  e2e_keys images C-F4
  e2e_keys images Space
  e2e_wait_text images "Your selections have been setup in TN.EXE"
  e2e_assert_exit images 0
  e2e_assert_screen images "$saved_report"
  e2e_assert_terminal_restored images
  assert_installed "$m" copied
  assert_images_untouched "$m"
}

terminal_single_archive() {
  local m
  m=$(make_machine)
  e2e_start single "$m/single" TNSETUP_DRIVE_A="$m/single" TNSETUP_DRIVE_C="$m/hd"
  e2e_wait_text single "C:\\TS\\"
  e2e_keys single F2
  e2e_assert_exit single 0
  e2e_assert_screen single "$saved_report"
  assert_installed "$m" copied
}

terminal_declined() {
  local m
  m=$(make_machine)
  e2e_start declined "$m/disk1" TNSETUP_DRIVE_A="$m/disk1" TNSETUP_DRIVE_C="$m/hd"
  e2e_wait_text declined "C:\\TS\\"
  e2e_keys declined F2
  e2e_wait_text declined "Press any key when ready."
  e2e_keys declined Space
  e2e_wait_text declined "Continue? (press Y or N):"
  e2e_keys declined -l n
  e2e_wait_text declined "Press C after having read the above."
  e2e_assert_screen declined "$declined_screen"
  e2e_keys declined -l x
  e2e_keys declined -l c
  e2e_assert_exit declined 0
  e2e_assert_screen declined ""
  e2e_assert_eq "cursor after the run (x y from 0)" "0 23" "$(e2e_cursor declined)"
  e2e_assert_terminal_restored declined
  e2e_assert_eq "files in C:\\TS" "SERIF.OTL " "$(e2e_listing "$m/hd/TS")"
}

terminal_disk_full() {
  local m
  m=$(make_machine)
  e2e_start full "$m/single" TNSETUP_DRIVE_A="$m/single" TNSETUP_DRIVE_C="$m/hd" \
    TNSETUP_FREE_C="$(disk_full_bytes)"
  e2e_wait_text full "C:\\TS\\"
  e2e_keys full F2
  e2e_wait_text full "Press C after having read the above instructions."
  e2e_assert_screen full "$disk_full_screen"
  e2e_keys full -l C
  e2e_assert_exit full 0
  e2e_assert_terminal_restored full
  e2e_assert_eq "files in C:\\TS" "SANS.OTL SERIF.OTL " "$(e2e_listing "$m/hd/TS")"
  e2e_assert_same_file "$SAMPLE/files/SANS.OTL" "$m/hd/TS/SANS.OTL"
}

e2e_case "headless: two diskettes in one drive, Ctrl+F4 swap" headless_two_diskettes
e2e_case "headless: diskette images, and a folder then an image, Ctrl+F4 swap" headless_images
e2e_case "headless: single archive" headless_single_archive
e2e_case "headless: second diskette declined" headless_declined
e2e_case "headless: disk full" headless_disk_full
if terminal_front_end_present; then
  e2e_case "terminal: two diskettes, wrong diskette, Y, Ctrl+F4 swap" terminal_two_diskettes
  e2e_case "terminal: two diskette images, Ctrl+F4 swap" terminal_two_images
  e2e_case "terminal: single archive" terminal_single_archive
  e2e_case "terminal: second diskette declined" terminal_declined
  e2e_case "terminal: disk full" terminal_disk_full
else
  echo "skipped the terminal sessions: this build has no terminal front end"
fi

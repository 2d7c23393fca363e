# A whole configure session on a TN.EXE made here: both directories
# changed, help called up and closed, F2; then the bytes of TN.EXE, in
# which only the record's length bytes and characters may have changed.
# Also the Esc path, which leaves the file as it was, and a TN.EXE inside a
# diskette image, whose settings load but cannot be stored. Run once with a
# key script (headless) and, when this build has the terminal front end, in
# a tmux pane.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
source "$(dirname "${BASH_SOURCE[0]}")/screens.sh"

# TN.EXE: filler, the signature at offset 3000, the 160-byte record holding
# C:\TN\ and C:\TS\ with recognisable bytes behind the texts, more filler.
make_product() {
  local dir
  dir=$(e2e_mkdir)
  python3 - "$dir/TN.EXE" <<'PY'
import sys
def field(text, tail):
    return bytes([len(text)]) + text + bytes([tail]) * (79 - len(text))
head = b"MZ" + bytes(range(256)) * 11 + b"." * (3000 - 2 - 256 * 11)
record = field(b"C:\\TN\\", 0xA5) + field(b"C:\\TS\\", 0x5A)
with open(sys.argv[1], "wb") as out:
    out.write(head + b"314AR" + record + b"\x00\xff" * 500)
PY
  cp "$dir/TN.EXE" "$dir/original.bin"
  echo "$dir"
}

# Checks that TN.EXE in DIR is original.bin with the two texts of the record
# replaced by PROGRAM and TYPEFACE, nothing else changed.
assert_record() {
  local dir=$1 program=$2 typeface=$3
  python3 - "$dir/original.bin" "$dir/TN.EXE" "$program" "$typeface" <<'PY' || e2e_fail "TN.EXE bytes in $dir"
import sys
before = bytearray(open(sys.argv[1], "rb").read())
after = open(sys.argv[2], "rb").read()
at = 3000 + 5
for offset, text in ((0, sys.argv[3]), (80, sys.argv[4])):
    data = text.encode("ascii")
    before[at + offset] = len(data)
    before[at + offset + 1:at + offset + 1 + len(data)] = data
if bytes(before) != after:
    diffs = [i for i in range(max(len(before), len(after)))
             if i >= len(before) or i >= len(after) or before[i] != after[i]]
    print(f"sizes {len(before)} / {len(after)}; first differences at {diffs[:10]}", file=sys.stderr)
    sys.exit(1)
PY
}

assert_unchanged() {
  cmp -s "$1/original.bin" "$1/TN.EXE" || e2e_fail "TN.EXE in $1 was changed"
}

headless_session() {
  local dir
  dir=$(make_product)
  local keys='Enter Backspace Backspace Backspace Backspace Backspace Backspace "d:\prog" Enter'
  keys+=' Down Enter F1 Esc Backspace Backspace Backspace "fonts" Enter F1 Esc F2'
  e2e_assert_eq "exit code" 0 "$(e2e_run_headless "$dir" "$dir" "$keys")"
  e2e_assert_eq "report screen" "$(printf '%s\n' "$saved_report" | sed '/^$/d')" "$(sed '/^$/d' "$dir/screen.txt")"
  e2e_assert_eq "report row 11" "$(printf '%19s%s' '' 'Your selections have been setup in TN.EXE')" \
    "$(sed -n 11p "$dir/screen.txt")"
  assert_record "$dir" 'D:\PROG\' 'C:\FONTS\'
}

headless_unchanged_f2() {
  local dir
  dir=$(make_product)
  e2e_assert_eq "exit code" 0 "$(e2e_run_headless "$dir" "$dir" 'F2')"
  assert_record "$dir" 'C:\TN\' 'C:\TS\'
  assert_unchanged "$dir"
}

headless_esc() {
  local dir
  dir=$(make_product)
  e2e_assert_eq "exit code" 0 "$(e2e_run_headless "$dir" "$dir" 'Enter "x" Enter Esc')"
  e2e_assert_eq "report screen" "$(printf '%s\n' "$abandoned_report" | sed '/^$/d')" "$(sed '/^$/d' "$dir/screen.txt")"
  assert_unchanged "$dir"
}

# TN.EXE in the folder TN of a diskette image in drive A, made current by
# TNSETUP_CURRENT: its settings show, and F2 ends on the report that TN.EXE
# is not in the current directory, since a diskette image takes no writes.
headless_on_image() {
  local dir
  dir=$(make_product)
  e2e_image "$dir/a.img" TN/ "$dir/TN.EXE"
  cp "$dir/a.img" "$dir/a.img.before"
  local -a drive=(TNSETUP_DRIVE_A="$dir/a.img" 'TNSETUP_CURRENT=a:\tn')
  e2e_assert_eq "exit code waiting on the settings screen" 124 "$(e2e_run_headless "$dir" "$dir" Down "${drive[@]}")"
  e2e_assert_contains "settings screen" "│ Tessalin Directory │ C:\\TN\\" "$(cat "$dir/screen.txt")"
  e2e_assert_eq "exit code after F2" 0 "$(e2e_run_headless "$dir" "$dir" F2 "${drive[@]}")"
  e2e_assert_eq "report after F2" "$no_product_report" "$(cat "$dir/screen.txt")"
  cmp -s "$dir/a.img.before" "$dir/a.img" || e2e_fail "the image was changed"
}

# The terminal front end is there when a run in an empty directory ends
# normally instead of refusing to start.
terminal_front_end_present() {
  e2e_start probe "$(e2e_mkdir)"
  e2e_wait_file "$E2E_DIR/probe/rc" "tnsetup to end in session probe"
  [[ $(cat "$E2E_DIR/probe/rc") == 0 ]]
}

terminal_session() {
  local dir
  dir=$(make_product)
  e2e_start cfg "$dir"
  e2e_wait_text cfg "Press Esc to abandon NEW SETTINGS and Exit."
  e2e_assert_contains "settings screen" "│ Tessalin Directory │ C:\\TN\\                     │ Same" "$(e2e_screen cfg)"
  # Program directory: retyped as d:\prog.
  e2e_keys cfg Enter
  e2e_wait_text cfg "Tessalin Directory:  C:\\TN\\"
  e2e_keys cfg BSpace BSpace BSpace BSpace BSpace BSpace
  e2e_keys cfg -l 'd:\prog'
  e2e_wait_text cfg "Tessalin Directory:  d:\\prog"
  e2e_keys cfg Enter
  e2e_wait_text cfg "│ D:\\PROG\\"
  # Typeface directory, with its help page on the way.
  e2e_keys cfg Down Enter
  e2e_wait_text cfg "New TN Typeface Directory: C:\\TS\\"
  e2e_keys cfg F1
  e2e_wait_text cfg "Help - TN Typeface Directory Selection"
  e2e_keys cfg Escape
  e2e_wait_text cfg "New TN Typeface Directory: C:\\TS\\"
  e2e_keys cfg BSpace BSpace BSpace
  e2e_keys cfg -l 'fonts'
  e2e_wait_text cfg "New TN Typeface Directory: C:\\fonts"
  e2e_keys cfg Enter
  e2e_wait_text cfg "│ C:\\FONTS\\"
  # Help on the settings screen: the screen comes back as it was.
  local before
  before=$(e2e_screen cfg)
  e2e_keys cfg F1
  e2e_wait_text cfg "Help - TN Typeface Directory Selection"
  e2e_keys cfg Escape
  e2e_wait_text cfg "Press F1 for HELP."
  e2e_assert_eq "settings screen after help" "$before" "$(e2e_screen cfg)"
  e2e_keys cfg F2
  e2e_assert_exit cfg 0
  e2e_assert_screen cfg "$saved_report"
  e2e_assert_terminal_restored cfg
  assert_record "$dir" 'D:\PROG\' 'C:\FONTS\'
}

terminal_esc() {
  local dir
  dir=$(make_product)
  e2e_start esc "$dir"
  e2e_wait_text esc "Press Esc to abandon NEW SETTINGS and Exit."
  e2e_keys esc Enter
  e2e_wait_text esc "Tessalin Directory:  C:\\TN\\"
  e2e_keys esc -l 'x'
  e2e_keys esc Enter
  e2e_wait_text esc "│ C:\\TN\\X\\"
  e2e_keys esc Escape
  e2e_assert_exit esc 0
  e2e_assert_screen esc "$abandoned_report"
  assert_unchanged "$dir"
}

e2e_case "headless: both directories changed, help, F2" headless_session
e2e_case "headless: F2 without changes writes the same texts" headless_unchanged_f2
e2e_case "headless: Esc leaves TN.EXE unchanged" headless_esc
e2e_case "headless: TN.EXE inside a diskette image" headless_on_image
if terminal_front_end_present; then
  e2e_case "terminal: both directories changed, help, F2" terminal_session
  e2e_case "terminal: Esc leaves TN.EXE unchanged" terminal_esc
else
  echo "skipped the terminal sessions: this build has no terminal front end"
fi

# The unattended run's settings as a script meets them: a screen file that
# cannot be written is reported and fails the run, an empty variable is an
# unset one, a drive variable naming a file that is no diskette image or
# nothing at all is refused with its reason, and TNSETUP_CURRENT sets the
# directory the run starts in, or is refused when there is no such one.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

# A directory whose TN.EXE (with a settings record) stops on the settings
# screen for a key, and an empty one, which ends on its report at once.
work=$(e2e_mkdir)
mkdir "$work/configure" "$work/empty" "$work/folder"
python3 - "$work/configure/TN.EXE" <<'EOF'
import sys
record = b""
for directory in (b"C:\\TN\\", b"C:\\TS\\"):
    record += bytes([len(directory)]) + directory + b"\0" * (79 - len(directory))
with open(sys.argv[1], "wb") as out:
    out.write(b"MZ" + b"\0" * 62 + b"314AR" + record)
EOF
: >"$work/file"

# run DIR VAR=VALUE... : tnsetup in DIR without a terminal and with only the
# TNSETUP_ variables given; sets code and err (standard error).
run() {
  local dir=$1 variable
  shift
  local -a unset=()
  for variable in $(compgen -e); do [[ $variable == TNSETUP_* ]] && unset+=(-u "$variable"); done
  code=0
  (cd "$work/$dir" && env "${unset[@]}" "$@" setsid timeout 10 "$E2E_PROGRAM" </dev/null >/dev/null 2>"$work/err") ||
    code=$?
  err=$(cat "$work/err")
}

# Each row: directory, expected exit code, expected standard error ("" for
# none, \n between lines), then the variables.
screen_file_and_settings() {
  local row dir expected expected_err
  local -a rows=(
    "empty|0||TNSETUP_KEYS=Esc TNSETUP_SCREEN=$work/screen.txt"
    # A path that cannot take the file stops the start; one that fills up
    # is found at the end.
    "empty|125|tnsetup: TNSETUP_SCREEN: cannot write $work/missing/screen.txt: No such file or directory|TNSETUP_KEYS=Esc TNSETUP_SCREEN=$work/missing/screen.txt"
    "empty|125|tnsetup: TNSETUP_SCREEN: cannot write $work/folder: Is a directory|TNSETUP_KEYS=Esc TNSETUP_SCREEN=$work/folder"
    "empty|74|tnsetup: TNSETUP_SCREEN: cannot write /dev/full: No space left on device|TNSETUP_KEYS=Esc TNSETUP_SCREEN=/dev/full"
    # The attribute dump beside it fails alike.
    "empty|125|tnsetup: TNSETUP_ATTRIBUTES: cannot write $work/folder: Is a directory|TNSETUP_KEYS=Esc TNSETUP_ATTRIBUTES=$work/folder"
    # The run's own failure keeps its code: the script used up.
    "configure|124|tnsetup: the key script is used up while the program waits for a key\ntnsetup: TNSETUP_SCREEN: cannot write /dev/full: No space left on device|TNSETUP_KEYS=Down TNSETUP_SCREEN=/dev/full"
    "empty|0||TNSETUP_KEYS=Esc TNSETUP_SCREEN="
    # An empty key script is none: without a terminal the run cannot start.
    "empty|125|tnsetup: no terminal on standard input and output, and no key script in --keys, --keys-file or their variables|TNSETUP_KEYS="
    "empty|0||TNSETUP_KEYS=Esc TNSETUP_DRIVE_D= TNSETUP_FREE_C= TNSETUP_MEMORY= TNSETUP_VIDEO="
    "empty|0||TNSETUP_KEYS=Esc TNSETUP_VIDEO=MONO"
    "empty|125|tnsetup: TNSETUP_DRIVE_D: $work/file is not a FAT12, FAT16 or FAT32 image: shorter than a boot sector|TNSETUP_KEYS=Esc TNSETUP_DRIVE_D=$work/file"
    "empty|125|tnsetup: TNSETUP_DRIVE_A: no such folder or diskette image: $work/missing.img|TNSETUP_KEYS=Esc TNSETUP_DRIVE_A=$work/missing.img"
    # From the empty folder (drive C) to drive D, which holds TN.EXE and waits for a key.
    "empty|124|tnsetup: the key script is used up while the program waits for a key|TNSETUP_KEYS=Down TNSETUP_DRIVE_D=$work/configure TNSETUP_CURRENT=d:\\"
    "empty|125|tnsetup: TNSETUP_CURRENT: no such directory: C:\\NOPE|TNSETUP_KEYS=Esc TNSETUP_CURRENT=C:\\nope"
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r dir expected expected_err variables <<<"$row"
    printf -v expected_err '%b' "$expected_err"
    # shellcheck disable=SC2086 # the variables are words without blanks
    run "$dir" $variables
    e2e_assert_eq "exit code with $variables" "$expected" "$code"
    e2e_assert_eq "standard error with $variables" "$expected_err" "$err"
  done
  [[ $(wc -l <"$work/screen.txt") == 26 ]] || e2e_fail "the screen file written is not 26 lines"
}

e2e_case "TNSETUP_SCREEN that cannot be written; empty and other settings" screen_file_and_settings

# A key script in a file, with comments, or on standard input; the keys of
# one way only.
key_files() {
  local variable
  local -a unset=()
  for variable in $(compgen -e); do [[ $variable == TNSETUP_* ]] && unset+=(-u "$variable"); done
  cat >"$work/keys.txt" <<'KEYS'
# The settings screen: the program directory first.
Enter Backspace Backspace Backspace "FONTS\" Enter  # a new one
F2   # saved
KEYS
  local product code=0
  product=$(e2e_product_folder)
  (cd "$product" && env "${unset[@]}" "$E2E_PROGRAM" -K "$work/keys.txt" -s "$work/keyfile-screen.txt" \
    </dev/null >/dev/null 2>"$work/err") || code=$?
  e2e_assert_eq "exit code with a key file" 0 "$code"
  e2e_assert_contains "the report after a key file" "Your selections have been setup in TN.EXE" \
    "$(cat "$work/keyfile-screen.txt")"
  code=0
  (cd "$product" && printf 'Esc\n' | env "${unset[@]}" "$E2E_PROGRAM" -K - -s "$work/keyfile-screen.txt" \
    >/dev/null 2>"$work/err") || code=$?
  e2e_assert_eq "exit code with the key file on standard input" 0 "$code"
  e2e_assert_contains "the report after Esc from standard input" "No changes were made to TN.EXE" \
    "$(cat "$work/keyfile-screen.txt")"
  run empty TNSETUP_KEYS=Esc TNSETUP_KEYS_FILE="$work/keys.txt"
  e2e_assert_eq "exit code with both key scripts" 125 "$code"
  e2e_assert_eq "standard error with both key scripts" \
    "tnsetup: TNSETUP_KEYS and TNSETUP_KEYS_FILE both give a key script" "$err"
  run empty TNSETUP_KEYS_FILE="$work/missing.txt"
  e2e_assert_eq "standard error with a key file that is missing" \
    "tnsetup: TNSETUP_KEYS_FILE: cannot read $work/missing.txt: No such file or directory" "$err"
  printf 'F2 Bogus\n' >"$work/bad-keys.txt"
  run empty TNSETUP_KEYS_FILE="$work/bad-keys.txt"
  e2e_assert_eq "standard error with a key file that does not parse" \
    "tnsetup: TNSETUP_KEYS_FILE: unknown key in key script: Bogus" "$err"
}

e2e_case "key scripts in a file, with comments, and on standard input" key_files

# The command line as a user meets it: --help and --version on standard
# output whatever the settings, a wrong command line ending with one line
# and a pointer to --help on standard error and exit code 2, words that are not options ignored
# with one line saying so, an option winning over its variable, and the man
# page, --help and the bash completion naming the same options.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

work=$(e2e_mkdir)
mkdir "$work/empty"
SOURCE_DIR=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../..")

# run ARG... : tnsetup in the empty folder without a terminal and without
# the caller's TNSETUP_ variables (E2E_ENV adds some); sets code, out, err.
run() {
  local variable
  local -a unset=()
  for variable in $(compgen -e); do [[ $variable == TNSETUP_* ]] && unset+=(-u "$variable"); done
  code=0
  # shellcheck disable=SC2086 # E2E_ENV is words without blanks
  (cd "$work/empty" && env "${unset[@]}" ${E2E_ENV:-} "$E2E_PROGRAM" "$@" </dev/null >"$work/out" 2>"$work/err") ||
    code=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

help_and_version() {
  run --help
  e2e_assert_eq "exit code of --help" 0 "$code"
  e2e_assert_eq "standard error of --help" "" "$err"
  [[ $out == "Usage: tnsetup [OPTION]..."* ]] || e2e_fail "--help does not start with the usage line: $out"
  local usage=$out
  # Settings that cannot be used do not matter to --help.
  E2E_ENV="TNSETUP_MEMORY=lots TNSETUP_DRIVE_C=/nowhere" run -h
  e2e_assert_eq "exit code of -h" 0 "$code"
  e2e_assert_eq "-h" "$usage" "$out"
  run --version
  local version_output=$out
  run -V
  e2e_assert_eq "-V" "$version_output" "$out"
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$E2E_BUILD_DIR/CMakeCache.txt")
  e2e_assert_eq "exit code of --version" 0 "$code"
  e2e_assert_eq "--version" "tnsetup $version" "$out"
  (cd "$work/empty" && "$E2E_PROGRAM" --version >/dev/full 2>"$work/err") && code=0 || code=$?
  e2e_assert_eq "exit code of --version into a full disk" 74 "$code"
}

wrong_command_lines() {
  local row args message
  local -a rows=(
    "--bogus|unknown option '--bogus'"
    "-x|unknown option '-x'"
    "--v|ambiguous option '--v' (--video, --version)"
    "--memory|option '--memory' needs a value"
    "-k|option '-k' needs a value"
    "--help=1|option '--help' takes no value"
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r args message <<<"$row"
    # shellcheck disable=SC2086 # the arguments are words without blanks
    run $args
    e2e_assert_eq "exit code of tnsetup $args" 2 "$code"
    e2e_assert_eq "standard output of tnsetup $args" "" "$out"
    # One line, and where to look, as GNU tools have it.
    e2e_assert_eq "standard error of tnsetup $args" \
      "tnsetup: $message"$'\n'"Try 'tnsetup --help' for more information." "$err"
  done
}

ignored_words_and_values() {
  run install now -k Esc -s "$work/screen.txt"
  e2e_assert_eq "exit code with words that are not options" 0 "$code"
  e2e_assert_eq "standard error with words that are not options" \
    "tnsetup: words that are not options are ignored: install now" "$err"
  e2e_assert_contains "the screen of the run" "The file TN.EXE is not in the current directory." \
    "$(cat "$work/screen.txt")"
  # The option wins over the variable; a value it cannot use stops the start.
  rm -f "$work/screen.txt" "$work/variable.txt"
  E2E_ENV="TNSETUP_SCREEN=$work/variable.txt TNSETUP_KEYS=Down" run --screen="$work/screen.txt" --keys Esc
  e2e_assert_eq "exit code with options over variables" 0 "$code"
  [[ -f $work/screen.txt && ! -e $work/variable.txt ]] || e2e_fail "--screen did not win over TNSETUP_SCREEN"
  E2E_ENV="TNSETUP_MEMORY=80000" run -k Esc --memory 1e6
  e2e_assert_eq "exit code with --memory 1e6" 125 "$code"
  e2e_assert_eq "standard error with --memory 1e6" "tnsetup: --memory: expected a number of bytes up to 655360" "$err"
  run -k Esc -d "$work/empty"
  e2e_assert_eq "exit code with a drive without its letter" 125 "$code"
  run -k Esc -s "$work/missing/screen.txt"
  e2e_assert_eq "exit code with a screen file that cannot be written" 125 "$code"
  e2e_assert_eq "standard error with a screen file that cannot be written" \
    "tnsetup: --screen: cannot write $work/missing/screen.txt: No such file or directory" "$err"
}

# On a terminal the line comes below the last screen, which would clear it
# away if it came before.
ignored_words_on_a_terminal() {
  E2E_ARGS=(install now)
  e2e_start words "$work/empty"
  E2E_ARGS=()
  e2e_assert_exit words 0
  local screen
  screen=$(e2e_screen words)
  e2e_assert_contains "the terminal after the run" "The file TN.EXE is not in the current directory." "$screen"
  e2e_assert_eq "the last line on the terminal" "tnsetup: words that are not options are ignored: install now" \
    "$(grep -v '^$' <<<"$screen" | tail -n 1)"
}

# The option names (-d, --drive, ...) in the man page's OPTIONS section, in
# --help's option lines and in the bash completion's list, each sorted.
same_options_everywhere() {
  e2e_need mandoc col || return 0
  local man help completion
  man=$(mandoc -Tascii "$SOURCE_DIR/docs/tnsetup.1" | col -b | sed -n '/^OPTIONS/,/^[A-Z]/p' |
    grep -E '^ {7}-' | grep -oE -- '--?[A-Za-z][a-z-]*' | sort -u)
  run --help
  help=$(grep -E '^ +-' <<<"$out" | grep -oE -- '(^|[ ,])--?[A-Za-z][a-z-]*' | tr -d ' ,' | sort -u)
  completion=$(bash -c 'source "$1"; COMP_LINE="tnsetup -"; COMP_POINT=${#COMP_LINE}; _tnsetup
    printf "%s\n" "${COMPREPLY[@]}"' _ "$SOURCE_DIR/packaging/bash-completion/tnsetup" | sort -u)
  [[ -n $man && -n $help ]] || e2e_fail "no options found in the man page or --help"
  e2e_assert_eq "the man page's options against --help's" "$help" "$man"
  e2e_assert_eq "the bash completion's options against --help's" "$help" "$completion"
}

# Key names after -k, --keys= and inside a quoted script: each candidate
# replaces what readline completes, the token alone or the script from its
# open quote on.
key_names_completed() {
  local script=$SOURCE_DIR/packaging/bash-completion/tnsetup entry line
  local -a cases=(
    "tnsetup -k Pg|PgUp PgDn "
    "tnsetup -k +do|+Down "
    "tnsetup --keys=esc|Esc "
    "tnsetup -k 'F2 Ctrl-F1|F2 Ctrl-F1 F2 Ctrl-F10 F2 Ctrl-F11 F2 Ctrl-F12 "
    "tnsetup -k \"F2 sh|F2 Shift-Tab F2 Shift- "
    "tnsetup -k 'F2 Space' -s x -k 'c Alt-Z|c Alt-Z "
    "tnsetup -k F2 Pg|"
  )
  for entry in "${cases[@]}"; do
    line=${entry%%|*}
    e2e_assert_eq "completion of $line" "${entry#*|}" "$(bash -c 'source "$1"; COMP_LINE=$2; COMP_POINT=${#COMP_LINE}
      _tnsetup; for word in "${COMPREPLY[@]}"; do printf "%s " "$word"; done' _ "$script" "$line")"
  done
}

e2e_case "--help and --version" help_and_version
e2e_case "unknown options and missing values: exit code 2 and one line" wrong_command_lines
e2e_case "words that are not options, and options over variables" ignored_words_and_values
e2e_case "words that are not options, on a terminal" ignored_words_on_a_terminal
e2e_case "the man page, --help and the completion name the same options" same_options_everywhere
e2e_case "the completion of key names in a key script" key_names_completed

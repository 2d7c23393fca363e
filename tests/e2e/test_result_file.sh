# The result file of --result and TNSETUP_RESULT at every kind of end: the
# reports of the three modes, the installation's error screen, a run-time
# error, the key script used up, a start that fails, and a stop signal
# whose exit code a run-time error could have too; a result file that
# cannot be written.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

# result WORKDIR ARG... : tnsetup headless in WORKDIR with the arguments
# given and --result; prints its exit code, then the result file's lines.
result() {
  local workdir=$1 variable code=0
  shift
  local -a unset=()
  for variable in $(compgen -e); do [[ $variable == TNSETUP_* ]] && unset+=(-u "$variable"); done
  rm -f "$E2E_DIR/result.txt"
  (cd "$workdir" && exec env "${unset[@]}" "$E2E_PROGRAM" --result "$E2E_DIR/result.txt" "$@" \
    </dev/null >/dev/null 2>"$E2E_DIR/stderr") || code=$?
  echo "exit $code"
  cat "$E2E_DIR/result.txt" 2>/dev/null || echo "no result file"
}

# expected MODE OUTCOME STATUS PROGRAM TYPEFACE CODE END [FAILURE] : the
# lines result prints.
expected() {
  printf '%s\n' "exit $6" "Mode=$1" "Outcome=$2" "ExpandStatus=$3" "ProgramDir=$4" "TypefaceDir=$5" "ExitCode=$6" \
    "End=$7" "StartFailure=${8:-}"
}

normal_ends() {
  local product installing empty broken
  product=$(e2e_product_folder 'C:\APPS\')
  e2e_assert_eq "configure, Esc" "$(expected configure 1 0 'C:\APPS\' 'C:\TS\' 0 report)" "$(result "$product" -k Esc)"
  e2e_assert_eq "configure, F2 on a new directory" "$(expected configure 2 0 'C:\NEW\' 'C:\TS\' 0 report)" \
    "$(result "$product" -k 'Enter Backspace Backspace Backspace Backspace Backspace "NEW\" Enter F2')"
  installing=$(e2e_sample_machine)
  e2e_assert_eq "an installation" "$(expected install 2 0 'C:\TN\' 'C:\TS\' 0 report)" \
    "$(result "$installing/disk1" -k 'F2 Ctrl-F4 Space' -d "A=$installing/disk1:$installing/disk2" \
      -d "C=$installing/c")"
  [[ -f $installing/c/TN/TN.EXE ]] || e2e_fail "the installation did not install"
  # Room for part of the first archive: the disk-full screen, left with C.
  installing=$(e2e_sample_machine)
  e2e_assert_eq "an installation onto a full disk" "$(expected install 2 101 'C:\TN\' 'C:\TS\' 0 error-screen)" \
    "$(result "$installing/disk1" -k 'F2 "c"' -d "A=$installing/disk1" -d "C=$installing/c" --free C=4000)"
  empty=$(e2e_mkdir)
  e2e_assert_eq "an empty folder" "$(expected report 6 0 'C:\TN\' 'C:\TS\' 0 report)" "$(result "$empty" -k Esc)"
  # The program directory on a drive that does not exist, made current at
  # the end of an installation with nothing to expand.
  broken=$(e2e_mkdir)
  : >"$broken/TNA.PRG"
  e2e_assert_eq "a run-time error" "$(expected install 2 0 'Q:\TN\' 'C:\TS\' 15 runtime-error)" \
    "$(result "$broken" -k 'Enter Backspace Backspace Backspace Backspace Backspace Backspace "Q:\TN\" Enter F2')"
  # The F2 above stored C:\NEW\.
  e2e_assert_eq "the key script used up" "$(expected configure 0 0 'C:\NEW\' 'C:\TS\' 124 script-used-up)" \
    "$(result "$product" -k Down)"
}

failed_starts() {
  local empty
  empty=$(e2e_mkdir)
  e2e_assert_eq "a value that cannot be used" \
    "$(expected '' 0 0 '' '' 125 start-failed '--memory: expected a number of bytes up to 655360')" \
    "$(result "$empty" -k Esc --memory lots)"
  e2e_assert_eq "no terminal and no key script" \
    "$(expected '' 0 0 '' '' 125 start-failed \
      'no terminal on standard input and output, and no key script in --keys or TNSETUP_KEYS')" "$(result "$empty")"
  e2e_assert_eq "a key script that does not parse" \
    "$(expected '' 0 0 '' '' 125 start-failed 'unknown key in key script: Escape')" "$(result "$empty" -k Escape)"
  # A wrong command line is no run: no result file.
  e2e_assert_eq "a wrong command line" "$(printf '%s\n' "exit 2" "no result file")" "$(result "$empty" --bogus)"
}

# SIGVTALRM ends the run with 154, as a data error (run-time error 154)
# would: the result file tells them apart.
signal_end() {
  local product
  product=$(e2e_product_folder)
  e2e_start sig "$product" "TNSETUP_RESULT=$E2E_DIR/signal.txt"
  e2e_wait_text sig "Tessalin Directory"
  kill -s VTALRM "$(e2e_pid sig)"
  e2e_assert_exit sig 154
  e2e_assert_eq "the result after SIGVTALRM" "$(expected configure 0 0 'C:\TN\' 'C:\TS\' 154 signal | tail -n +2)" \
    "$(cat "$E2E_DIR/signal.txt")"
}

unwritable_result() {
  local empty product
  empty=$(e2e_mkdir)
  product=$(e2e_product_folder)
  e2e_assert_eq "a normal end with a result file in a missing folder" "$(printf '%s\n' "exit 74" "no result file")" \
    "$(result "$empty" -k Esc --result "$E2E_DIR/missing/result.txt")"
  e2e_assert_eq "its message" "tnsetup: --result: cannot write $E2E_DIR/missing/result.txt: No such file or directory" \
    "$(cat "$E2E_DIR/stderr")"
  # The run's own failure keeps its code.
  e2e_assert_eq "the script used up, with a result file on a full disk" "$(printf '%s\n' "exit 124" "no result file")" \
    "$(result "$product" -k Down --result /dev/full)"
  # The screen file's failure is in the result file, which is written.
  e2e_assert_eq "a screen file that cannot be written" "$(expected report 6 0 'C:\TN\' 'C:\TS\' 74 report)" \
    "$(result "$empty" -k Esc -s "$E2E_DIR/missing/screen.txt")"
}

e2e_case "the reports, the error screen, a run-time error, the script used up" normal_ends
e2e_case "starts that fail" failed_starts
e2e_case "a stop signal" signal_end
e2e_case "a result file that cannot be written" unwritable_result

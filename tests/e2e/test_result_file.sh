# The result file of --result and TNSETUP_RESULT at every kind of end: the
# reports of the three modes, the installation's error screen, a run-time
# error, the key script used up, a start that fails, and a stop signal
# whose exit code a run-time error could have too; a result file that
# cannot be written, and one on standard output.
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

# expected MODE OUTCOME STATUS PROGRAM TYPEFACE CODE END RESULT [FAILURE] :
# the lines result prints.
expected() {
  printf '%s\n' "exit $6" "Mode=$1" "Outcome=$2" "ExpandStatus=$3" "ProgramDir=$4" "TypefaceDir=$5" "ExitCode=$6" \
    "End=$7" "StartFailure=${9:-}" "Result=$8"
}

normal_ends() {
  local product installing empty broken
  product=$(e2e_product_folder 'C:\APPS\')
  e2e_assert_eq "configure, Esc" "$(expected configure 1 0 'C:\APPS\' 'C:\TS\' 0 report abandoned)" "$(result "$product" -k Esc)"
  e2e_assert_eq "configure, F2 on a new directory" "$(expected configure 2 0 'C:\NEW\' 'C:\TS\' 0 report saved)" \
    "$(result "$product" -k 'Enter Backspace Backspace Backspace Backspace Backspace "NEW\" Enter F2')"
  installing=$(e2e_sample_machine)
  e2e_assert_eq "an installation" "$(expected install 2 0 'C:\TN\' 'C:\TS\' 0 report installed)" \
    "$(result "$installing/disk1" -k 'F2 Ctrl-F4 Space' -d "A=$installing/disk1:$installing/disk2" \
      -d "C=$installing/c")"
  [[ -f $installing/c/TN/TN.EXE ]] || e2e_fail "the installation did not install"
  # Disk 2 declined: the error screen, left with c.
  installing=$(e2e_sample_machine)
  e2e_assert_eq "an installation whose second diskette is declined" \
    "$(expected install 2 1 'C:\TN\' 'C:\TS\' 0 error-screen install-failed)" \
    "$(result "$installing/disk1" -k 'F2 Space n c' -d "A=$installing/disk1" -d "C=$installing/c")"
  # Room for part of the first archive: the disk-full screen, left with C.
  installing=$(e2e_sample_machine)
  e2e_assert_eq "an installation onto a full disk" "$(expected install 2 101 'C:\TN\' 'C:\TS\' 0 error-screen install-failed)" \
    "$(result "$installing/disk1" -k 'F2 "c"' -d "A=$installing/disk1" -d "C=$installing/c" --free C=4000)"
  empty=$(e2e_mkdir)
  e2e_assert_eq "an empty folder" "$(expected report 6 0 'C:\TN\' 'C:\TS\' 0 report not-found)" "$(result "$empty" -k Esc)"
  # The program directory on a drive that does not exist, made current at
  # the end of an installation with nothing to expand.
  broken=$(e2e_mkdir)
  : >"$broken/TNA.PRG"
  e2e_assert_eq "a run-time error" "$(expected install 2 0 'Q:\TN\' 'C:\TS\' 15 runtime-error install-failed)" \
    "$(result "$broken" -k 'Enter Backspace Backspace Backspace Backspace Backspace Backspace "Q:\TN\" Enter F2')"
  # The F2 above stored C:\NEW\.
  e2e_assert_eq "the key script used up" "$(expected configure 0 0 'C:\NEW\' 'C:\TS\' 124 script-used-up script-used-up)" \
    "$(result "$product" -k Down)"
}

failed_starts() {
  local empty
  empty=$(e2e_mkdir)
  e2e_assert_eq "a value that cannot be used" \
    "$(expected '' 0 0 '' '' 125 start-failed start-failed '--memory: expected a number of bytes up to 655360')" \
    "$(result "$empty" -k Esc --memory lots)"
  e2e_assert_eq "no terminal and no key script" \
    "$(expected '' 0 0 '' '' 125 start-failed start-failed \
      'no terminal on standard input and output, and no key script in --keys, --keys-file or their variables')" \
    "$(result "$empty")"
  e2e_assert_eq "a key script that does not parse" \
    "$(expected '' 0 0 '' '' 125 start-failed start-failed 'unknown key in key script: Escape')" "$(result "$empty" -k Escape)"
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
  e2e_assert_eq "the result after SIGVTALRM" "$(expected configure 0 0 'C:\TN\' 'C:\TS\' 154 signal signal | tail -n +2)" \
    "$(cat "$E2E_DIR/signal.txt")"
}

# A path in a missing folder, or one that names a folder, stops the start
# before anything is installed; a file that fills up is found at the end.
unwritable_result() {
  local empty product installing
  empty=$(e2e_mkdir)
  product=$(e2e_product_folder)
  installing=$(e2e_sample_machine)
  e2e_assert_eq "a result file in a missing folder" "$(printf '%s\n' "exit 125" "no result file")" \
    "$(result "$installing/disk1" -k F2 -d "A=$installing/disk1:$installing/disk2" -d "C=$installing/c" \
      --result "$E2E_DIR/missing/result.txt")"
  e2e_assert_eq "its message" "tnsetup: --result: cannot write $E2E_DIR/missing/result.txt: No such file or directory" \
    "$(cat "$E2E_DIR/stderr")"
  e2e_assert_eq "what was installed" "" "$(e2e_listing "$installing/c")"
  e2e_assert_eq "a screen file that names a folder" \
    "$(expected '' 0 0 '' '' 125 start-failed start-failed "--screen: cannot write $E2E_DIR: Is a directory")" \
    "$(result "$installing/disk1" -k F2 -d "A=$installing/disk1:$installing/disk2" -d "C=$installing/c" \
      -s "$E2E_DIR")"
  e2e_assert_eq "what was installed" "" "$(e2e_listing "$installing/c")"
  # The run's own failure keeps its code.
  e2e_assert_eq "the script used up, with a result file on a full disk" "$(printf '%s\n' "exit 124" "no result file")" \
    "$(result "$product" -k Down --result /dev/full)"
  # The screen file's failure is in the result file, which is written.
  e2e_assert_eq "a screen file that cannot be written in full" \
    "$(expected report 6 0 'C:\TN\' 'C:\TS\' 74 report not-found)" "$(result "$empty" -k Esc -s /dev/full)"
}

# --result - and /dev/stdout: the standard output as the shell gave it,
# the lines after what stands there and before what follows.
result_on_standard_output() {
  local empty out=$E2E_DIR/stdout.txt variable path
  empty=$(e2e_mkdir)
  local -a unset=()
  for variable in $(compgen -e); do [[ $variable == TNSETUP_* ]] && unset+=(-u "$variable"); done
  for path in - /dev/stdout; do
    (cd "$empty" && {
      echo before
      env "${unset[@]}" "$E2E_PROGRAM" -k Esc --result "$path" </dev/null 2>/dev/null
      echo after
    } >"$out")
    e2e_assert_eq "--result $path after other output" \
      "$(printf '%s\n' before; expected report 6 0 'C:\TN\' 'C:\TS\' 0 report not-found | tail -n +2; echo after)" \
      "$(cat "$out")"
  done
}

e2e_case "the reports, the error screen, a run-time error, the script used up" normal_ends
e2e_case "starts that fail" failed_starts
e2e_case "a stop signal" signal_end
e2e_case "a result file that cannot be written" unwritable_result
e2e_case "the result on standard output, after what stands there" result_on_standard_output

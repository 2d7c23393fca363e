# Signals to tnsetup in a tmux pane. SIGTERM, SIGHUP and SIGINT while it
# waits at each of its screens, and every signal whose default ends a
# process at the settings screen and during the expansion of a large
# member: it ends with exit code 128 + the signal's number, the pane's
# terminal settings (stty -g) are as before the run, the cursor is visible,
# and every member file on the disk is either complete or not there.
# SIGXFSZ changes nothing; SIGSTOP and SIGCONT give the program its
# terminal back as it had it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

sample=$E2E_BUILD_DIR/sample
[[ -f $sample/disk1/TN1.PRG && -f $sample/disk2/TN2.PRG ]] || e2e_fail "no sample set under $sample"

# Every regular file under DIR/c is one of the sample's files, byte for
# byte, except the copy of the setup program, which must equal ZERODUD.EXE.
assert_no_partial_files() {
  local dir=$1 file name
  while IFS= read -r -d '' file; do
    name=$(basename "$file")
    [[ -f $sample/files/$name ]] || e2e_fail "unexpected file $file"
    cmp -s "$sample/files/$name" "$file" || e2e_fail "half-written file $file"
  done < <(find "$dir/c" -type f -print0)
}

# The screens and the keys that lead to each, after the settings screen.
declare -A lead_keys=(
  [settings]=""
  [entry]="Enter"
  [help]="F1"
  [disk2]="F2"
  [diskfull]="F2"
)
declare -A wait_text=(
  [settings]="Tessalin Directory"
  [entry]="to confirm your directory"
  [help]="Help - TN Directory Selection"
  [disk2]="Please insert Registration Pack Disk 2 into drive."
  [diskfull]="The disk became full while expanding the program files."
)

case_number=0
screen="" signal=""
signal_at_screen() {
  local number dir name free=()
  number=$(kill -l "$signal")
  dir=$(e2e_sample_machine)
  name="s$((case_number += 1))"
  # The disk-full screen: room for the first archive's members only in part.
  [[ $screen == diskfull ]] && free=(TNSETUP_FREE_C=4000)
  e2e_start "$name" "$dir/disk1" "TNSETUP_DRIVE_A=$dir/disk1:$dir/disk2" "TNSETUP_DRIVE_C=$dir/c" "${free[@]}"
  e2e_wait_text "$name" "Tessalin Directory"
  [[ -n ${lead_keys[$screen]} ]] && e2e_keys "$name" "${lead_keys[$screen]}"
  e2e_wait_text "$name" "${wait_text[$screen]}"
  kill -s "$signal" "$(e2e_pid "$name")"
  e2e_assert_exit "$name" $((128 + number))
  e2e_assert_terminal_restored "$name"
  e2e_assert_eq "cursor visible after SIG$signal" 1 "$(e2e_cursor_visible "$name")"
  assert_no_partial_files "$dir"
  if [[ $screen == disk2 ]]; then
    # The first diskette's members are all there, the second's not yet.
    local member
    for member in TN/TN.EXE TN/README.TXT TN/PROFILE.TN TS/SERIF.OTL; do
      [[ -f $dir/c/$member ]] || e2e_fail "$member missing after $signal at the disk prompt"
    done
    [[ ! -e $dir/c/TS/SANS.OTL && ! -e $dir/c/TS/DISPLAY.OTL ]] || e2e_fail "a member of disk 2 appeared"
  fi
}

for screen in settings entry help disk2 diskfull; do
  for signal in TERM HUP INT; do
    e2e_case "SIG$signal at the $screen screen" signal_at_screen
  done
done

# Every signal whose default action ends the process, but those that only
# a fault of the program itself raises.
stop_signals=(HUP INT QUIT TERM USR1 USR2 PIPE ALRM VTALRM PROF IO PWR STKFLT XCPU RTMIN RTMAX)

signal_at_the_settings_screen() {
  local name="set$signal"
  e2e_start "$name" "$(e2e_sample_machine)/disk1"
  e2e_wait_text "$name" "Press F1 for HELP."
  kill -s "$signal" "$(e2e_pid "$name")"
  e2e_assert_exit "$name" $((128 + $(kill -l "$signal")))
  e2e_assert_terminal_restored "$name"
  e2e_assert_cursor_below_screen "$name"
}

# The expansion of a member of gigabytes, stopped once the member's file
# has been made: the half-written file goes.
big_archive=$E2E_DIR/BIG.PRG
e2e_make_zero_archive "$big_archive" BIG.DAT 3000000000
signal_during_expansion() {
  local name="exp$signal" dir deadline=$((SECONDS + E2E_TIMEOUT))
  dir=$(e2e_mkdir)
  ln "$big_archive" "$dir/TN1.PRG"
  e2e_start "$name" "$dir"
  e2e_wait_text "$name" "Press F1 for HELP."
  e2e_keys "$name" F2
  until [[ -e $dir/TN/BIG.DAT ]]; do
    ((SECONDS < deadline)) || e2e_fail "BIG.DAT never made"
    sleep 0.01
  done
  kill -s "$signal" "$(e2e_pid "$name")"
  e2e_assert_exit "$name" $((128 + $(kill -l "$signal")))
  e2e_assert_terminal_restored "$name"
  e2e_assert_eq "cursor visible after SIG$signal" 1 "$(e2e_cursor_visible "$name")"
  [[ ! -e $dir/TN/BIG.DAT ]] || e2e_fail "the half-written BIG.DAT is left after SIG$signal"
}

for signal in "${stop_signals[@]}"; do
  e2e_case "SIG$signal at the settings screen" signal_at_the_settings_screen
  e2e_case "SIG$signal during the expansion" signal_during_expansion
done

# SIGXFSZ is ignored: the run goes on, and ends as usual.
file_size_signal_ignored() {
  local dir
  dir=$(e2e_mkdir)
  e2e_make_product "$dir/TN.EXE"
  e2e_start xfsz "$dir"
  e2e_wait_text xfsz "Press F1 for HELP."
  kill -s XFSZ "$(e2e_pid xfsz)"
  e2e_keys xfsz Escape
  e2e_wait_text xfsz "Returning to DOS"
  e2e_assert_exit xfsz 0
}

# Stopped by SIGSTOP, the program cannot give the terminal back; meanwhile
# the terminal is made cooked and written over. SIGCONT draws the whole
# screen again and puts the program's modes back: Esc is a key at once.
stop_and_continue() {
  local dir before tty pid deadline
  dir=$(e2e_mkdir)
  e2e_make_product "$dir/TN.EXE"
  e2e_start cont "$dir"
  e2e_wait_text cont "Press F1 for HELP."
  before=$(e2e_screen cont)
  pid=$(e2e_pid cont)
  tty=$(e2e_tmux cont display -p -t e2e '#{pane_tty}')
  kill -STOP "$pid"
  e2e_wait_stopped "$pid"
  stty -F "$tty" sane
  printf '\e[H\e[2Jwritten over' >"$tty"
  e2e_wait_text cont "written over"
  kill -CONT "$pid"
  deadline=$((SECONDS + E2E_TIMEOUT))
  until [[ $(e2e_screen cont) == "$before" ]]; do
    ((SECONDS < deadline)) || e2e_fail "the screen was not drawn again after SIGCONT"
    sleep 0.05
  done
  e2e_keys cont Escape
  e2e_wait_text cont "Returning to DOS"
  e2e_assert_exit cont 0
  e2e_assert_terminal_restored cont
}

e2e_case "SIGXFSZ ignored" file_size_signal_ignored
e2e_case "SIGSTOP, the terminal changed, SIGCONT" stop_and_continue

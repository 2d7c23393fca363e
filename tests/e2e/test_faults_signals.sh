# SIGTERM, SIGHUP and SIGINT while tnsetup waits at each of its screens in a
# tmux pane: it ends with exit code 128 + the signal's number, the pane's
# terminal settings (stty -g) are as before the run, and every member file
# on the disk is either complete or not there.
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

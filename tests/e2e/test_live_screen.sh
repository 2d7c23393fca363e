# The terminal follows the screen while the program works without waiting
# for a key (tmux): the progress line of a long copy and of the expansion
# of a large member appear while the work goes on, and a stop signal ends
# the work where it is, the signature search of a huge TN.EXE included,
# removing the file being written.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

# Waits until tnsetup in session NAME has a file named FILE open.
wait_for_open_file() {
  local name=$1 file=$2 pid deadline=$((SECONDS + E2E_TIMEOUT))
  pid=$(e2e_pid "$name")
  until ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "/$file\$"; do
    ((SECONDS < deadline)) || e2e_fail "tnsetup in session $name never opened $file"
    sleep 0.02
  done
}

# ZERODUD.EXE of 3.5 GiB (sparse, so it is read at once, but written out in
# full): the copy's line shows on row 3 while it runs; SIGTERM then ends
# the run and removes the half-made copy.
copy_progress() {
  local dir
  dir=$(e2e_sample_machine)
  truncate -s 3584M "$dir/disk1/ZERODUD.EXE"
  e2e_start copy "$dir/disk1" "TNSETUP_DRIVE_A=$dir/disk1:$dir/disk2" "TNSETUP_DRIVE_C=$dir/c"
  e2e_wait_text copy "Press F1 for HELP."
  e2e_keys copy F2
  e2e_wait_text copy "Copying: ZERODUD.EXE      To: C:\\TN\\ZERODUD.EXE"
  kill -TERM "$(e2e_pid copy)"
  e2e_assert_exit copy 143
  [[ ! -e $dir/c/TN/ZERODUD.EXE ]] || e2e_fail "the half-made copy of ZERODUD.EXE is left"
  e2e_assert_terminal_restored copy
}

# A member that expands to 3 GB: its line shows while it is expanded.
expansion_progress() {
  local dir
  dir=$(e2e_mkdir)
  e2e_make_zero_archive "$dir/TN1.PRG" BIG.DAT 3000000000
  e2e_start expand "$dir"
  e2e_wait_text expand "Press F1 for HELP."
  e2e_keys expand F2
  e2e_wait_text expand "Expanding:  BIG.DAT  To:  C:\\TN\\BIG.DAT"
  kill -TERM "$(e2e_pid expand)"
  e2e_assert_exit expand 143
  [[ ! -e $dir/TN/BIG.DAT ]] || e2e_fail "the half-expanded BIG.DAT is left"
}

# The signature at the end of a TN.EXE of 3.5 GiB: SIGTERM during the search
# ends the run there, before the settings screen is ever drawn.
stop_during_search() {
  local dir
  dir=$(e2e_mkdir)
  e2e_make_product "$dir/TN.EXE" "" "" $((3584 * 1024 * 1024))
  e2e_start search "$dir"
  wait_for_open_file search TN.EXE
  kill -TERM "$(e2e_pid search)"
  e2e_assert_exit search 143
  e2e_assert_screen search ""
  e2e_assert_terminal_restored search
}

e2e_case "the progress line of a long copy" copy_progress
e2e_case "the progress line of a large member" expansion_progress
e2e_case "SIGTERM during the search of a huge TN.EXE" stop_during_search

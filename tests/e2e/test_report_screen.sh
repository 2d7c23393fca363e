# tnsetup on a real terminal (tmux): the report of a directory without the
# product, the screen and cursor it leaves behind, the terminal given back
# on a normal end, after a fatal run-time error and on a signal, Ctrl-C as a key, a terminal too small,
# the monochrome adapter, and the refusal to run without any terminal.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
source "$(dirname "${BASH_SOURCE[0]}")/screens.sh"

# The SGR sequences that tmux shows right before TEXT on the screen's rows
# in ATTRIBUTES (capture-pane -e), e.g. "\e[0;7m\e[39m\e[49m".
sgr_before() {
  local text=$1 attributes=$2 pattern
  pattern=$'((\e\\[[0-9;]*m)+)'"$text"
  [[ $attributes =~ $pattern ]] || e2e_fail "no \"$text\" on the screen: $(printf '%q' "$attributes")"
  printf '%s' "${BASH_REMATCH[1]}"
}

report_in_empty_directory() {
  e2e_start report "$(e2e_mkdir)"
  e2e_assert_exit report 0
  # Read after the end: the report stays on the terminal's normal screen.
  e2e_assert_screen report "$no_product_report"
  e2e_assert_eq "cursor after the run (x y from 0)" "0 23" "$(e2e_cursor report)"
  e2e_assert_eq "cursor visible after the run" 1 "$(e2e_cursor_visible report)"
  e2e_assert_terminal_restored report
}

# Light grey on black for the highlighted item (attribute 0x70), white for
# the rest; Ctrl-C is a key like any other; a lone Esc abandons the screen.
ctrl_c_is_a_key() {
  e2e_start keys "$(e2e_product_folder)"
  e2e_wait_text keys "Press Esc to abandon NEW SETTINGS and Exit."
  local sgr
  sgr=$(sgr_before "Tessalin Directory" "$(e2e_screen_attrs keys)")
  e2e_assert_contains "colours of the highlighted item" $'\e[30m' "$sgr"
  e2e_assert_contains "colours of the highlighted item" $'\e[47m' "$sgr"
  e2e_keys keys C-c C-\\ C-z
  e2e_keys keys Escape
  e2e_wait_text keys "Returning to DOS"
  e2e_assert_exit keys 0
  e2e_assert_terminal_restored keys
}

sigterm_while_waiting_for_a_key() {
  e2e_start term "$(e2e_product_folder)"
  e2e_wait_text term "Press F1 for HELP."
  local before
  before=$(e2e_screen term)
  kill -TERM "$(e2e_pid term)"
  e2e_assert_exit term 143
  e2e_assert_terminal_restored term
  # The frame reaches row 25: the prompt's new row scrolls it up by one.
  e2e_assert_eq "screen kept after SIGTERM" "$before" "$(e2e_screen_and_history term)"
  e2e_assert_cursor_below_screen term
}

# A fatal run-time error (the program directory on a drive that does not
# exist, made current at the end of an installation with nothing to
# expand): its line stays, the cursor visible below it.
runtime_error() {
  local dir
  dir=$(e2e_mkdir)
  : >"$dir/TNA.PRG"
  e2e_start fatal "$dir"
  e2e_wait_text fatal "Press F1 for HELP."
  e2e_keys fatal Enter
  e2e_wait_text fatal "Tessalin Directory:"
  e2e_keys fatal BSpace BSpace BSpace BSpace BSpace BSpace
  e2e_keys fatal -l 'Q:\TN\'
  e2e_keys fatal Enter
  e2e_wait_text fatal "Q:\\TN\\"
  e2e_keys fatal F2
  e2e_assert_exit fatal 15
  # What standard error held comes below the screen, where the cursor was
  # left.
  e2e_assert_screen fatal "$(printf '%s\n' "Runtime error 015 at change drive Q:." \
    "tnsetup: Runtime error 015 at change drive Q:.")"
  e2e_assert_eq "cursor after the run (x y from 0)" "0 2" "$(e2e_cursor fatal)"
  e2e_assert_eq "cursor visible after the run" 1 "$(e2e_cursor_visible fatal)"
  e2e_assert_terminal_restored fatal
}

monochrome_adapter() {
  e2e_start mono "$(e2e_product_folder)" TNSETUP_VIDEO=mono
  e2e_wait_text mono "Press F1 for HELP."
  local attributes sgr
  attributes=$(e2e_screen_attrs mono)
  sgr=$(sgr_before "Tessalin Directory" "$attributes")
  [[ $sgr =~ \[(0;)?7m ]] || e2e_fail "highlighted item not in reverse: $(printf '%q' "$sgr")"
  # Only the terminal's own colours (39 and 49) appear.
  if [[ $attributes =~ $'\e\\['([0-9]+\;)*([34][0-7]|9[0-7]|10[0-7])(\;[0-9]+)*m ]]; then
    e2e_fail "colours on the monochrome adapter: $(printf '%q' "${BASH_REMATCH[0]}")"
  fi
  e2e_keys mono Escape
  e2e_assert_exit mono 0
}

too_small_then_enlarged() {
  E2E_COLUMNS=60 E2E_ROWS=20 e2e_start small "$(e2e_mkdir)"
  e2e_wait_text small "tnsetup needs a terminal of at least 80 columns and 25 rows"
  e2e_wait_text small "60×20"
  e2e_ended small && e2e_fail "tnsetup ended on a terminal too small"
  e2e_tmux small resize-window -t e2e -x 80 -y 25
  e2e_assert_exit small 0
  e2e_assert_screen small "$no_product_report"
  e2e_assert_terminal_restored small
}

# Ended while too small, by a signal or by Ctrl-C, the run leaves one line
# instead of the 80x25 screen wrapped into the pane.
too_small_message=$'tnsetup: ended on a terminal smaller than 80x25'
too_small_and_sigterm() {
  E2E_COLUMNS=79 E2E_ROWS=25 e2e_start narrow "$(e2e_mkdir)"
  e2e_wait_text narrow "79×25"
  kill -TERM "$(e2e_pid narrow)"
  e2e_assert_exit narrow 143
  e2e_assert_terminal_restored narrow
  e2e_assert_screen narrow "$too_small_message"
}

too_small_and_ctrl_c() {
  E2E_COLUMNS=50 E2E_ROWS=10 e2e_start tiny "$(e2e_product_folder)"
  e2e_wait_text tiny "50×10"
  e2e_keys tiny C-c
  e2e_assert_exit tiny 130
  e2e_assert_terminal_restored tiny
  e2e_assert_screen tiny "$too_small_message"
}

no_terminal_no_key_script() {
  local dir code=0
  dir=$(e2e_mkdir)
  (cd "$dir" && env -u TNSETUP_KEYS setsid timeout 5 "$E2E_PROGRAM" </dev/null >"$dir/out" 2>"$dir/err") || code=$?
  e2e_assert_eq "exit code without a terminal" 125 "$code"
  e2e_assert_eq "lines on stderr" 1 "$(wc -l <"$dir/err")"
  e2e_assert_contains "stderr" "tnsetup: " "$(cat "$dir/err")"
  e2e_assert_eq "stdout" "" "$(cat "$dir/out")"
}

e2e_case "Outcome 6 report in an empty directory" report_in_empty_directory
e2e_case "Ctrl-C reaches the program as a key" ctrl_c_is_a_key
e2e_case "SIGTERM while waiting for a key" sigterm_while_waiting_for_a_key
e2e_case "a fatal run-time error" runtime_error
e2e_case "monochrome adapter: reverse, no colours" monochrome_adapter
e2e_case "terminal too small, then enlarged" too_small_then_enlarged
e2e_case "terminal too small, then SIGTERM" too_small_and_sigterm
e2e_case "terminal too small, then Ctrl-C" too_small_and_ctrl_c
e2e_case "no terminal and no key script" no_terminal_no_key_script

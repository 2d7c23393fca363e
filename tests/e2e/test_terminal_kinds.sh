# tnsetup on terminals and locales of every kind (tmux): a locale without
# UTF-8, a terminal without cursor addressing, NO_COLOR, the keypad's
# Enter, the keys of terminals that only their terminfo entry describes, a
# paste longer than the keyboard buffer and the bell.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

# The pane's rows with attributes, ^N and ^O (tmux's marks of the
# alternate character set) shown as <acs> and </acs>.
acs_rows() { e2e_screen_attrs "$1" | sed $'s/\x0e/<acs>/g; s/\x0f/<\\/acs>/g'; }

# LC_ALL=C: the frame and ◄─┘ through the alternate character set (the VT100
# letters l, q, k, j and so on), ☺ and ◄ as ASCII, on the live screens and
# on the final one; the TNSETUP_SCREEN file is UTF-8.
line_drawing_in_the_c_locale() {
  local dir
  dir=$(e2e_product_folder)
  e2e_start clive "$dir" LC_ALL=C
  e2e_wait_text clive "Press F1 for HELP."
  e2e_assert_contains "frame" "<acs>lqqqqqqqqqqqqqqqqqqqqwqqqq" "$(acs_rows clive)"
  e2e_assert_contains "frame" "x</acs> Typeface Directory <acs>x</acs>" "$(acs_rows clive)"
  e2e_assert_contains "arrows" "with v or ^ and confirm with <<acs>qj</acs>" "$(acs_rows clive)"
  e2e_keys clive Enter
  e2e_wait_text clive "Tessalin Directory:"
  e2e_assert_contains "the Enter key's picture" "press the <<acs>qj</acs> key now." "$(acs_rows clive)"
  e2e_keys clive Escape
  e2e_wait_text clive "Press F1 for HELP."
  e2e_keys clive Escape
  e2e_assert_exit clive 0
  e2e_assert_contains "report" "*  Have a nice day!  *" "$(e2e_screen clive)"

  e2e_start cfinal "$dir" LC_ALL=C "TNSETUP_SCREEN=$dir/screen.txt"
  e2e_wait_text cfinal "Press F1 for HELP."
  kill -TERM "$(e2e_pid cfinal)"
  e2e_assert_exit cfinal 143
  e2e_assert_contains "the screen file, in UTF-8 all the same" "│ Typeface Directory │" "$(cat "$dir/screen.txt")"
  e2e_assert_contains "final frame" "<acs>lqqqqqqqqqqqqqqqqqqqqwqqqq" "$(acs_rows cfinal)"
  e2e_assert_contains "final frame" $'<acs>x\nmqqqqqqqqqqqqqqqqqq' "$(acs_rows cfinal)"
  e2e_assert_contains "final frame" "x</acs> Typeface Directory <acs>x</acs>" "$(acs_rows cfinal)"
  e2e_assert_terminal_restored cfinal
}

dumb_terminal_refused() {
  e2e_start dumb "$(e2e_product_folder)" TERM=dumb
  e2e_assert_exit dumb 125
  e2e_assert_screen dumb 'tnsetup: a terminal of type "dumb" cannot move its cursor to draw the screen'
}

# NO_COLOR: renditions only, as on a terminal without colours; an empty
# NO_COLOR changes nothing.
no_color() {
  local dir attributes reverse
  dir=$(e2e_product_folder)
  e2e_start nocolor "$dir" NO_COLOR=1
  e2e_wait_text nocolor "Press F1 for HELP."
  attributes=$(e2e_screen_attrs nocolor)
  reverse=$'\e\\[(0;)?7m(\e\\[[0-9;]*m)*Tessalin Directory'
  [[ $attributes =~ $reverse ]] || e2e_fail "highlighted item not in reverse: $(printf '%q' "$attributes")"
  if [[ $attributes =~ $'\e\\['([0-9]+\;)*([34][0-7]|9[0-7]|10[0-7])(\;[0-9]+)*m ]]; then
    e2e_fail "colours with NO_COLOR: $(printf '%q' "${BASH_REMATCH[0]}")"
  fi
  e2e_keys nocolor Escape
  e2e_assert_exit nocolor 0

  e2e_start colour "$dir" NO_COLOR=
  e2e_wait_text colour "Press F1 for HELP."
  e2e_assert_contains "highlighted item with an empty NO_COLOR" $'\e[47m' "$(e2e_screen_attrs colour)"
  e2e_keys colour Escape
  e2e_assert_exit colour 0
}

# The keypad's Enter (ESC O M in keypad transmit mode) opens the entry
# screen and confirms the directory, as Enter does.
keypad_enter() {
  e2e_start keypad "$(e2e_product_folder)"
  e2e_wait_text keypad "Press F1 for HELP."
  e2e_keys keypad KPEnter
  e2e_wait_text keypad "Tessalin Directory:"
  e2e_keys keypad BSpace BSpace BSpace
  e2e_keys keypad -l 'APP\'
  e2e_keys keypad KPEnter
  e2e_wait_text keypad "C:\\APP\\"
  e2e_wait_text keypad "Press F1 for HELP."
  e2e_keys keypad Escape
  e2e_assert_exit keypad 0
  e2e_assert_terminal_restored keypad
}

# Sequences only a terminfo entry names: cons25's F1 (ESC [ M) calls up
# help; rxvt's Ctrl+F4 (ESC [ 1 4 ^) swaps the diskette at the prompt for
# disk 2, so the installation ends with its report.
terminfo_keys() {
  e2e_start cons25 "$(e2e_product_folder)" TERM=cons25
  e2e_wait_text cons25 "Press F1 for HELP."
  e2e_keys cons25 -H 1b 5b 4d
  e2e_wait_text cons25 "Help - TN Directory Selection"
  e2e_keys cons25 Escape
  e2e_wait_text cons25 "Press F1 for HELP."
  e2e_keys cons25 Escape
  e2e_assert_exit cons25 0

  local dir
  dir=$(e2e_sample_machine)
  e2e_start rxvt "$dir/disk1" TERM=rxvt "TNSETUP_DRIVE_A=$dir/disk1:$dir/disk2" "TNSETUP_DRIVE_C=$dir/c"
  e2e_wait_text rxvt "Press F1 for HELP."
  e2e_keys rxvt F2
  e2e_wait_text rxvt "Please insert Registration Pack Disk 2 into drive."
  e2e_keys rxvt -H 1b 5b 31 34 5e
  e2e_keys rxvt Space
  e2e_wait_text rxvt "Your selections have been setup in TN.EXE"
  e2e_assert_exit rxvt 0
  [[ -f $dir/c/TS/SANS.OTL ]] || e2e_fail "disk 2 was not expanded"
}

# A 28-character directory pasted in one piece arrives whole, not cut to
# the fifteen keys of the keyboard buffer.
long_paste() {
  local directory='C:\ABCDEFGHIJ\KLMNOPQRSTUVW\'
  e2e_start paste "$(e2e_product_folder)"
  e2e_wait_text paste "Press F1 for HELP."
  e2e_keys paste Enter
  e2e_wait_text paste "Tessalin Directory:"
  e2e_keys paste BSpace BSpace BSpace BSpace BSpace BSpace
  e2e_wait_text paste "Tessalin Directory:        "
  e2e_keys paste -l "$directory"
  e2e_wait_text paste "Tessalin Directory:  $directory"
  e2e_keys paste Enter
  e2e_wait_text paste "│ Tessalin Directory │ C:\\TN\\                     │ $directory"
  e2e_keys paste Escape
  e2e_assert_exit paste 0
}

# Byte 7 in a stored directory, written with the settings screen, rings the
# terminal's bell (BEL in what the pane receives) and leaves no mark: the
# text reads on without a gap.
bell() {
  local dir
  dir=$(e2e_product_folder $'C:\\T\aN\\')
  e2e_start bell "$dir"
  e2e_wait_text bell "Press F1 for HELP."
  e2e_tmux bell pipe-pane -t e2e "cat >$(printf %q "$E2E_DIR/bell.raw")"
  e2e_keys bell Enter
  e2e_wait_text bell "Tessalin Directory:"
  e2e_keys bell Escape
  e2e_wait_text bell "Press F1 for HELP."
  e2e_assert_contains "settings screen" "│ C:\\TN\\                     │" "$(e2e_screen bell)"
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until grep -q $'\a' "$E2E_DIR/bell.raw" 2>/dev/null; do
    ((SECONDS < deadline)) || e2e_fail "no bell in what the pane received"
    sleep 0.05
  done
  e2e_keys bell Escape
  e2e_assert_exit bell 0
}

e2e_case "LC_ALL=C: lines from the alternate character set, ASCII for the rest" line_drawing_in_the_c_locale
e2e_case "TERM=dumb refused" dumb_terminal_refused
e2e_case "NO_COLOR" no_color
e2e_case "keypad Enter is Enter" keypad_enter
e2e_case "keys from terminfo: cons25 F1, rxvt Ctrl+F4" terminfo_keys
e2e_case "a long paste arrives whole" long_paste
e2e_case "byte 7 rings the bell" bell

# Keys over slow links and odd terminals (tmux): a key's sequence whose
# bytes arrive apart, with and without ESCDELAY; Backspace as the
# terminfo entry says it is sent; the terminal's modes after a stop and a
# continue, so that keypad Enter is still Enter.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

# split_keys NAME PAUSE HEX... : the bytes given in hex, with a pause of
# PAUSE seconds wherever a / stands between them. The pauses are made by
# tmux itself (run-shell waits before the next command), so that starting
# a client adds nothing to them.
split_keys() {
  local name=$1 pause=$2
  shift 2
  local -a command=(send-keys -t e2e -H)
  local byte
  for byte in "$@"; do
    if [[ $byte == / ]]; then
      command+=(';' run-shell "sleep $pause" ';' send-keys -t e2e -H)
    else
      command+=("$byte")
    fi
  done
  e2e_tmux "$name" "${command[@]}"
}

# On the settings screen of configure mode, where a lone Esc ends the run:
# Down whose ESC comes 60 ms before the rest (more than the 25 ms many
# curses programs wait), then Up in three pieces, each gap 60 ms, are the
# arrows. Enter then opens the entry screen of the item they chose.
split_arrows() {
  e2e_start split "$(e2e_product_folder)"
  e2e_wait_text split "Press F1 for HELP."
  split_keys split 0.06 1b / 5b 42
  e2e_keys split Enter
  e2e_wait_text split "New TN Typeface Directory:"
  e2e_keys split Escape
  e2e_wait_text split "Press F1 for HELP."
  split_keys split 0.06 1b / 5b / 41
  e2e_keys split Enter
  e2e_wait_text split "Tessalin Directory:"
  e2e_keys split Escape
  e2e_wait_text split "Press F1 for HELP."
  e2e_keys split Escape
  e2e_assert_exit split 0
}

# ESCDELAY in milliseconds: 2000 keeps Down split by 0.5 s together; 25
# takes the ESC of one split by 0.3 s as Esc, which ends the run.
escdelay() {
  local dir
  dir=$(e2e_product_folder)
  e2e_start long "$dir" ESCDELAY=2000
  e2e_wait_text long "Press F1 for HELP."
  split_keys long 0.5 1b / 5b 42
  e2e_keys long Enter
  e2e_wait_text long "New TN Typeface Directory:"
  e2e_keys long Escape
  e2e_wait_text long "Press F1 for HELP."
  e2e_keys long Escape
  e2e_assert_exit long 0

  e2e_start short "$dir" ESCDELAY=25
  e2e_wait_text short "Press F1 for HELP."
  split_keys short 0.3 1b / 5b 42
  e2e_assert_exit short 0
  e2e_wait_text short "Returning to DOS"
}

# vt220's Backspace sends ^H (kbs=^H): there ^H removes the last character
# of an entry field, and DEL still does. Where Backspace sends DEL
# (screen's kbs=^?), ^H is Ctrl+H and changes nothing.
backspace_from_terminfo() {
  local dir
  dir=$(e2e_product_folder)
  e2e_start vt220 "$dir" TERM=vt220
  e2e_wait_text vt220 "Press F1 for HELP."
  e2e_keys vt220 Enter
  e2e_wait_text vt220 "Tessalin Directory:  C:\\TN\\"
  e2e_keys vt220 -H 08 08 08
  e2e_wait_text vt220 "Tessalin Directory:  C:\\ "
  e2e_keys vt220 -H 7f
  e2e_wait_text vt220 "Tessalin Directory:  C: "
  e2e_keys vt220 -l '\APP\'
  e2e_keys vt220 Enter
  e2e_wait_text vt220 "│ Tessalin Directory │ C:\\TN\\                     │ C:\\APP\\"
  e2e_keys vt220 Escape
  e2e_assert_exit vt220 0

  e2e_start screen "$dir" TERM=screen
  e2e_wait_text screen "Press F1 for HELP."
  e2e_keys screen Enter
  e2e_wait_text screen "Tessalin Directory:  C:\\TN\\"
  e2e_keys screen -H 08 08 7f
  e2e_wait_text screen "Tessalin Directory:  C:\\TN "
  e2e_keys screen Escape
  e2e_wait_text screen "Press F1 for HELP."
  e2e_keys screen Escape
  e2e_assert_exit screen 0
}

# The pane's keypad transmit mode (keypad application mode and
# application cursor keys), alternate screen and cursor visibility.
modes() { e2e_tmux "$1" display -p -t e2e '#{keypad_flag}#{keypad_cursor_flag} #{alternate_on} #{cursor_flag}'; }
Started="11 1 0"  # the modes on the settings screen

# The frame as the pane has it with LANG=C: lines from the alternate
# character set, which tmux marks with ^N and ^O.
assert_frame_lines() {
  e2e_assert_contains "frame of session $1" $'\x0elqqqqqqqqqqqqqqqqqqqqwqqqq' "$(e2e_screen_attrs "$1")"
}

# start_shell NAME : an interactive bash with job control in a new
# pane, LANG=C, as a user's shell from which tnsetup is started and
# continued with fg.
start_shell() {
  local name=$1 dir="$E2E_DIR/$1"
  mkdir -p "$dir"
  E2E_SESSIONS+=("$name")
  tmux -S "$dir/sock" -f /dev/null new-session -d -s e2e -x 80 -y 25 \
    "env -i PATH=$(printf %q "$PATH") HOME=$(printf %q "$dir") TERM=screen LANG=C PS1='$ ' bash --norc --noprofile -i" ||
    e2e_fail "tmux could not start session $name"
}

# SIGTSTP from the user's shell (Ctrl-Z is a key in raw mode, so kill):
# the terminal is given back as at the end (keypad, screen and cursor as
# before the program) and the program stops; fg puts every mode back,
# the lines from the alternate character set too, and keypad Enter is
# Enter again.
stop_and_fg() {
  local dir pid before
  dir=$(e2e_product_folder)
  start_shell tstp
  e2e_keys tstp -l "cd $(printf %q "$dir") && sh -c 'echo \$\$ >pid; exec \"\$0\"' $(printf %q "$E2E_PROGRAM")"
  e2e_keys tstp Enter
  e2e_wait_text tstp "Press F1 for HELP."
  e2e_assert_eq "modes at start" "$Started" "$(modes tstp)"
  before=$(e2e_screen_attrs tstp)
  pid=$(cat "$dir/pid")
  kill -TSTP "$pid"
  e2e_wait_stopped "$pid"
  e2e_wait_text tstp "Stopped"
  e2e_assert_eq "modes while stopped" "00 0 1" "$(modes tstp)"
  e2e_keys tstp fg Enter
  e2e_wait_text tstp "Press F1 for HELP."
  e2e_assert_eq "modes after fg" "$Started" "$(modes tstp)"
  assert_frame_lines tstp
  e2e_assert_eq "screen and renditions after fg" "$before" "$(e2e_screen_attrs tstp)"
  e2e_keys tstp KPEnter
  e2e_wait_text tstp "Tessalin Directory:"
  e2e_assert_eq "cursor in the entry field" 1 "$(e2e_cursor_visible tstp)"
  e2e_keys tstp Escape
  e2e_wait_text tstp "Press F1 for HELP."
  e2e_keys tstp Escape
  e2e_wait_text tstp "Have a nice day!"
  e2e_keys tstp -l "echo \$? >$(printf %q "$E2E_DIR/tstp/rc")"
  e2e_keys tstp Enter
  e2e_assert_exit tstp 0
}

# Stopped by SIGSTOP the program cannot give the terminal back; whoever
# has it meanwhile takes the keypad out of transmit mode, shows the
# cursor, leaves the alternate screen, makes the line set ASCII again,
# leaves a rendition and a colour on and the terminal cooked. SIGCONT puts
# every mode back: the screen looks as before, renditions and all.
stop_terminal_changed_continue() {
  local pid tty before
  e2e_start sigstop "$(e2e_product_folder)" LC_ALL=C
  e2e_wait_text sigstop "Press F1 for HELP."
  before=$(e2e_screen_attrs sigstop)
  pid=$(e2e_pid sigstop)
  tty=$(e2e_tmux sigstop display -p -t e2e '#{pane_tty}')
  kill -STOP "$pid"
  e2e_wait_stopped "$pid"
  stty -F "$tty" sane
  printf '\e[?1l\e>\e[?25h\e[?1049l\e)B\e[1;4;35mwritten over' >"$tty"
  e2e_wait_text sigstop "written over"
  e2e_assert_eq "modes while stopped" "00 0 1" "$(modes sigstop)"
  kill -CONT "$pid"
  e2e_wait_text sigstop "Press F1 for HELP."
  e2e_assert_eq "modes after SIGCONT" "$Started" "$(modes sigstop)"
  assert_frame_lines sigstop
  e2e_assert_eq "screen and renditions after SIGCONT" "$before" "$(e2e_screen_attrs sigstop)"
  e2e_keys sigstop KPEnter
  e2e_wait_text sigstop "Tessalin Directory:"
  e2e_keys sigstop Escape
  e2e_wait_text sigstop "Press F1 for HELP."
  e2e_keys sigstop Escape
  e2e_assert_exit sigstop 0
  e2e_assert_terminal_restored sigstop
}

# In an orphaned process group (a pane whose shell has no job control)
# the system discards the stop of SIGTSTP: the program gives the terminal
# back and takes it again at once, and goes on with its modes.
stop_discarded() {
  local raw=$E2E_DIR/orphan.raw deadline
  e2e_start orphan "$(e2e_product_folder)"
  e2e_wait_text orphan "Press F1 for HELP."
  e2e_tmux orphan pipe-pane -t e2e "cat >$(printf %q "$raw")"
  kill -TSTP "$(e2e_pid orphan)"
  deadline=$((SECONDS + E2E_TIMEOUT))
  until grep -qF $'\e[?1l\e>' "$raw" 2>/dev/null && grep -qF "Press F1 for HELP." "$raw"; do
    ((SECONDS < deadline)) || e2e_fail "the terminal was not given back and taken again"
    sleep 0.05
  done
  e2e_assert_eq "modes after the discarded stop" "$Started" "$(modes orphan)"
  e2e_keys orphan KPEnter
  e2e_wait_text orphan "Tessalin Directory:"
  e2e_keys orphan Escape
  e2e_wait_text orphan "Press F1 for HELP."
  e2e_keys orphan Escape
  e2e_assert_exit orphan 0
}

e2e_case "an arrow split by pauses is the arrow" split_arrows
e2e_case "ESCDELAY" escdelay
e2e_case "Backspace as terminfo names it: ^H on vt220" backspace_from_terminfo
e2e_case "SIGTSTP and fg: every terminal mode back, keypad Enter works" stop_and_fg
e2e_case "SIGSTOP, the terminal's modes changed, SIGCONT" stop_terminal_changed_continue
e2e_case "SIGTSTP in an orphaned process group" stop_discarded

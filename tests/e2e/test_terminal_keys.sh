# Keys over slow links and odd terminals (tmux): a key's sequence whose
# bytes arrive apart, with and without ESCDELAY; Backspace as the
# terminfo entry says it is sent.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

# e2e_split NAME PAUSE HEX... : the bytes given in hex, with a pause of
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
# Down whose ESC comes 60 ms before the rest (a lone Esc took 25 ms once),
# then Up in three pieces, each gap 60 ms, are the arrows. Enter then
# opens the entry screen of the item they chose.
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

e2e_case "an arrow split by pauses is the arrow" split_arrows
e2e_case "ESCDELAY" escdelay
e2e_case "Backspace as terminfo names it: ^H on vt220" backspace_from_terminfo

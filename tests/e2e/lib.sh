# End-to-end test library: runs the built tnsetup in a detached tmux pane
# and reads its screen. Sourced by tests/e2e/test_*.sh, which CTest runs as
#   bash test_x.sh <path-to-tnsetup> <build-dir>
# It needs no controlling terminal (CI runs it under setsid </dev/null):
# every session has its own tmux server on a private socket.
#
# A session NAME lives in $E2E_DIR/NAME: sock (tmux socket), run.sh (the
# pane's wrapper shell), pid (tnsetup's pid), rc (its exit code, written
# once it has ended), stty.before / stty.after (the pane's terminal
# settings around the run). The wrapper keeps the pane alive after the
# program has ended so that the screen it left can still be read.

set -euo pipefail

E2E_PROGRAM=$(realpath "${1:?usage: $0 <path-to-tnsetup> <build-dir>}")
E2E_BUILD_DIR=${2:-}
E2E_TIMEOUT=${E2E_TIMEOUT:-15}  # seconds any single wait may take
E2E_ARGS=()                      # tnsetup's arguments in e2e_start

# One locale for the tests and every tool they run, whatever the caller's
# (Debian's builds set LC_ALL=C.UTF-8; a caller's may not be installed):
# C.UTF-8 is in every glibc. A test that wants another sets LC_ALL itself.
export LC_ALL=C.UTF-8
unset LANGUAGE

# The exit code of a test skipped for want of a tool (CTest's
# SKIP_RETURN_CODE, tests/CMakeLists.txt).
E2E_SKIPPED=77

# e2e_need TOOL... : true when every tool is at hand (on PATH, or in
# /usr/sbin or /sbin); else, outside CI, says which are missing and is
# false, so that the caller skips (a script with `|| exit "$E2E_SKIPPED"`,
# a case with `|| return 0`). In CI (CI set), which installs them all, a
# missing tool fails the test.
e2e_need() {
  local tool
  local -a missing=()
  for tool in "$@"; do PATH=$PATH:/usr/sbin:/sbin command -v "$tool" >/dev/null || missing+=("$tool"); done
  ((${#missing[@]} == 0)) && return 0
  if [[ -n ${CI:-} ]]; then
    echo "FAIL: missing: ${missing[*]} (scripts/deps.sh --test installs them)" >&2
    exit 1
  fi
  echo "skipped: missing: ${missing[*]} (scripts/deps.sh --test installs them)"
  return 1
}

e2e_need tmux || exit "$E2E_SKIPPED"
if [[ ! -x $E2E_PROGRAM ]]; then
  echo "FAIL: $E2E_PROGRAM is not an executable program" >&2
  exit 1
fi

# env --default-signal (coreutils 8.31 and later) where there is one.
E2E_DEFAULT_SIGNALS=
env --default-signal true 2>/dev/null && E2E_DEFAULT_SIGNALS="env --default-signal"

E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tnsetup-e2e.XXXXXX")
E2E_SESSIONS=()

e2e_cleanup() {
  local name
  for name in "${E2E_SESSIONS[@]}"; do
    tmux -S "$E2E_DIR/$name/sock" kill-server 2>/dev/null || true
  done
  if [[ -n ${E2E_KEEP:-} ]]; then
    echo "kept $E2E_DIR" >&2
  else
    rm -rf "$E2E_DIR"
  fi
}
trap e2e_cleanup EXIT

e2e_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A fresh empty directory under the test's scratch directory.
e2e_mkdir() {
  local dir
  dir=$(mktemp -d "$E2E_DIR/work.XXXXXX")
  echo "$dir"
}

# The files below folder DIR with their checksums, one line each.
e2e_tree_of() { (cd "$1" && find . -type f -exec md5sum {} + | sort); }

# The tree of the FAT volume in image FILE (at byte OFFSET, default 0),
# copied out by mtools into a new folder: e2e_image_tree FILE [OFFSET].
e2e_image_tree() {
  local out volume="$1@@${2:-0}"
  out=$(e2e_mkdir)
  [[ -z $(mdir -i "$volume" -b :: 2>/dev/null) ]] || mcopy -s -n -m -i "$volume" '::*' "$out/"
  e2e_tree_of "$out"
  rm -rf "$out"
}

# A fresh two-diskette machine from the sample set: DIR/disk1 and DIR/disk2
# hold copies of the diskettes, DIR/c is an empty hard disk. Prints DIR.
e2e_sample_machine() {
  local sample=$E2E_BUILD_DIR/sample dir
  [[ -f $sample/disk1/TN1.PRG && -f $sample/disk2/TN2.PRG ]] || e2e_fail "no sample set under $sample"
  dir=$(e2e_mkdir)
  mkdir -p "$dir/disk1" "$dir/disk2" "$dir/c"
  cp "$sample/disk1/"* "$dir/disk1/"
  cp "$sample/disk2/"* "$dir/disk2/"
  echo "$dir"
}

# e2e_make_product FILE [PROGRAM [TYPEFACE [OFFSET]]] : a TN.EXE whose
# settings record holds the directories PROGRAM and TYPEFACE (C:\TN\ and
# C:\TS\ unless given; any bytes), its signature at OFFSET (64 unless
# given; the file is sparse before it).
e2e_make_product() {
  python3 - "$@" <<'PY'
import sys
args = sys.argv[1:] + [None] * 3
name, program, typeface, offset = args[0], args[1] or "C:\\TN\\", args[2] or "C:\\TS\\", int(args[3] or 64)
record = b""
for directory in (program.encode("latin-1"), typeface.encode("latin-1")):
    record += bytes([len(directory)]) + directory + b"\0" * (79 - len(directory))
with open(name, "wb") as out:
    out.write(b"MZ")
    out.seek(offset)
    out.write(b"314AR" + record + b"\0" * 32)
PY
}

# e2e_make_zero_archive FILE MEMBER BYTES : an archive of one member MEMBER
# that expands to BYTES zero bytes (scripts/zero-archive.py).
e2e_make_zero_archive() {
  python3 "$(dirname "${BASH_SOURCE[0]}")/../../scripts/zero-archive.py" "$@"
}

# e2e_product_folder [PROGRAM] : a fresh folder holding a TN.EXE made by
# e2e_make_product (PROGRAM C:\TN\ unless given); prints the folder.
e2e_product_folder() {
  local dir
  dir=$(e2e_mkdir)
  e2e_make_product "$dir/TN.EXE" "${1:-}"
  echo "$dir"
}

# e2e_run_headless OUT WORKDIR KEYS [VAR=VALUE...] : tnsetup in WORKDIR
# without a terminal, on the key script KEYS, with the variables given and
# none of the caller's TNSETUP_ ones. Prints its exit code; leaves standard
# error in OUT/stderr and the last screen (without the cursor line,
# trailing blanks cut) in OUT/screen.txt, empty when the run wrote none.
# The shell command in E2E_BEFORE runs first in the same subshell.
e2e_run_headless() {
  local out=$1 workdir=$2 keys=$3 code=0 variable
  shift 3
  local -a unset=()
  for variable in $(compgen -e); do [[ $variable == TNSETUP_* ]] && unset+=(-u "$variable"); done
  # No screen of an earlier run stands in for one this run never wrote.
  rm -f "$out/screen.raw"
  (cd "$workdir" && eval "${E2E_BEFORE:-:}" &&
    exec env "${unset[@]}" "$@" TNSETUP_KEYS="$keys" TNSETUP_SCREEN="$out/screen.raw" \
      "$E2E_PROGRAM" 2>"$out/stderr" </dev/null) || code=$?
  if [[ -f $out/screen.raw ]]; then head -n 25 "$out/screen.raw" | sed 's/ *$//' >"$out/screen.txt"; else : >"$out/screen.txt"; fi
  echo "$code"
}

# The names in a folder, on one line.
e2e_listing() { (cd "$1" && LC_ALL=C ls -A | tr '\n' ' '); }

# e2e_assert_same_file EXPECTED ACTUAL : byte for byte.
e2e_assert_same_file() { cmp -s "$1" "$2" || e2e_fail "$2 differs from $1"; }

e2e_tmux() {
  local name=$1
  shift
  tmux -S "$E2E_DIR/$name/sock" "$@"
}

# e2e_start NAME WORKDIR [VAR=VALUE...]
# Starts tnsetup in WORKDIR in a new pane of E2E_COLUMNS x E2E_ROWS (80x25
# unless set), with LC_ALL=C.UTF-8, the given variables, and none of the
# TNSETUP_ variables of the caller's environment; its arguments are those
# of the array E2E_ARGS (none unless set).
e2e_start() {
  local name=$1 workdir=$2
  shift 2
  local dir="$E2E_DIR/$name"
  [[ -e $dir ]] && e2e_fail "session $name started twice"
  mkdir -p "$dir"
  E2E_SESSIONS+=("$name")
  {
    echo 'trap : INT QUIT'
    echo 'for v in $(compgen -e); do [[ $v == TNSETUP_* ]] && unset "$v"; done'
    echo 'export LC_ALL=C.UTF-8'
    local assignment
    for assignment in "$@"; do
      printf 'export %q\n' "$assignment"
    done
    printf 'cd %q || exit 1\n' "$workdir"
    printf 'stty -g >%q\n' "$dir/stty.before"
    # The inner shell writes its pid and becomes tnsetup, keeping that pid,
    # with every signal at its default action whatever the tests were
    # started with (a background job ignores SIGINT and SIGQUIT).
    printf 'sh -c %q %q %q' 'echo $$ >"$1"; shift; exec '"$E2E_DEFAULT_SIGNALS"' "$0" "$@"' "$E2E_PROGRAM" "$dir/pid"
    if ((${#E2E_ARGS[@]} > 0)); then printf ' %q' "${E2E_ARGS[@]}"; fi
    printf '\n'
    printf 'code=$?\n'
    printf 'stty -g >%q\n' "$dir/stty.after"
    printf 'echo $code >%q\n' "$dir/rc.part"
    printf 'mv %q %q\n' "$dir/rc.part" "$dir/rc"
    echo 'exec sleep 600'
  } >"$dir/run.sh"
  tmux -S "$dir/sock" -f /dev/null new-session -d -s e2e \
    -x "${E2E_COLUMNS:-80}" -y "${E2E_ROWS:-25}" "bash $(printf %q "$dir/run.sh")" \
    || e2e_fail "tmux could not start session $name"
  e2e_wait_file "$dir/pid" "tnsetup to start in session $name"
}

# Waits until FILE exists (and is not empty); WHAT names it in the failure.
e2e_wait_file() {
  local file=$1 what=$2 deadline=$((SECONDS + E2E_TIMEOUT))
  until [[ -s $file ]]; do
    ((SECONDS < deadline)) || e2e_fail "timed out waiting for $what"
    sleep 0.05
  done
}

# The pid of tnsetup in session NAME.
e2e_pid() { cat "$E2E_DIR/$1/pid"; }

# e2e_keys NAME KEY... : tmux send-keys (key names such as Escape, C-c, F1,
# or text with -l first).
e2e_keys() {
  local name=$1
  shift
  e2e_tmux "$name" send-keys -t e2e "$@"
}

# The pane's text (trailing blanks of each row cut), and with attributes.
e2e_screen() { e2e_tmux "$1" capture-pane -p -t e2e; }
e2e_screen_attrs() { e2e_tmux "$1" capture-pane -p -e -t e2e; }

# The pane's text with the rows scrolled off its top first.
e2e_screen_and_history() { e2e_tmux "$1" capture-pane -p -S - -t e2e; }

# "X Y" of the cursor, from 0 (tmux counting), and its visibility flag.
e2e_cursor() { e2e_tmux "$1" display -p -t e2e '#{cursor_x} #{cursor_y}'; }
e2e_cursor_visible() { e2e_tmux "$1" display -p -t e2e '#{cursor_flag}'; }

# e2e_wait_text NAME TEXT : until the screen shows TEXT somewhere.
e2e_wait_text() {
  local name=$1 text=$2 deadline=$((SECONDS + E2E_TIMEOUT))
  until e2e_screen "$name" | grep -qF -- "$text"; do
    if ((SECONDS >= deadline)); then
      echo "--- screen of session $name:" >&2
      e2e_screen "$name" >&2 || true
      e2e_fail "timed out waiting for \"$text\" on the screen"
    fi
    sleep 0.05
  done
}

# e2e_assert_exit NAME CODE : waits for tnsetup to end with exit code CODE.
e2e_assert_exit() {
  local name=$1 expected=$2
  if ! (e2e_wait_file "$E2E_DIR/$name/rc" "tnsetup to end in session $name"); then
    echo "--- screen of session $name:" >&2
    e2e_screen "$name" >&2 || true
    exit 1
  fi
  e2e_assert_eq "exit code of session $name" "$expected" "$(cat "$E2E_DIR/$name/rc")"
}

# Has tnsetup ended in session NAME?
e2e_ended() { [[ -e $E2E_DIR/$1/rc ]]; }

# e2e_wait_stopped PID : until the process PID is stopped by a signal.
e2e_wait_stopped() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until [[ $(awk '{print $3}' "/proc/$1/stat") == T ]]; do
    ((SECONDS < deadline)) || e2e_fail "tnsetup did not stop"
    sleep 0.02
  done
}

# e2e_assert_eq WHAT EXPECTED ACTUAL : shows a diff when they differ.
e2e_assert_eq() {
  local what=$1 expected=$2 actual=$3
  if [[ $expected != "$actual" ]]; then
    echo "--- $what: expected (-) and actual (+):" >&2
    diff -u --label expected --label actual <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") >&2 || true
    e2e_fail "$what differs"
  fi
}

# e2e_assert_contains WHAT NEEDLE HAYSTACK
e2e_assert_contains() {
  local what=$1 needle=$2 haystack=$3
  if [[ $haystack != *"$needle"* ]]; then
    echo "--- $what:" >&2
    printf '%s\n' "$haystack" >&2
    e2e_fail "$what does not contain \"$needle\""
  fi
}

# e2e_assert_screen NAME EXPECTED : the whole pane as EXPECTED (rows
# without trailing blanks, blank rows at the end may be left out).
e2e_assert_screen() {
  local name=$1 expected=$2 actual
  actual=$(e2e_screen "$name")
  # $(...) cuts the trailing empty rows from both.
  e2e_assert_eq "screen of session $name" "$(printf '%s\n' "$expected")" "$actual"
}

# e2e_expect_screen ROW COLUMN TEXT [ROW COLUMN TEXT...] : prints a screen
# (trailing blanks cut) that is blank but for TEXT at each ROW, COLUMN.
e2e_expect_screen() {
  local -a rows=()
  local row column text
  while (($# >= 3)); do
    row=$1 column=$2 text=$3
    shift 3
    rows[row]=$(printf '%*s%s' $((column - 1)) '' "$text")
  done
  for ((row = 1; row <= 25; row++)); do
    printf '%s\n' "${rows[row]:-}"
  done
}

# The pane's terminal settings are as before the run.
e2e_assert_terminal_restored() {
  local name=$1 dir="$E2E_DIR/$1"
  e2e_ended "$name" || e2e_fail "session $name: tnsetup has not ended"
  e2e_assert_eq "stty -g after the run of session $name" "$(cat "$dir/stty.before")" "$(cat "$dir/stty.after")"
}

# e2e_image IMAGE ITEM... : a 1.44 MB diskette image made by mkfs.fat
# (dosfstools) and filled by mcopy (mtools), never by the program's own
# code. Each ITEM is a host file, copied into the image's root, or a folder
# name ending in a slash (SUB/), made in the image; the files after it go
# into that folder.
e2e_image() {
  local image=$1 into=:: item tools=$PATH:/usr/sbin:/sbin
  shift
  e2e_need mkfs.fat mcopy mmd || exit "$E2E_SKIPPED"
  PATH=$tools mkfs.fat -C "$image" 1440 >/dev/null || e2e_fail "mkfs.fat could not make $image"
  for item in "$@"; do
    if [[ $item == */ ]]; then
      into=::$item
      MTOOLS_SKIP_CHECK=1 PATH=$tools mmd -i "$image" "::${item%/}" || e2e_fail "mmd could not make $item in $image"
    else
      MTOOLS_SKIP_CHECK=1 PATH=$tools mcopy -i "$image" "$item" "$into" || e2e_fail "mcopy could not copy $item"
    fi
  done
}

# After the run the cursor is visible at the start of a row below what was
# drawn: after a screen down to row 25, on the new row below it (the pane
# scrolled by one).
e2e_assert_cursor_below_screen() {
  local name=$1
  e2e_assert_eq "cursor visible after the run of session $name" 1 "$(e2e_cursor_visible "$name")"
  e2e_assert_eq "cursor after the run of session $name (x y from 0)" "0 $((${E2E_ROWS:-25} - 1))" "$(e2e_cursor "$name")"
}

# e2e_case TITLE FUNCTION : runs one case of a test script, named in the log.
e2e_case() {
  echo "== $1"
  "$2"
  echo "ok $1"
}

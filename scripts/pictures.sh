#!/usr/bin/env bash
# Makes the pictures of the main screens (docs/pictures/*.svg) from the
# program's own dumps of them: each screen is reached by a key script, and
# the text (--screen) and attribute (--attributes) dumps of the screen it
# ends on are drawn by scripts/screen-svg.py.
#   scripts/pictures.sh                          build, then write docs/pictures
#   scripts/pictures.sh TNSETUP SAMPLE_DIR OUT   with that program and sample set
#                                                (build/sample), into OUT
# A key script that is used up while the program waits on a screen ends the
# run there (exit code 124), with that screen dumped. The progress line of
# row 3 is on show only while a member expands, when no key is awaited, and
# the window is cleared after each archive: so the progress picture is an
# installation from an archive whose member expands to 3 GB, stopped with
# SIGTERM once the member's first bytes have been written, while the line
# stands on row 3 for as long as the member takes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if (($# == 0)); then
  cd "$root"
  [[ -f build/CMakeCache.txt ]] || scripts/configure.sh . build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build --target tnsetup sample_set >/dev/null
  set -- "$root/build/tnsetup" "$root/build/sample" "$root/docs/pictures"
fi
(($# == 3)) || { echo "usage: $0 [TNSETUP SAMPLE_DIR OUT]" >&2; exit 2; }
program=$(realpath "$1") sample=$(realpath "$2") out=$3
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/tnsetup-pictures.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A fresh PC for each picture: the two sample diskettes (both listed for
# drive A, the first in it) and an empty hard disk C.
machine() {
  rm -rf "$work/pc"
  mkdir -p "$work/pc/c"
  cp -r "$sample/disk1" "$sample/disk2" "$work/pc/"
}

# start KEYS : tnsetup from drive A in the background, headless on KEYS,
# its two dumps to be in $work/screen.txt and $work/attributes.txt; its pid
# in pid.
start() {
  keys=$1
  (cd "$work/pc/disk1" && exec env -i PATH="$PATH" LANG=C.UTF-8 "$program" -k "$keys" \
    -d "A=$work/pc/disk1:$work/pc/disk2" -d "C=$work/pc/c" -s "$work/screen.txt" --attributes "$work/attributes.txt" \
    </dev/null >/dev/null 2>"$work/stderr") &
  pid=$!
}

# finish EXPECTED_CODE : waits for it to end with that code.
finish() {
  local code=0
  wait "$pid" || code=$?
  if [[ $code != "$1" ]]; then
    echo "tnsetup ended with $code, not $1, on the keys $keys:" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
}

# run EXPECTED_CODE KEYS : start and finish.
run() {
  start "$2"
  finish "$1"
}

# draw NAME TITLE : the picture of the screen just dumped.
draw() {
  python3 "$root/scripts/screen-svg.py" "$work/screen.txt" "$work/attributes.txt" "$2" >"$out/$1.svg"
}

machine
run 124 Space
draw settings "The settings screen of an installation"

machine
run 124 'Enter Backspace Backspace Backspace "FONTS\"'
draw entry "The entry screen of the program directory, a new directory typed"

machine
run 124 F1
draw help "The help page of the program directory"

machine
run 124 F2
draw diskette "The prompt for the second diskette"

machine
run 0 'F2 Ctrl-F4 Space'
draw report "The report after an installation"

# The progress line: the installation from a diskette whose TN1.PRG holds a
# TN.EXE of 3 GB, stopped while it expands.
machine
rm "$work/pc/disk1/TN1.PRG"
python3 "$root/scripts/zero-archive.py" "$work/pc/disk1/TN1.PRG" TN.EXE 3000000000
start F2
# Its first bytes written: the line is on row 3 by then.
for ((tries = 0; tries < 1000; tries++)); do
  [[ -s $work/pc/c/TN/TN.EXE ]] && break
  sleep 0.01
done
kill -TERM "$pid"
finish 143
grep -q "Expanding:  TN.EXE  To:  C:\\\\TN\\\\TN.EXE" "$work/screen.txt" || {
  echo "the expansion's progress line is not on the screen stopped:" >&2
  cat "$work/screen.txt" >&2
  exit 1
}
draw progress "The progress line of an expansion"

# tnpack as a user runs it: what create and extract write and refuse to
# write, the member name rules, list and verify on sound and broken
# archives, and the conventions of its command line.
#   bash test_tnpack.sh <path-to-tnsetup> <build-dir>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

TNPACK=$E2E_BUILD_DIR/tools/tnpack
FILES=$E2E_BUILD_DIR/sample/files
[[ -x $TNPACK ]] || e2e_fail "no tnpack under $E2E_BUILD_DIR/tools"
[[ -f $FILES/README.TXT && -f $FILES/SERIF.OTL ]] || e2e_fail "the sample set is not built (ninja sample_set)"

# run EXPECTED_CODE ARG... : runs tnpack, leaving its output in $OUT and $ERR;
# every message on standard error ends with a newline.
run() {
  local expected=$1 code=0
  shift
  "$TNPACK" "$@" >"$E2E_DIR/out" 2>"$E2E_DIR/err" || code=$?
  OUT=$(cat "$E2E_DIR/out")
  ERR=$(cat "$E2E_DIR/err")
  if [[ $code != "$expected" ]]; then
    printf 'stdout:\n%s\nstderr:\n%s\n' "$OUT" "$ERR" >&2
    e2e_fail "tnpack $* exited with $code, not $expected"
  fi
  if [[ -s $E2E_DIR/err && $(tail -c 1 "$E2E_DIR/err" | od -An -c | tr -d ' ') != '\n' ]]; then
    e2e_fail "tnpack $*: its message does not end with a newline"
  fi
}

# rename_members ARCHIVE NAME... : gives the members of ARCHIVE these names
# (Python escapes such as \x1b; 13 bytes leave the field without a NUL).
rename_members() {
  python3 - "$@" <<'PY'
import codecs, struct, sys
path, names = sys.argv[1], sys.argv[2:]
data = bytearray(open(path, "rb").read())
at = 0
for name in names:
    field = codecs.escape_decode(name)[0]
    data[at:at + 13] = field.ljust(13, b"\0")
    at += 26 + struct.unpack_from("<I", data, at + 22)[0]
open(path, "wb").write(data)
PY
}

# A folder with the archive A.PRG of README.TXT and SERIF.OTL.
packed() {
  local dir
  dir=$(e2e_mkdir)
  "$TNPACK" create "$dir/A.PRG" "$FILES/README.TXT" "$FILES/SERIF.OTL"
  echo "$dir"
}

create_replaces_only_the_archive() {
  local d
  d=$(packed)
  # A file named like the old fixed temporary name is someone else's.
  echo mine >"$d/A.PRG.tmp"
  run 0 create "$d/A.PRG" "$FILES/README.TXT"
  e2e_assert_eq "A.PRG.tmp" mine "$(cat "$d/A.PRG.tmp")"
  # A link is followed to the file it names, and stays a link.
  mkdir "$d/real"
  ln -s real/T.PRG "$d/L.PRG"
  run 0 create "$d/L.PRG" "$FILES/README.TXT"
  [[ -L $d/L.PRG && -f $d/real/T.PRG ]] || e2e_fail "the link was not followed"
  cmp -s "$d/A.PRG" "$d/real/T.PRG" || e2e_fail "the archive written through the link differs"
  # Only a regular file is replaced.
  mkfifo "$d/fifo"
  mkdir "$d/folder"
  local target
  for target in fifo folder; do
    run 1 create "$d/$target" "$FILES/README.TXT"
    e2e_assert_contains "message for $target" "will not replace" "$ERR"
  done
  [[ -p $d/fifo && -d $d/folder ]] || e2e_fail "a FIFO or folder was replaced"
  if [[ $(id -u) == 0 ]]; then
    mknod "$d/full" c 1 7
    run 1 create "$d/full" "$FILES/README.TXT"
    [[ -c $d/full ]] || e2e_fail "the device node was replaced"
  fi
  # A failing input leaves the old archive as it was, and no file behind.
  cp "$d/A.PRG" "$d/before"
  run 1 create "$d/A.PRG" "$FILES/README.TXT" "$d/missing.txt"
  cmp -s "$d/before" "$d/A.PRG" || e2e_fail "a failed create changed the archive"
  [[ -z $(cd "$d" && ls -A | grep '^\.') ]] || e2e_fail "a temporary file was left: $(ls -A "$d")"
  # Nor does one stopped by a signal.
  local pid code=0 deadline=$((SECONDS + E2E_TIMEOUT))
  "$TNPACK" create "$d/Z.PRG" /dev/zero &
  pid=$!
  until ls -A "$d" | grep -q '^\.Z\.PRG\.'; do
    ((SECONDS < deadline)) || e2e_fail "no temporary file appeared"
    sleep 0.05
  done
  kill -TERM "$pid"
  wait "$pid" || code=$?
  e2e_assert_eq "exit code after SIGTERM" 143 "$code"
  [[ -z $(cd "$d" && ls -A | grep '^\.') ]] || e2e_fail "a temporary file was left after SIGTERM: $(ls -A "$d")"
}

extract_writes_only_inside_and_only_when_asked() {
  local d
  d=$(packed)
  # DIR is made; a second run refuses to overwrite, --force replaces.
  run 0 extract "$d/A.PRG" "$d/out"
  cmp -s "$FILES/README.TXT" "$d/out/README.TXT" || e2e_fail "README.TXT differs"
  echo changed >"$d/out/README.TXT"
  run 1 extract "$d/A.PRG" "$d/out"
  e2e_assert_contains "message" "README.TXT exists (--force replaces it)" "$ERR"
  e2e_assert_eq "kept file" changed "$(cat "$d/out/README.TXT")"
  run 0 extract --force "$d/A.PRG" "$d/out"
  cmp -s "$FILES/README.TXT" "$d/out/README.TXT" || e2e_fail "--force did not replace README.TXT"
  # A link inside DIR is never written through, with --force or without.
  echo outside >"$d/outside"
  rm "$d/out/README.TXT"
  ln -s ../outside "$d/out/README.TXT"
  run 1 extract "$d/A.PRG" "$d/out"
  run 0 extract --force "$d/A.PRG" "$d/out"
  e2e_assert_eq "file outside DIR" outside "$(cat "$d/outside")"
  [[ ! -L $d/out/README.TXT ]] && cmp -s "$FILES/README.TXT" "$d/out/README.TXT" ||
    e2e_fail "the link in DIR was not replaced by the member"
  # A member that fails to decode leaves the file it would replace as it
  # was; the members before it are written.
  python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[-40:] = bytes(40); open(sys.argv[1], "wb").write(d)' "$d/A.PRG"
  mkdir "$d/again"
  echo old >"$d/again/SERIF.OTL"
  run 1 extract --force "$d/A.PRG" "$d/again"
  e2e_assert_contains "message" "bad or cut-off code stream" "$ERR"
  e2e_assert_eq "SERIF.OTL after the failure" old "$(cat "$d/again/SERIF.OTL")"
  e2e_assert_eq "files in DIR" "README.TXT SERIF.OTL" "$(cd "$d/again" && ls -A | tr '\n' ' ' | sed 's/ $//')"
}

member_names_follow_the_installer() {
  local d name
  d=$(packed)
  # Names the installer refuses: create refuses the file, extract the
  # member, verify and list report it.
  for name in 'x..y' $'esc\e[2J' 'a b' 'A.B.C' 'SUB\X.TXT'; do
    cp "$FILES/README.TXT" "$d/$name"
    run 1 create "$d/N.PRG" "$d/$name"
    e2e_assert_contains "message for '$name'" "is refused: the name" "$ERR"
  done
  [[ ! -e $d/N.PRG ]] || e2e_fail "an archive was made of refused names"
  local -a cases=(
    '..\\X|the name climbs out of its folder'
    'A\\..\\..\\X|the name climbs out of its folder'
    '\\X|the name starts at the root folder'
    '/X|the name starts at the root folder'
    'C:X|the name has a drive'
    '..|the name climbs out of its folder'
    '\x1b[31mRED|the name holds control bytes'
    'THIRTEENBYTES|the name field has no NUL'
  )
  local entry field text
  for entry in "${cases[@]}"; do
    field=${entry%%|*} text=${entry#*|}
    cp "$d/A.PRG" "$d/bad.PRG"
    rename_members "$d/bad.PRG" "$field"
    run 1 verify "$d/bad.PRG"
    e2e_assert_contains "verify of '$field'" "member 1 '" "$ERR"
    e2e_assert_contains "verify of '$field'" "$text" "$ERR"
    run 1 extract "$d/bad.PRG" "$d/x"
    e2e_assert_contains "extract of '$field'" "$text; not extracted" "$ERR"
    run 1 list "$d/bad.PRG"
    e2e_assert_contains "list of '$field'" "$text" "$ERR"
  done
  [[ -z $(ls -A "$d/x") && ! -e $d/X && ! -e $d/B ]] || e2e_fail "a refused member was written"
  # list shows control bytes escaped: no escape byte reaches the terminal.
  cp "$d/A.PRG" "$d/bad.PRG"
  rename_members "$d/bad.PRG" '\x1b]0;x\x07' 'OK.TXT'
  run 1 list "$d/bad.PRG"
  [[ $OUT != *$'\e'* && $OUT != *$'\a'* ]] || e2e_fail "list sent control bytes"
  e2e_assert_contains "listing" '\x1b]0;x\x07' "$OUT"
  e2e_assert_contains "listing" "OK.TXT" "$OUT"
}

members_in_folders() {
  local d t path
  d=$(e2e_mkdir)
  t=$d/tree
  mkdir -p "$t/SUB" "$t/S/D" "$t/F"
  cp "$FILES/README.TXT" "$t/TOP.TXT"
  cp "$FILES/README.TXT" "$t/SUB/X.TXT"
  printf 'deep\r\n' >"$t/S/D/Y.TXT"
  cp "$FILES/SERIF.OTL" "$t/F/SERIF.OTL"
  # Without -C a file goes under its base name, as it always has.
  run 0 create "$d/B.PRG" "$t/SUB/X.TXT"
  e2e_assert_contains "listing" "$(printf '\n%-12s %10s' X.TXT 296)" "$(cat <("$TNPACK" list "$d/B.PRG"))"
  # With -C under its path below that folder, "." and ".." resolved.
  run 0 create -C "$t" "$d/A.PRG" TOP.TXT SUB/X.TXT ./S/D/Y.TXT SUB/../F/SERIF.OTL
  run 0 list "$d/A.PRG"
  for path in 'SUB\X.TXT' 'S\D\Y.TXT' 'F\SERIF.OTL'; do e2e_assert_contains "listing" "$path " "$OUT"; done
  run 0 verify "$d/A.PRG"
  # extract makes the folders below DIR, as tar and unzip do.
  run 0 extract "$d/A.PRG" "$d/out"
  for path in TOP.TXT SUB/X.TXT S/D/Y.TXT F/SERIF.OTL; do
    cmp -s "$t/$path" "$d/out/$path" || e2e_fail "$path was not extracted below DIR"
  done
  run 0 verify "$d/A.PRG" --against "$d/out"
  # The installer finds a folder in any letter case; so does verify.
  mv "$d/out/SUB" "$d/out/sub"
  run 0 verify "$d/A.PRG" --against "$d/out"
  # A member in a folder is looked up in that folder's own entries: its
  # file spelt in another case there, a file of its name in the parent.
  mv "$d/out/sub/X.TXT" "$d/out/sub/x.Txt"
  echo decoy >"$d/out/X.TXT"
  run 0 verify "$d/A.PRG" --against "$d/out"
  rm "$d/out/X.TXT"
  # Paths that leave the folder are refused.
  for path in ../x /x SUB/../../x; do
    run 1 create -C "$t" "$d/N.PRG" "$path"
    e2e_assert_contains "message for $path" "is refused: the name" "$ERR"
  done
  cp "$t/TOP.TXT" "$t/SUB/LONGER.TXT"
  run 1 create -C "$t" "$d/N.PRG" SUB/LONGER.TXT
  e2e_assert_contains "message" "member name 'SUB\LONGER.TXT' of SUB/LONGER.TXT is longer than 12 characters" "$ERR"
  [[ ! -e $d/N.PRG ]] || e2e_fail "an archive was made of refused names"
  # A folder on the way that is a link, or a file, is never written through.
  mkdir "$d/elsewhere" "$d/linked" "$d/filed"
  ln -s ../elsewhere "$d/linked/SUB"
  run 1 extract "$d/A.PRG" "$d/linked"
  e2e_assert_contains "message" "will not write through the link $d/linked/SUB" "$ERR"
  echo file >"$d/filed/S"
  run 1 extract --force "$d/A.PRG" "$d/filed"
  e2e_assert_contains "message" "will not write into $d/filed/S, a file" "$ERR"
  [[ -z $(ls -A "$d/elsewhere") ]] || e2e_fail "a member was written through a link"
  # The members before the failure are extracted.
  cmp -s "$t/SUB/X.TXT" "$d/filed/SUB/X.TXT" || e2e_fail "the members before the failure are missing"
}

extract_flushes_once_not_per_member() {
  e2e_need strace || return 0
  local d i
  d=$(e2e_mkdir)
  mkdir -p "$d/in/SUB"
  for i in $(seq 1 20); do echo "member $i" >"$d/in/M$i.TXT"; done
  echo deeper >"$d/in/SUB/X.TXT"
  # More than one gathered write of 1 MiB, and its last piece.
  head -c 2600000 /dev/urandom >"$d/in/BIG.DAT"
  (cd "$d/in" && "$TNPACK" create -C . "$d/A.PRG" M*.TXT BIG.DAT SUB/X.TXT)
  # flushes OPTIONS... : the flushes of extract, by kind, as "syncfs=N fsync=N".
  flushes() {
    rm -rf "$d/out"
    # (LeakSanitizer, in the sanitized builds, cannot work under ptrace.)
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
      strace -f -qq -e trace=fsync,fdatasync,syncfs,sync,sync_file_range -o "$d/trace" \
      "$TNPACK" extract "$@" "$d/A.PRG" "$d/out" || e2e_fail "extract $* failed"
    diff -r "$d/in" "$d/out" >/dev/null || e2e_fail "extract $* wrote other files than the archive's"
    printf 'syncfs=%s fsync=%s fdatasync=%s' "$(grep -c '^[0-9]* *syncfs(' "$d/trace")" \
      "$(grep -c '^[0-9]* *fsync(' "$d/trace")" "$(grep -c '^[0-9]* *fdatasync(' "$d/trace")"
  }
  # As tar does: the system writes the files in its own time.
  e2e_assert_eq "flushes of extract" "syncfs=0 fsync=0 fdatasync=0" "$(flushes)"
  # One flush of the file system, and one of each folder that got a name
  # or a folder: out, out/SUB and out's parent.
  e2e_assert_eq "flushes of extract --sync" "syncfs=1 fsync=3 fdatasync=0" "$(flushes --sync)"
}

# no_temporary DIR WHEN : fails when a hidden file is left in DIR.
no_temporary() {
  [[ -z $(find "$1" -name '.*' ! -name . -print -quit) ]] || e2e_fail "a temporary file was left $2: $(ls -AR "$1")"
}

# wait_for_temporary DIR : until tnpack has made a temporary file in DIR.
wait_for_temporary() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until [[ -n $(find "$1" -name '.*' ! -name . -print -quit) ]]; do
    ((SECONDS < deadline)) || e2e_fail "no temporary file appeared in $1"
    sleep 0.05
  done
}

stops_and_limits_leave_no_temporary_file() {
  local d code signal number
  d=$(packed)
  # A write past the file size limit fails with a message.
  head -c 300000 /dev/urandom >"$d/noise"
  code=0
  (ulimit -f 100 && exec "$TNPACK" create "$d/Z.PRG" "$d/noise") 2>"$E2E_DIR/err" || code=$?
  e2e_assert_eq "exit code under ulimit -f" 1 "$code"
  e2e_assert_contains "message" "File too large" "$(cat "$E2E_DIR/err")"
  no_temporary "$d" "under ulimit -f"
  # Every stop signal ends tnpack as it would, the temporary file removed.
  # (A background job of a script starts with SIGINT and SIGQUIT ignored.)
  local -a signals=(HUP TERM USR1 USR2 PIPE ALRM XCPU VTALRM PROF)
  [[ -n $E2E_DEFAULT_SIGNALS ]] && signals+=(INT QUIT)
  for signal in "${signals[@]}"; do
    $E2E_DEFAULT_SIGNALS "$TNPACK" create "$d/Z.PRG" /dev/zero 2>/dev/null &
    wait_for_temporary "$d"
    kill -s "$signal" $!
    code=0
    { wait $! || code=$?; } 2>/dev/null  # without bash's line about the signal
    number=$(kill -l "$signal")
    e2e_assert_eq "exit code after SIG$signal" $((128 + number)) "$code"
    no_temporary "$d" "after SIG$signal"
  done
  # One ignored from the start stays ignored.
  (trap '' USR1 && exec "$TNPACK" create "$d/Z.PRG" /dev/zero) &
  wait_for_temporary "$d"
  kill -s USR1 $!
  sleep 0.2
  kill -0 $! 2>/dev/null || e2e_fail "an ignored SIGUSR1 ended tnpack"
  kill -s TERM $!
  wait $! || true
  no_temporary "$d" "after SIGTERM"
  # extract --sync, stopped while it waits for more of the archive, removes
  # the members it has written and not yet named.
  mkdir "$d/out"
  mkfifo "$d/fifo"
  "$TNPACK" extract --sync - "$d/out" <"$d/fifo" 2>/dev/null &
  local pid=$!
  exec 7>"$d/fifo"
  cat "$d/A.PRG" >&7
  wait_for_temporary "$d/out"
  kill -s TERM $pid
  code=0
  wait $pid || code=$?
  exec 7>&-
  e2e_assert_eq "exit code of extract after SIGTERM" 143 "$code"
  no_temporary "$d/out" "by extract after SIGTERM"
  [[ -z $(ls -A "$d/out") ]] || e2e_fail "extract named a member before the archive ended: $(ls -A "$d/out")"
}

# A killed extract cannot remove its temporary files; the next tnpack that
# writes into that folder does, and leaves alone a live run's and any
# other dotfile.
killed_runs_leftovers_are_cleared() {
  local d live pid left
  d=$(packed)
  mkdir "$d/out"
  mkfifo "$d/fifo"
  "$TNPACK" extract --sync - "$d/out" <"$d/fifo" 2>/dev/null &
  pid=$!
  exec 7>"$d/fifo"
  cat "$d/A.PRG" >&7
  wait_for_temporary "$d/out"
  kill -s KILL $pid
  wait $pid 2>/dev/null || true
  exec 7>&-
  left=$(cd "$d/out" && ls -A)
  [[ -n $left ]] || e2e_fail "the killed extract left nothing to clear"
  echo mine >"$d/out/.notes.abcdefgh"
  # A live extract into the same folder, stopped while it waits.
  "$TNPACK" extract --sync - "$d/out" <"$d/fifo" 2>/dev/null &
  pid=$!
  exec 7>"$d/fifo"
  cat "$d/A.PRG" >&7
  until live=$(cd "$d/out" && ls -A | grep -vxF -e "$left" -e .notes.abcdefgh); do sleep 0.05; done
  "$TNPACK" create "$d/B.PRG" "$FILES/README.TXT"
  run 0 extract "$d/B.PRG" "$d/out"
  [[ -f $d/out/README.TXT ]] || e2e_fail "the second extract did not write README.TXT"
  for name in $left; do
    [[ ! -e $d/out/$name ]] || e2e_fail "the killed run's $name was not removed"
  done
  for name in $live .notes.abcdefgh; do
    [[ -e $d/out/$name ]] || e2e_fail "$name, which is not a killed run's, was removed"
  done
  kill -s TERM $pid
  wait $pid 2>/dev/null || true
  exec 7>&-
}

list_stops_at_what_is_no_member() {
  local d
  d=$(packed)
  # An endless stream of zeros: a header of no code stream.
  local code=0
  timeout 10 "$TNPACK" list /dev/zero >/dev/null 2>"$E2E_DIR/err" || code=$?
  e2e_assert_eq "exit code of list /dev/zero" 1 "$code"
  e2e_assert_contains "message" "/dev/zero: member 1 '': not a member: a compressed size of 0 bytes holds no code stream" \
    "$(cat "$E2E_DIR/err")"
  # A name field without NUL: the installer goes no further either.
  cp "$d/A.PRG" "$d/bad.PRG"
  rename_members "$d/bad.PRG" 'THIRTEENBYTES'
  run 1 list "$d/bad.PRG"
  e2e_assert_contains "message" "member 1 'THIRTEENBYTES': not a member: the name field has no NUL" "$ERR"
  [[ $OUT != *SERIF* ]] || e2e_fail "list went past a header without NUL"
}

create_refuses_a_name_twice() {
  local d
  d=$(e2e_mkdir)
  mkdir -p "$d/a/SUB" "$d/a/sub" "$d/b"
  echo one >"$d/a/same.txt"
  echo two >"$d/b/SAME.TXT"
  echo three >"$d/a/LONGERNAM.TX"
  echo four >"$d/b/LONGERNA.TX"
  echo five >"$d/a/SUB/X.TXT"
  echo six >"$d/a/sub/x.txt"
  local -a cases=(
    "$d/a/same.txt $d/a/same.txt|member name 'same.txt' of $d/a/same.txt is already in the archive, from $d/a/same.txt"
    "$d/a/same.txt $d/b/SAME.TXT|member name 'SAME.TXT' of $d/b/SAME.TXT is already in the archive as 'same.txt', from $d/a/same.txt"
    "$d/a/LONGERNAM.TX $d/b/LONGERNA.TX|member name 'LONGERNA.TX' of $d/b/LONGERNA.TX is already in the archive as 'LONGERNAM.TX'"
    "-C $d/a SUB/X.TXT sub/x.txt|member name 'sub\\\\x.txt' of sub/x.txt is already in the archive as 'SUB\\X.TXT'"
  )
  local entry args text
  for entry in "${cases[@]}"; do
    args=${entry%%|*} text=${entry#*|}
    # shellcheck disable=SC2086
    run 1 create "$d/N.PRG" $args
    e2e_assert_contains "message for $args" "$text" "$ERR"
    [[ ! -e $d/N.PRG ]] || e2e_fail "an archive was made with a name twice"
  done
  run 0 create -C "$d/a" "$d/N.PRG" SUB/X.TXT same.txt LONGERNAM.TX
}

list_and_verify_find_broken_archives() {
  local d
  d=$(packed)
  local head rule
  head=$(printf '%-12s %10s %10s' Name Original Compressed)
  rule=$(printf '%s %s %s' ------------ ---------- ----------)
  run 0 list "$d/A.PRG"
  e2e_assert_eq "listing" "$(printf 'Archive: %s\n%s\n%s\n%-12s %10s %10s\n%-12s %10s %10s\n%s\n%-12s %10s %10s' \
    "$d/A.PRG" "$head" "$rule" README.TXT 296 242 SERIF.OTL 9000 4644 "$rule" "2 members" 9296 4886)" "$OUT"
  run 0 verify "$d/A.PRG"
  : >"$d/empty.PRG"
  run 0 list "$d/empty.PRG"
  e2e_assert_eq "listing of an empty archive" "$(printf 'Archive: %s\n%s\n%s\n%s\n%-12s %10s %10s' \
    "$d/empty.PRG" "$head" "$rule" "$rule" "0 members" 0 0)" "$OUT"
  # A file that is not an archive: no row, exit 1.
  run 1 list "$FILES/README.TXT"
  e2e_assert_eq "listing of a text file" "$(printf 'Archive: %s\n%s\n%s' "$FILES/README.TXT" "$head" "$rule")" "$OUT"
  e2e_assert_contains "message" "runs past the end of the file" "$ERR"
  run 1 verify "$FILES/README.TXT"
  # Cut within the second member's data, and within its header.
  head -c 300 "$d/A.PRG" >"$d/cut.PRG"
  run 1 list "$d/cut.PRG"
  e2e_assert_contains "message" "member 2 'SERIF.OTL': its compressed size of 4644 bytes runs past the end of the file (6 bytes left)" "$ERR"
  head -c 280 "$d/A.PRG" >"$d/cut.PRG"
  run 1 list "$d/cut.PRG"
  e2e_assert_contains "message" "the archive ends within the header of member 2" "$ERR"
  # A compressed size larger than the code stream: verify only.
  python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[22] += 1; d[26 + 242:26 + 242] = b"\0"; open(sys.argv[1], "wb").write(d)' "$d/A.PRG"
  run 0 list "$d/A.PRG"
  run 1 verify "$d/A.PRG"
  e2e_assert_contains "message" "member 1 'README.TXT': the code stream ends before its compressed size" "$ERR"
}

verify_against_an_installation() {
  local d
  d=$(packed)
  mkdir -p "$d/TN" "$d/TS"
  cp "$FILES/README.TXT" "$d/TN/"
  cp "$FILES/SERIF.OTL" "$d/TS/"
  run 0 verify "$d/A.PRG" --against "$d/TN" "$d/TS"
  # Without the typeface folder every member is looked for in the first.
  run 1 verify "$d/A.PRG" --against "$d/TN"
  e2e_assert_contains "message" "$d/TN/SERIF.OTL is missing" "$ERR"
  # The installer's names: a lower-case member is found as its DOS name.
  cp "$FILES/README.TXT" "$d/readme.txt"
  "$TNPACK" create "$d/B.PRG" "$d/readme.txt"
  run 0 verify "$d/B.PRG" --against "$d/TN"
  printf 'X' | dd of="$d/TS/SERIF.OTL" bs=1 seek=100 conv=notrunc status=none
  run 1 verify "$d/A.PRG" --against "$d/TN" "$d/TS"
  e2e_assert_contains "message" "member 2 'SERIF.OTL': differs from $d/TS/SERIF.OTL at byte 101" "$ERR"
  cp "$FILES/SERIF.OTL" "$d/TS/"
  echo >>"$d/TS/SERIF.OTL"
  run 1 verify "$d/A.PRG" --against "$d/TN" "$d/TS"
  e2e_assert_contains "message" "decodes to 9000 bytes, but $d/TS/SERIF.OTL holds 9001" "$ERR"
}

command_line_conventions() {
  local d
  d=$(packed)
  local -a cases=(
    # code | stream that holds the usage | arguments
    '0|out|--help'
    '0|out|-h'
    '0|out|list --help'
    '2|err|'
    '2|err|frobnicate'
    '2|err|list'
    '2|err|list a b'
    '2|err|create A.PRG'
    '2|err|extract A.PRG'
    '2|err|extract --frob A.PRG D'
    '2|err|extract -x A.PRG D'
    '2|err|extract --force=yes A.PRG D'
    '2|err|create -C'
    '2|err|create --directory= A.PRG F'
    '2|err|list --force A.PRG'
    '2|err|verify - - A.PRG'
    '2|err|verify'
    '2|err|verify A.PRG --against'
    '2|err|verify A.PRG --against a b c'
    '2|err|--force list A.PRG'
  )
  local entry code stream args
  for entry in "${cases[@]}"; do
    IFS='|' read -r code stream args <<<"$entry"
    # shellcheck disable=SC2086
    run "$code" $args
    if [[ $stream == out ]]; then
      e2e_assert_contains "stdout of tnpack $args" "usage: tnpack create" "$OUT"
      e2e_assert_eq "stderr of tnpack $args" "" "$ERR"
    else
      # One line that says what is wrong, and where to look, as GNU tools.
      e2e_assert_eq "lines on stderr of tnpack $args" 2 "$(wc -l <<<"$ERR")"
      [[ $ERR == "tnpack: "*$'\n'"Try 'tnpack --help' for more information." ]] ||
        e2e_fail "stderr of tnpack $args: $ERR"
      e2e_assert_eq "stdout of tnpack $args" "" "$OUT"
    fi
  done
  run 2 list --force A.PRG
  e2e_assert_contains "message" "option '--force' is for extract, not list" "$ERR"
  run 2 extract --force=yes A.PRG D
  e2e_assert_contains "message" "option '--force' takes no value" "$ERR"
  run 0 --version
  e2e_assert_contains "version" "tnpack " "$OUT"
  # Long options shortened to a beginning no other option has, as
  # getopt_long takes them.
  run 0 --vers
  e2e_assert_contains "version" "tnpack " "$OUT"
  run 0 create --dir="$FILES" "$d/abbreviated.PRG" README.TXT
  mkdir "$d/abbreviated"
  echo changed >"$d/abbreviated/README.TXT"
  run 0 extract --forc --sy "$d/A.PRG" "$d/abbreviated"
  cmp -s "$FILES/README.TXT" "$d/abbreviated/README.TXT" || e2e_fail "--forc --sy did not replace README.TXT"
  # Output that cannot be written is a failure.
  local command
  for command in "list $d/A.PRG" "--help" "--version"; do
    # shellcheck disable=SC2086
    "$TNPACK" $command >/dev/full 2>"$E2E_DIR/err" && e2e_fail "tnpack $command >/dev/full exited with 0"
    e2e_assert_contains "message" "cannot write to standard output" "$(cat "$E2E_DIR/err")"
  done
}

short_options_and_standard_streams() {
  local d
  d=$(packed)
  echo changed >"$d/README.TXT"
  # -f is --force, -s --sync, grouped or not; -C DIR as -CDIR too.
  mkdir "$d/out"
  cp "$d/README.TXT" "$d/out/"
  run 1 extract "$d/A.PRG" "$d/out"
  run 0 extract -fs "$d/A.PRG" "$d/out"
  cmp -s "$FILES/README.TXT" "$d/out/README.TXT" || e2e_fail "-fs did not replace README.TXT"
  run 0 create "-C$FILES" "$d/C.PRG" README.TXT
  run 0 create --directory="$FILES" "$d/D.PRG" README.TXT
  cmp -s "$d/C.PRG" "$d/D.PRG" || e2e_fail "-CDIR and --directory=DIR differ"
  run 0 -V
  e2e_assert_contains "version" "tnpack " "$OUT"
  # "-" reads the archive from standard input and create writes it to
  # standard output; a file named "-" is ./-.
  "$TNPACK" create - "$FILES/README.TXT" "$FILES/SERIF.OTL" >"$d/piped.PRG"
  cmp -s "$d/A.PRG" "$d/piped.PRG" || e2e_fail "create - wrote another archive"
  "$TNPACK" create - "$FILES/README.TXT" | "$TNPACK" list - >"$d/listing"
  e2e_assert_contains "list - of a pipe" "Archive: standard input" "$(cat "$d/listing")"
  e2e_assert_contains "list - of a pipe" "1 member" "$(cat "$d/listing")"
  run 0 verify - "$d/A.PRG" <"$d/A.PRG"
  "$TNPACK" extract - "$d/piped" <"$d/A.PRG" || e2e_fail "extract - failed"
  cmp -s "$FILES/SERIF.OTL" "$d/piped/SERIF.OTL" || e2e_fail "extract - wrote another SERIF.OTL"
  cp "$d/A.PRG" "$d/-"
  (cd "$d" && "$TNPACK" list ./- >/dev/null) || e2e_fail "list ./- failed"
  # A failing create to standard output writes nothing there.
  code=0
  "$TNPACK" create - "$FILES/README.TXT" "$d/missing" >"$d/failed.PRG" 2>/dev/null || code=$?
  e2e_assert_eq "exit code" 1 "$code"
  [[ ! -s $d/failed.PRG ]] || e2e_fail "a failed create - wrote to standard output"
}

help_matches_the_man_page() {
  local page=$E2E_BUILD_DIR/man/tnpack.1 help manual
  [[ -f $page ]] || e2e_fail "no man page at $page"
  e2e_need mandoc col || return 0
  # Every "-x, --long" pair, and every command, in both.
  local pattern='-[A-Za-z], --[a-z-]+|^ +(create|list|extract|verify)\b'
  help=$("$TNPACK" --help | grep -oE -- "$pattern" | sed 's/^ *//' | sort -u)
  manual=$(mandoc -Tascii "$page" | col -b | grep -oE -- "$pattern" | sed 's/^ *//' | sort -u)
  [[ -n $help ]] || e2e_fail "no option found in --help"
  e2e_assert_eq "options and commands of --help and of the man page" "$help" "$manual"
  # The synopsis: the same usage lines.
  help=$("$TNPACK" --help | sed -n 's/^\(usage:\)\? *tnpack /tnpack /p' | tr -d '[]' | tr -s ' ')
  manual=$(mandoc -Tascii "$page" | col -b | sed -n '/^SYNOPSIS/,/^DESCRIPTION/s/^ *tnpack /tnpack /p' | tr -d '[]' |
    tr -s ' ')
  e2e_assert_eq "usage of --help and synopsis of the man page" "$help" "$manual"
}

bash_completion() {
  local d script
  script=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../../packaging/bash-completion/tnpack")
  d=$(packed)
  mkdir "$d/folder"
  : >"$d/B.prg"
  : >"$d/notes.txt"
  # complete WORD... : what the completion offers for the last word.
  complete_words() {
    (cd "$d" && bash -c 'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tnpack
      for word in "${COMPREPLY[@]}"; do printf "%s\n" "$word"; done | LC_ALL=C sort | tr "\n" " "' "$script" "$@")
  }
  local -a cases=(
    'tnpack ex|extract '
    'tnpack extract --f|--force '
    'tnpack extract -|--force --help --sync -f -h -s '
    'tnpack create -|--directory --help -C -h '
    'tnpack list |A.PRG B.prg folder '
    'tnpack extract A.PRG |folder '
    'tnpack verify A.PRG --against |folder '
    'tnpack create -C |folder '
    'tnpack create N.PRG n|notes.txt '
    'tnpack frobnicate |'
  )
  local entry words
  for entry in "${cases[@]}"; do
    words=${entry%%|*}
    read -ra argv <<<"$words"
    [[ $words == *' ' ]] && argv+=("")
    e2e_assert_eq "completion of '$words'" "${entry#*|}" "$(complete_words "${argv[@]}")"
  done
}

e2e_case "create replaces only the archive, and only a regular file" create_replaces_only_the_archive
e2e_case "extract writes only inside DIR, and replaces only with --force" extract_writes_only_inside_and_only_when_asked
e2e_case "member names follow the installer's rules" member_names_follow_the_installer
e2e_case "member names with folders: create -C, list, extract, verify" members_in_folders
e2e_case "extract flushes once for the archive, not for each member" extract_flushes_once_not_per_member
e2e_case "stop signals and the file size limit leave no temporary file" stops_and_limits_leave_no_temporary_file
e2e_case "a killed run's temporary files are cleared by the next" killed_runs_leftovers_are_cleared
e2e_case "list stops at a header that is no member" list_stops_at_what_is_no_member
e2e_case "create refuses a name that is already in the archive" create_refuses_a_name_twice
e2e_case "list and verify find broken archives" list_and_verify_find_broken_archives
e2e_case "verify --against compares an installation byte for byte" verify_against_an_installation
e2e_case "the conventions of the command line" command_line_conventions
e2e_case "short options, and - for standard input and output" short_options_and_standard_streams
e2e_case "--help and the man page agree" help_matches_the_man_page
e2e_case "bash completion" bash_completion

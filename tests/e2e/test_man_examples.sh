# tnsetup(1)'s examples run as written, with the build's sample set where
# the package installs it, in a scratch home: the dry run, the image made
# with the field's tools and installed into (mtools then lists it), the
# result file and the manifest, and configure mode on the TN.EXE that the
# installation made. The examples that need a terminal or diskette images
# of one's own are left out.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

SAMPLE=$E2E_BUILD_DIR/sample
[[ -f $SAMPLE/disk1/TN1.PRG ]] || e2e_fail "no sample set under $SAMPLE"
export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1
e2e_need sfdisk mkfs.fat fsck.fat mdir || exit "$E2E_SKIPPED"
PAGE=$(dirname "${BASH_SOURCE[0]}")/../../docs/tnsetup.1

# The shell lines of example N (from 1) of the man page, its roff escapes
# undone, with the build's sample set and the scratch folder's tmp/ in
# place of the package's and /tmp/.
example() {
  awk -v n="$1" '/^\.SH EXAMPLES/ { on = 1 } /^\.SH SEE ALSO/ { on = 0 }
    on && /^\.nf/ { block++; inside = 1; next } on && /^\.fi/ { inside = 0; next }
    on && inside && block == n { print }' "$PAGE" | sed 's/\\-/-/g; s/\\e/\\/g' |
    sed "s|/tmp/|$SCRATCH/tmp/|g; s|/usr/share/tnsetup/sample|$SAMPLE|g"
}

SCRATCH=$(e2e_mkdir)
mkdir "$SCRATCH/home" "$SCRATCH/tmp"
program_dir=$(dirname "$E2E_PROGRAM")

# run_example N [FILTER] : runs example N's lines (those FILTER, a grep -v
# pattern, leaves) in a shell in the scratch folder, as a user would type
# them; fails on the first that fails.
run_example() {
  local script variable
  script=$(example "$1" | { if [[ -n ${2:-} ]]; then grep -v -- "$2" || true; else cat; fi; })
  [[ -n $script ]] || e2e_fail "example $1 is empty"
  local -a unset=()
  for variable in $(compgen -e); do [[ $variable == TNSETUP_* ]] && unset+=(-u "$variable"); done
  (cd "$SCRATCH" && env "${unset[@]}" HOME="$SCRATCH/home" PATH="$program_dir:$PATH" \
    bash -e -c "$script" </dev/null >"$SCRATCH/out" 2>"$SCRATCH/err") ||
    { cat "$SCRATCH/err" >&2; e2e_fail "example $1 failed: $script"; }
}

dry_run_of_the_sample() {
  # The second line needs a terminal: its dry run stands for it here.
  run_example 1 '^tnsetup -d'
  e2e_assert_contains "the dry run of the first example" "Mode: install" "$(cat "$SCRATCH/out")"
  e2e_assert_eq "the new folder after a dry run" "" "$(e2e_listing "$SCRATCH/home/tn")"
}

installation_into_an_image() {
  run_example 3
  local listing
  listing=$(cat "$SCRATCH/out")
  for file in TN.EXE README.TXT ZERODUD.EXE SERIF.OTL SANS.OTL DISPLAY.OTL; do
    e2e_assert_contains "mdir of the image" "${file%.*}" "$listing"
  done
  dd if="$SCRATCH/c.img" of="$SCRATCH/part.img" bs=1M skip=1 status=none
  fsck.fat -n "$SCRATCH/part.img" >"$SCRATCH/fsck" 2>&1 || { cat "$SCRATCH/fsck" >&2; e2e_fail "fsck.fat finds the image damaged"; }
}

result_manifest_and_configure() {
  run_example 4
  e2e_assert_contains "the manifest" "made complete 2600 C:\\TN\\TN.EXE" "$(cat "$SCRATCH/tmp/files.txt")"
  run_example 5
  e2e_assert_contains "the last screen" "Your selections have been setup in TN.EXE" "$(cat "$SCRATCH/tmp/out.txt")"
  grep -aq 'C:\\APPS\\' "$SCRATCH/home/tn/TN/TN.EXE" || e2e_fail "TN.EXE does not hold C:\\APPS\\"
}

e2e_case "the sample set's dry run, as the man page has it" dry_run_of_the_sample
e2e_case "an emulator's image made and installed into, as the man page has it" installation_into_an_image
e2e_case "the result file, the manifest and configure mode, as the man page has them" result_manifest_and_configure

# --manifest: at every end, a line for each file the run made, replaced,
# changed or removed and each directory it made, which matches the tree
# the run left (each file there with the size given, nothing left out) and
# undoes the run when its files and directories are removed in reverse.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1

# The entries below DIR, with the sizes of its files, one a line.
tree_of() { (cd "$1" && find . -mindepth 1 -printf '%y %s %P\n' | sed 's/^d [0-9]* /d /' | sort); }

# The same from a manifest of a folder drive on DIR: its host paths.
tree_of_manifest() {
  local root=$1 manifest=$2 action state size dos host
  while read -r action state size dos host; do
    [[ $state == complete ]] || e2e_fail "an incomplete file in the manifest: $dos"
    case $action in
      made-directory) echo "d ${host#"$root/"}" ;;
      made) echo "f $size ${host#"$root/"}" ;;
      *) e2e_fail "an installation into an empty drive that did $action: $dos" ;;
    esac
  done <"$manifest" | sort
}

installation_into_a_folder() {
  local m code
  m=$(e2e_sample_machine)
  code=$(e2e_run_headless "$E2E_DIR" "$m/disk1" 'F2 Ctrl-F4 Space' TNSETUP_DRIVE_A="$m/disk1:$m/disk2" \
    TNSETUP_DRIVE_C="$m/c" TNSETUP_MANIFEST="$m/manifest.txt")
  e2e_assert_eq "exit code of the installation" 0 "$code"
  e2e_assert_eq "the manifest against the installed tree" "$(tree_of "$m/c")" "$(tree_of_manifest "$m/c" "$m/manifest.txt")"
  # PROFILE.TN, made and removed again, is no change; the DOS paths lead
  # each line.
  e2e_assert_eq "the manifest's DOS paths" "$(printf '%s\n' 'made-directory C:\TN' 'made-directory C:\TS' \
    'made C:\TN\ZERODUD.EXE' 'made C:\TN\TN.EXE' 'made C:\TN\README.TXT' 'made C:\TS\SERIF.OTL' \
    'made C:\TS\SANS.OTL' 'made C:\TS\DISPLAY.OTL')" "$(awk '{ print $1 " " $4 }' "$m/manifest.txt")"
  # Undone: its files, then its directories, last first.
  local action state size dos host
  tac "$m/manifest.txt" | while read -r action state size dos host; do
    if [[ $action == made-directory ]]; then rmdir "$host"; else rm "$host"; fi
  done
  e2e_assert_eq "the drive after the installation is undone" "" "$(e2e_listing "$m/c")"
}

# Configure mode changes TN.EXE in place; a run that changes nothing
# writes an empty manifest; a start that fails, too.
configure_and_nothing() {
  local product code
  product=$(e2e_product_folder)
  code=$(e2e_run_headless "$E2E_DIR" "$product" 'Enter Backspace Backspace Backspace "FONTS\" Enter F2' \
    TNSETUP_MANIFEST="$E2E_DIR/configure.txt")
  e2e_assert_eq "exit code of configure" 0 "$code"
  e2e_assert_eq "the manifest of configure" "changed complete $(stat -c %s "$product/TN.EXE") C:\\TN.EXE $product/TN.EXE" \
    "$(cat "$E2E_DIR/configure.txt")"
  code=$(e2e_run_headless "$E2E_DIR" "$product" 'Esc' TNSETUP_MANIFEST="$E2E_DIR/nothing.txt")
  e2e_assert_eq "the manifest of Esc" "" "$(cat "$E2E_DIR/nothing.txt")"
  [[ -f $E2E_DIR/nothing.txt ]] || e2e_fail "no manifest after Esc"
  code=$(e2e_run_headless "$E2E_DIR" "$product" 'Esc' TNSETUP_MEMORY=lots TNSETUP_MANIFEST="$E2E_DIR/failed.txt")
  e2e_assert_eq "exit code of a start that fails" 125 "$code"
  [[ -f $E2E_DIR/failed.txt && ! -s $E2E_DIR/failed.txt ]] || e2e_fail "no empty manifest after a start that fails"
}

# On a disk image the lines name the DOS paths alone, with the sizes mtools
# finds there.
installation_into_an_image() {
  local m code image line dos size
  e2e_need mkfs.fat mdir || return 0
  m=$(e2e_sample_machine)
  image=$m/c.img
  mkfs.fat -C -F 16 "$image" 32768 >/dev/null
  code=$(e2e_run_headless "$E2E_DIR" "$m/disk1" 'F2 Ctrl-F4 Space' TNSETUP_DRIVE_A="$m/disk1:$m/disk2" \
    TNSETUP_DRIVE_C="$image" TNSETUP_MANIFEST="$m/manifest.txt")
  e2e_assert_eq "exit code of the installation into an image" 0 "$code"
  e2e_assert_eq "lines of the manifest" 8 "$(wc -l <"$m/manifest.txt")"
  while read -r line; do
    read -r _ _ size dos <<<"$line"
    [[ $line == made\ complete\ * && $dos == C:* ]] || [[ $line == made-directory* ]] ||
      e2e_fail "a line of the image's manifest: $line"
    [[ $line == made-directory* ]] && continue
    dos=${dos#C:}
    e2e_assert_contains "mdir of ${dos//\\//}" " $size " "$(mdir -i "$image" "::${dos//\\//}" 2>&1 | tr -s ' ')"
  done <"$m/manifest.txt"
}

e2e_case "the manifest of an installation into a folder matches the tree, and undoes it" installation_into_a_folder
e2e_case "configure, a run that changes nothing, a start that fails" configure_and_nothing
e2e_case "the manifest of an installation into a disk image" installation_into_an_image

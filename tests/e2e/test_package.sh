# The Debian package: `cpack -G DEB` from the build makes a .deb with both
# programs, both man pages and the copyright file, depending on the run-time
# libraries only; unpacked into a scratch root, its tnsetup installs the
# sample set headless and its tnpack checks the installation.
#   bash test_package.sh <path-to-tnsetup> <build-dir>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

SAMPLE=$E2E_BUILD_DIR/sample
[[ -f $SAMPLE/single/TNA.PRG ]] || e2e_fail "the sample set is not built (ninja sample_set)"
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || e2e_fail "$tool is missing (scripts/deps.sh --test installs it)"
done

work=$(e2e_mkdir)
cpack -G DEB --config "$E2E_BUILD_DIR/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; e2e_fail "cpack failed"; }
debs=("$work"/package/*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || e2e_fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort)
e2e_assert_eq "files in the package" "$(printf '%s\n' ./usr/bin/tnpack ./usr/bin/tnsetup \
  ./usr/share/bash-completion/completions/tnsetup ./usr/share/doc/tnsetup/copyright ./usr/share/man/man1/tnpack.1.gz ./usr/share/man/man1/tnsetup.1.gz)" "$contents"

depends=$(dpkg-deb -f "$deb" Depends)
e2e_assert_contains "Depends" "libncursesw6" "$depends"
for test_only in gtest gmock tiff tmux mandoc; do
  [[ $depends != *"$test_only"* ]] || e2e_fail "the package depends on $test_only: $depends"
done

root=$work/root
dpkg -x "$deb" "$root"
grep -q "Permission is hereby granted" "$root/usr/share/doc/tnsetup/copyright" || e2e_fail "copyright file"
gzip -t "$root"/usr/share/man/man1/*.1.gz || e2e_fail "man pages"

# The installed tnsetup, headless, on the single archive; then the
# installed tnpack compares the typeface files with the archive's members
# (TN.EXE changed in its settings record, PROFILE.TN deleted on purpose).
machine=$work/machine
mkdir -p "$machine/hd"
cp -r "$SAMPLE/single" "$machine/"
code=0
unset_vars=()
for variable in $(compgen -e); do [[ $variable == TNSETUP_* ]] && unset_vars+=(-u "$variable"); done
(cd "$machine/single" && env "${unset_vars[@]}" TNSETUP_KEYS=F2 TNSETUP_SCREEN="$machine/screen.txt" \
  TNSETUP_DRIVE_A="$machine/single" TNSETUP_DRIVE_C="$machine/hd" "$root/usr/bin/tnsetup") 2>"$work/stderr" || code=$?
e2e_assert_eq "exit code of the installed tnsetup" 0 "$code"
e2e_assert_contains "last screen" "Your selections have been setup in TN.EXE" "$(cat "$machine/screen.txt")"
"$root/usr/bin/tnpack" verify "$SAMPLE/disk2/TN2.PRG" --against "$machine/hd/TN" "$machine/hd/TS" ||
  e2e_fail "the installed typeface files differ from the archive"
echo "ok $(basename "$deb"): $depends"

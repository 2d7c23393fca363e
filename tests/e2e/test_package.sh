# The Debian package: `cpack -G DEB` from the build makes a .deb with both
# programs, both man pages, the copyright file, the changelog and the sample
# set, depending on the run-time libraries only and recommending
# qemu-utils, that lintian passes without an error or a warning, with
# hardened binaries and one version throughout; unpacked into a scratch
# root, its tnsetup installs its own sample set headless and its tnpack
# checks the installation. Without dpkg-shlibdeps packaging stops with a
# message instead of making a package without dependencies; the source
# tarball holds what git holds and nothing of a build.
#   bash test_package.sh <path-to-tnsetup> <build-dir>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

SAMPLE=$E2E_BUILD_DIR/sample
[[ -f $SAMPLE/single/TNA.PRG ]] || e2e_fail "the sample set is not built (ninja sample_set)"
e2e_need cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian hardening-check || exit "$E2E_SKIPPED"
# python3-debian's module is there for Debian's own python3, whichever
# python3 comes first on PATH.
debian_python=/usr/bin/python3
if ! "$debian_python" -c 'import debian.copyright' 2>/dev/null; then
  [[ -n ${CI:-} ]] && e2e_fail "python3-debian is missing (scripts/deps.sh --test installs it)"
  echo "skipped: missing: python3-debian (scripts/deps.sh --test installs it)"
  exit "$E2E_SKIPPED"
fi

work=$(e2e_mkdir)
cpack -G DEB --config "$E2E_BUILD_DIR/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; e2e_fail "cpack failed"; }
debs=("$work"/package/*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || e2e_fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort)
e2e_assert_eq "files in the package" "$(printf '%s\n' ./usr/bin/tnpack ./usr/bin/tnsetup \
  ./usr/share/bash-completion/completions/tnpack ./usr/share/bash-completion/completions/tnsetup \
  ./usr/share/doc/tnsetup/changelog.gz ./usr/share/doc/tnsetup/copyright \
  ./usr/share/man/man1/tnpack.1.gz ./usr/share/man/man1/tnsetup.1.gz \
  ./usr/share/tnsetup/sample/configure/TN.EXE ./usr/share/tnsetup/sample/disk1/TN1.PRG \
  ./usr/share/tnsetup/sample/disk1/ZERODUD.EXE ./usr/share/tnsetup/sample/disk2/TN2.PRG \
  ./usr/share/tnsetup/sample/single/TNA.PRG ./usr/share/tnsetup/sample/single/ZERODUD.EXE)" "$contents"

# Any error or warning of lintian fails the test.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; e2e_fail "lintian: $(grep -c '^[EW]: ' "$work/lintian.log") errors and warnings"; }

depends=$(dpkg-deb -f "$deb" Depends)
e2e_assert_contains "Depends" "libncursesw6" "$depends"
e2e_assert_eq "Recommends" "qemu-utils" "$(dpkg-deb -f "$deb" Recommends)"
for test_only in gtest gmock tiff tmux mandoc; do
  [[ $depends != *"$test_only"* ]] || e2e_fail "the package depends on $test_only: $depends"
done

root=$work/root
dpkg -x "$deb" "$root"
doc=$root/usr/share/doc/tnsetup
grep -q "Permission is hereby granted" "$doc/copyright" || e2e_fail "copyright file"
"$debian_python" -c 'import sys; from debian.copyright import Copyright; Copyright(open(sys.argv[1]), strict=True)' \
  "$doc/copyright" || e2e_fail "the copyright file is not machine-readable (DEP-5)"
gzip -t "$root"/usr/share/man/man1/*.1.gz || e2e_fail "man pages"
# What the build was configured with decides what hardening-check asks.
cache=$E2E_BUILD_DIR/CMakeCache.txt
cached() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
hardening=()
# Control-flow protection marks a program only when every object linked
# into it is marked, the C library's start files too; where they are not
# (Debian 12's), no program can have it, so it is not asked for there.
[[ $(readelf -n "$("$(cached CMAKE_CXX_COMPILER)" -print-file-name=Scrt1.o)") == *"x86 feature: IBT, SHSTK"* ]] ||
  hardening+=(--nocfprotection)
# Sanitized builds leave _FORTIFY_SOURCE out, and so do builds without
# optimisation (Debug), where it does nothing.
[[ $(cached TNSETUP_SANITIZE) == ON || $(cached CMAKE_BUILD_TYPE) == Debug ]] && hardening+=(--nofortify)
[[ $(cached TNSETUP_HARDENING) == OFF ]] ||
  hardening-check "${hardening[@]}" "$root"/usr/bin/* >"$work/hardening.log" 2>&1 ||
  { cat "$work/hardening.log" >&2; e2e_fail "hardening-check"; }

# One version: the package's, the changelog's newest, tnpack's and the man
# pages' headers.
version=$(dpkg-deb -f "$deb" Version)
zcat "$doc/changelog.gz" >"$work/changelog"
e2e_assert_eq "changelog version" "$version" "$(dpkg-parsechangelog -l "$work/changelog" -S Version)"
e2e_assert_eq "tnpack --version" "tnpack $version" "$("$root/usr/bin/tnpack" --version)"
# The Debian source package packs the same version (debian/changelog's,
# before its revision).
debian_version=$(dpkg-parsechangelog -l "$(dirname "${BASH_SOURCE[0]}")/../../debian/changelog" -S Version)
e2e_assert_eq "debian/changelog's upstream version" "$version" "${debian_version%-*}"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  e2e_assert_contains "header of $(basename "$page")" "\"tnsetup $version\"" "$(zcat "$page" | head -n1)"
done

# The installed tnsetup, headless, on the package's own single archive;
# then the installed tnpack compares the typeface files with the archive's
# members of the second archive (the first holds PROFILE.TN, which the
# installation deletes on purpose).
machine=$work/machine
mkdir -p "$machine/hd"
cp -r "$root/usr/share/tnsetup/sample/single" "$machine/"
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

# Without dpkg-shlibdeps (dpkg-dev not installed): hidden in a mount
# namespace of its own, where this machine allows one.
if unshare -m true 2>/dev/null; then
  code=0
  unshare -m sh -c 'mount --bind /dev/null "$(command -v dpkg-shlibdeps)" && exec "$@"' _ \
    cpack -G DEB --config "$E2E_BUILD_DIR/CPackConfig.cmake" -B "$work/no-shlibdeps" >"$work/no-shlibdeps.log" 2>&1 ||
    code=$?
  [[ $code != 0 ]] || e2e_fail "cpack made a package without dpkg-shlibdeps"
  e2e_assert_contains "cpack without dpkg-shlibdeps" "dpkg-shlibdeps is missing" "$(cat "$work/no-shlibdeps.log")"
  ! compgen -G "$work/no-shlibdeps/*.deb" >/dev/null || e2e_fail "a package without dependencies was made"
  echo "ok: no package without dpkg-shlibdeps"
else
  echo "skipped the package without dpkg-shlibdeps: this machine gives no mount namespace (needs root)"
fi

# The source tarball (package_source): the tree's files and nothing a
# build made; in a git checkout, exactly the files git holds.
cpack --config "$E2E_BUILD_DIR/CPackSourceConfig.cmake" -B "$work/source" >"$work/source.log" 2>&1 ||
  { cat "$work/source.log" >&2; e2e_fail "package_source failed"; }
version=$(dpkg-deb -f "$deb" Version)
tarball=$work/source/tnsetup-$version.tar.gz
[[ -f $tarball ]] || e2e_fail "no $tarball"
listed=$(tar tzf "$tarball" | sed -n "s|^tnsetup-$version/||p" | grep -v '/$' | sort)
grep -qE '^(build|obj-)[^/]*/|CMakeCache.txt' <<<"$listed" && e2e_fail "the source tarball holds a build"
source_dir=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../..")
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  e2e_assert_eq "the source tarball against git" \
    "$(git -C "$source_dir" ls-files --cached --others --exclude-standard | sort)" "$listed"
fi
echo "ok $(basename "$tarball"): $(wc -l <<<"$listed") files"

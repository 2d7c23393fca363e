#!/usr/bin/env bash
# Builds the Debian source package and the binary package as Debian's
# builders do, from an upstream tarball of the files git holds (without
# debian/) and the debian/ folder beside it: dpkg-buildpackage -us -uc,
# which builds with Debian's flags and runs the tests. Then lintian checks
# both packages (no error, no warning), and the autopkgtest's end-to-end
# tests run on the binary package unpacked into a scratch root.
#   scripts/debian-package.sh [OUT]    OUT: where the packages go (build-debian/)
# JOBS=N builds and tests with N jobs (6 unless given). The tree's files are
# taken as they stand, committed or not, new ones too unless git ignores
# them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh --debian
out=$(realpath -m "${1:-build-debian}")
rm -rf "$out"
mkdir -p "$out"
version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
tree=$out/tnsetup-$upstream

# The upstream tarball, and the tree unpacked from it with debian/ added.
git ls-files --cached --others --exclude-standard -z -- . ':!debian' |
  tar --create --null --files-from=- --transform="s|^|tnsetup-$upstream/|" --owner=0 --group=0 \
    --mtime="$(dpkg-parsechangelog -S Date)" --sort=name | gzip -9n >"$out/tnsetup_$upstream.orig.tar.gz"
tar -xzf "$out/tnsetup_$upstream.orig.tar.gz" -C "$out"
cp -r debian "$tree/"

echo "dpkg-buildpackage -us -uc in $tree (log: $out/build.log)"
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=${JOBS:-6}" dpkg-buildpackage -us -uc) >"$out/build.log" 2>&1 ||
  { tail -n 60 "$out/build.log" >&2; echo "dpkg-buildpackage failed" >&2; exit 1; }

changes=("$out"/tnsetup_"$version"_*.changes)
echo "lintian on $(basename "${changes[0]}"): the source and the binary package"
lintian --fail-on error,warning --display-info "${changes[0]}"

# The autopkgtest, on the package as it installs, in a scratch root.
root=$out/installed
dpkg -x "$out"/tnsetup_"$version"_*.deb "$root"
echo "the autopkgtest (debian/tests/installed-e2e) on $root"
(cd "$tree" && AUTOPKGTEST_TMP=$(mktemp -d) TNSETUP_INSTALLED_ROOT=$root debian/tests/installed-e2e) \
  >"$out/autopkgtest.log" 2>&1 || { grep -B5 -A20 "FAIL" "$out/autopkgtest.log" >&2; exit 1; }
echo "ok: $(grep -c '^ok ' "$out/autopkgtest.log") cases of the end-to-end tests on the installed package"

# The standard switches of the build: with -DBUILD_TESTING=OFF the build
# needs no GoogleTest and has no tests; -DTNSETUP_SAMPLE=OFF leaves out the
# sample set. Only configures, in a scratch folder.
#   bash test_build_switches.sh <path-to-tnsetup> <build-dir>
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tnsetup-switches.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake -S "$source_dir" -B "$work" -G Ninja -DBUILD_TESTING=OFF -DTNSETUP_SAMPLE=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "configuring without tests and sample failed"; }
targets=$(ninja -C "$work" -t targets all | cut -d: -f1)
for wanted in tnsetup tools/tnpack man_pages package; do
  grep -qx "$wanted" <<<"$targets" || fail "no target $wanted"
done
for unwanted in tests/unit_tests sample_set; do
  ! grep -qx "$unwanted" <<<"$targets" || fail "target $unwanted is there"
done
[[ ! -s $work/CTestTestfile.cmake ]] || ! grep -q add_test "$work/CTestTestfile.cmake" || fail "tests registered"
echo "ok BUILD_TESTING=OFF and TNSETUP_SAMPLE=OFF"

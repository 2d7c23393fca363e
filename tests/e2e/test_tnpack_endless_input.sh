# tnpack create on an endless input (/dev/zero) reads it in bounded memory
# and refuses it once the member header can no longer hold its size,
# leaving no archive behind. Not sanitized builds: AddressSanitizer needs
# more address space than the limit set here.
#   bash test_tnpack_endless_input.sh <path-to-tnsetup> <build-dir>
set -euo pipefail

build=$(realpath "${2:?usage: $0 <path-to-tnsetup> <build-dir>}")
tnpack=$build/tools/tnpack
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[[ -x $tnpack ]] || fail "no tnpack under $build/tools"
work=$(mktemp -d "${TMPDIR:-/tmp}/tnpack-endless.XXXXXX")
trap 'rm -rf "$work"' EXIT

limit=
# (Not grep -q in a pipe: under pipefail, ldd killed by SIGPIPE once grep
# has its match would fail the test for a sanitized build now and then.)
[[ $(ldd "$tnpack") == *libasan* ]] || limit=300000  # kilobytes of address space
code=0
( [[ -n $limit ]] && ulimit -v "$limit"; exec "$tnpack" create "$work/Z.PRG" /dev/zero ) 2>"$work/err" || code=$?
[[ $code == 1 ]] || fail "exit code $code, not 1: $(cat "$work/err")"
expected="tnpack: /dev/zero: too large for an archive member: its size would pass 4294967295 bytes, the most a member header can hold ($work/Z.PRG not written)"
[[ $(cat "$work/err") == "$expected" ]] || fail "message: $(cat "$work/err")"
[[ -z $(ls -A "$work" | grep -v '^err$') ]] || fail "files left: $(ls -A "$work")"
echo "ok /dev/zero refused at the member size limit"

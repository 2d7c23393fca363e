# A full disk at every boundary: the sample installation from the single
# archive, run headless with drive C limited to each size around the end of
# every member and every 25,000-byte block, and to 0. Every run ends on the
# disk-full screen with exit code 0; the members finished before are
# byte-identical to the originals, and the member being written when the
# disk filled, like every later one, is not there at all.
#   bash test_faults_disk_full.sh <path-to-tnsetup> <build-dir>
set -euo pipefail

program=$(realpath "${1:?usage: $0 <path-to-tnsetup> <build-dir>}")
build=$(realpath "${2:?usage: $0 <path-to-tnsetup> <build-dir>}")
sample=$build/sample
tnpack=$build/tools/tnpack
[[ -x $tnpack ]] || tnpack=$build/tools/tnpack/tnpack
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[[ -f $sample/single/TNA.PRG && -d $sample/files ]] || fail "no sample set under $sample (build the sample_set target)"
[[ -x $tnpack ]] || fail "no tnpack under $build/tools"

work=$(mktemp -d "${TMPDIR:-/tmp}/tnsetup-diskfull.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The members in archive order, with their sizes and where each one ends in
# the bytes written to drive C.
names=() sizes=() ends=()
total=0
while read -r name size _; do
  names+=("$name")
  sizes+=("$size")
  total=$((total + size))
  ends+=("$total")
done < <("$tnpack" list "$sample/single/TNA.PRG" | sed '1,3d' | head -n -2)  # the rows, without header and totals
((${#names[@]} > 1)) || fail "tnpack list gave no members"

# The sizes to try: 0; one less, the same and one more than every member's
# end; and the same around every 25,000-byte block, counted in the whole
# output and within each member. Only sizes below the total fill the disk.
candidates=(0)
start=0
for ((i = 0; i < ${#names[@]}; i++)); do
  candidates+=($((ends[i] - 1)) "${ends[i]}" $((ends[i] + 1)))
  for ((block = 25000; block < sizes[i]; block += 25000)); do
    candidates+=($((start + block - 1)) $((start + block)) $((start + block + 1)))
  done
  start=${ends[i]}
done
for ((block = 25000; block < total; block += 25000)); do
  candidates+=($((block - 1)) "$block" $((block + 1)))
done
mapfile -t free_sizes < <(printf '%s\n' "${candidates[@]}" | awk -v total="$total" '$1 >= 0 && $1 < total' | sort -nu)

folder_of() { [[ $1 == *.OTL ]] && echo TS || echo TN; }

# The expected listing of drive C after a disk-full at size free.
expected_listing() {
  local free=$1 i
  {
    echo TN/
    echo TNA.PRG
    echo TS/
    for ((i = 0; i < ${#names[@]}; i++)); do
      ((ends[i] <= free)) && echo "$(folder_of "${names[i]}")/${names[i]}"
    done
  } | sort
}

# One size: both runs and every check; a failure is written to
# $work/failed-FREE and ends the size's own subshell.
check_size() (
  free=$1
  fail() {
    echo "FAIL: free $free: $*" >"$work/failed-$free"
    exit 1
  }
  drive=$work/c-$free
  mkdir -p "$drive"
  cp "$sample/single/TNA.PRG" "$drive/"
  # First the screen it stops on, then the same run finished with c (one
  # character is its key).
  set +e
  (cd "$drive" && env -i PATH="$PATH" LANG=C.UTF-8 TNSETUP_FREE_C="$free" TNSETUP_KEYS='F2' \
    TNSETUP_SCREEN="$work/screen-$free" "$program" 2>/dev/null </dev/null)
  code=$?
  set -e
  [[ $code == 124 ]] || fail "waiting on the disk-full screen gave exit code $code, not 124"
  row4=$(sed -n 4p "$work/screen-$free" | sed 's/ *$//')
  [[ $row4 == "            The disk became full while expanding the program files." ]] || fail "row 4 is \"$row4\""
  row16=$(sed -n 16p "$work/screen-$free" | sed 's/ *$//')
  [[ $row16 == "               Press C after having read the above instructions." ]] || fail "row 16 is \"$row16\""

  rm -rf "$drive"/TN "$drive"/TS
  set +e
  (cd "$drive" && env -i PATH="$PATH" LANG=C.UTF-8 TNSETUP_FREE_C="$free" TNSETUP_KEYS='F2 c' \
    "$program" 2>/dev/null </dev/null)
  code=$?
  set -e
  [[ $code == 0 ]] || fail "exit code $code after C, not 0"

  listing=$(cd "$drive" && find . -mindepth 1 \( -type d -printf '%P/\n' \) -o -printf '%P\n' | sort)
  [[ $listing == "$(expected_listing "$free")" ]] ||
    fail "drive C holds other files (a partly written member, or one too many): $(diff <(expected_listing "$free") <(printf '%s\n' "$listing") | tr '\n' ' ')"
  for ((i = 0; i < ${#names[@]}; i++)); do
    if ((ends[i] <= free)); then
      cmp -s "$sample/files/${names[i]}" "$drive/$(folder_of "${names[i]}")/${names[i]}" ||
        fail "${names[i]} differs from the original"
    fi
  done
  cmp -s "$sample/single/TNA.PRG" "$drive/TNA.PRG" || fail "the archive changed"
  rm -rf "$drive"
)

# The sizes run side by side, as many at once as there are processors.
parallel=$(nproc 2>/dev/null || echo 2)
for free in "${free_sizes[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  check_size "$free" &
done
wait || true
if compgen -G "$work/failed-*" >/dev/null; then
  cat "$work"/failed-* >&2
  exit 1
fi
runs=${#free_sizes[@]}

# With room for exactly everything the installation succeeds.
drive=$work/c-all
mkdir -p "$drive"
cp "$sample/single/TNA.PRG" "$drive/"
set +e
(cd "$drive" && env -i PATH="$PATH" LANG=C.UTF-8 TNSETUP_FREE_C="$total" TNSETUP_KEYS='F2' \
  TNSETUP_SCREEN="$work/screen" "$program" 2>/dev/null </dev/null)
code=$?
set -e
[[ $code == 0 ]] || fail "free $total (everything): exit code $code"
grep -q "Your selections have been setup in TN.EXE" "$work/screen" || { cat "$work/screen" >&2; fail "free $total: no success report"; }

echo "ok: $runs disk-full sizes from 0 to $((total - 1)) bytes, and success with exactly $total"

# Host I/O faults on a disk image's way: a whole installation into an
# image, its Nth read, write, flush or reservation of a file in the
# image's folder failing (EIO, as a failing device; ENOSPC, as a full
# host), through an LD_PRELOAD library (tests/support/host_faults.c), for
# N over the installation's calls; then one start of tnsetup on the image
# (a report). After each: fsck.fat -n finds nothing to mend, the image
# holds exactly the tree it held before or exactly the installation's,
# nothing is left beside it, and a run that ended on the report of success
# (exit 0) left every byte of the installation. On a fully written image
# the run's writes go through the journal, on a sparse one into a copy.
#
# CI runs a sample of the calls; TNSETUP_FULL_SWEEPS=1 runs every one.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
source "$(dirname "${BASH_SOURCE[0]}")/screens.sh"

SAMPLE=${E2E_BUILD_DIR:+$E2E_BUILD_DIR/sample}
FAULTS=$E2E_BUILD_DIR/tests/support/libtnsetup_host_faults.so
[[ -f $SAMPLE/disk1/TN1.PRG ]] || e2e_fail "no sample set under $SAMPLE"
[[ -f $FAULTS ]] || e2e_fail "no $FAULTS: build the target tnsetup_host_faults"
FAULTS=$(realpath "$FAULTS")
export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1
for tool in mkfs.fat fsck.fat mcopy mdir; do
  command -v "$tool" >/dev/null || e2e_fail "$tool is missing; scripts/deps.sh installs dosfstools and mtools"
done
# A sanitized build checks that its runtime comes first; this library
# must come first to see the calls.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0

# An installation of the sample set into $hd/c.img, faults as the
# variables given say; prints its exit code.
install_with() {
  local code=0
  rm -f "$m/screen.raw"
  (cd "$m/disk1" && exec env LD_PRELOAD="$FAULTS" TNSETUP_FAULT_UNDER="$hd" "$@" \
    TNSETUP_KEYS='F2 Ctrl-F4 Space "c"' TNSETUP_DRIVE_A="$m/disk1:$m/disk2" TNSETUP_DRIVE_C="$hd/c.img" \
    TNSETUP_SCREEN="$m/screen.raw" "$E2E_PROGRAM" >/dev/null 2>"$m/stderr" </dev/null) || code=$?
  echo "$code"
}

sweep() {
  local kind=$1 total points n errno code old new tree outcome
  m=$(e2e_mkdir)
  cp -r "$SAMPLE/disk1" "$SAMPLE/disk2" "$m/"
  mkdir "$m/hd" "$m/empty"
  hd=$(realpath "$m/hd")
  if [[ $kind == full ]]; then
    head -c $((48 * 1024 * 1024)) /dev/urandom >"$m/base.img"
    mkfs.fat -F 16 "$m/base.img" >/dev/null
  else
    mkfs.fat -C -F 16 "$m/base.img" 32768 >/dev/null
  fi
  old=$(e2e_image_tree "$m/base.img")
  cp "$m/base.img" "$hd/c.img"
  e2e_assert_eq "exit code without faults on $kind" 0 "$(install_with TNSETUP_FAULT_COUNT="$m/count")"
  total=$(cat "$m/count")
  new=$(e2e_image_tree "$hd/c.img")
  [[ $new != "$old" && $total -gt 20 ]] || e2e_fail "the installation without faults wrote nothing on $kind"
  if [[ -n ${TNSETUP_FULL_SWEEPS:-} ]]; then
    points=$(seq 1 "$total")
  else
    points=$( (seq 1 6; seq 7 $((total / 23 + 1)) "$total"; seq $((total - 5)) "$total") | sort -nu)
  fi
  local -A outcomes=()
  for errno in 5 28; do
    for n in $points; do
      cp "$m/base.img" "$hd/c.img"
      code=$(install_with TNSETUP_FAULT_AT="$n" TNSETUP_FAULT_ERRNO="$errno")
      # The report of success, and only it, promises the whole installation;
      # an error screen ends with 0 too, and 74 when the image kept what it
      # held.
      if [[ $(head -n 25 "$m/screen.raw" 2>/dev/null | sed 's/ *$//') == "$saved_report" ]]; then
        e2e_assert_eq "exit code of a report of success after call $n failed ($errno) on $kind" 0 "$code"
        [[ $(e2e_image_tree "$hd/c.img") == "$new" ]] ||
          e2e_fail "call $n failed ($errno) on $kind: success reported, the installation not all there"
        code=report
      fi
      # One start on the image, which finishes what a commit left.
      (cd "$m/empty" && exec env TNSETUP_DRIVE_C="$hd/c.img" "$E2E_PROGRAM" -k Esc >/dev/null 2>&1 </dev/null) ||
        e2e_fail "call $n failed ($errno) on $kind: the start after it failed"
      fsck.fat -n "$hd/c.img" >"$m/fsck" 2>&1 || { cat "$m/fsck" >&2; e2e_fail "call $n failed ($errno) on $kind: fsck.fat finds damage"; }
      tree=$(e2e_image_tree "$hd/c.img")
      if [[ $tree == "$new" ]]; then
        outcome=new
      elif [[ $tree == "$old" ]]; then
        outcome=old
      else
        e2e_fail "call $n failed ($errno) on $kind: neither the old tree nor the new one"
      fi
      e2e_assert_eq "files beside the image after call $n failed ($errno) on $kind" "c.img " "$(e2e_listing "$hd")"
      outcomes[$outcome/$code]=$((${outcomes[$outcome/$code]:-0} + 1))
    done
  done
  local key summary=""
  for key in "${!outcomes[@]}"; do summary+=" $key:${outcomes[$key]}"; done
  echo "$kind image, $total calls, $(wc -w <<<"$points") failed in turn with EIO and ENOSPC; tree/exit code:$summary"
}

sweep_full() { sweep full; }
sweep_sparse() { sweep sparse; }
e2e_case "faults on a fully written image (the journal)" sweep_full
e2e_case "faults on a sparse image (a copy)" sweep_sparse

#!/usr/bin/env bash
# Builds tnsetup and runs it on the bundled sample distribution set, in a
# scratch folder made afresh each time (./scratch):
#   scripts/run-sample.sh            install from two diskettes in drive A
#                                    (swap with Ctrl+F4 when asked for Disk 2)
#   scripts/run-sample.sh single     install from the single archive TNA.PRG
#   scripts/run-sample.sh configure  change the directories stored in TN.EXE
#   scripts/run-sample.sh empty      a folder with nothing to set up
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/deps.sh --build
scripts/configure.sh . build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build --target tnsetup sample_set >/dev/null

mode="${1:-install}"
scratch="$root/scratch"
rm -rf "$scratch"
mkdir -p "$scratch/hd"
sample="$root/build/sample"

case "$mode" in
  install)
    cp -r "$sample/disk1" "$sample/disk2" "$scratch/"
    cd "$scratch/disk1"
    export TNSETUP_DRIVE_A="$scratch/disk1:$scratch/disk2" TNSETUP_DRIVE_C="$scratch/hd"
    ;;
  single)
    cp -r "$sample/single" "$scratch/"
    cd "$scratch/single"
    export TNSETUP_DRIVE_A="$scratch/single" TNSETUP_DRIVE_C="$scratch/hd"
    ;;
  configure)
    cp "$sample/configure/TN.EXE" "$scratch/hd/"
    cd "$scratch/hd"
    ;;
  empty)
    cd "$scratch/hd"
    ;;
  *)
    echo "usage: scripts/run-sample.sh [install|single|configure|empty]" >&2
    exit 2
    ;;
esac

status=0
"$root/build/tnsetup" || status=$?
echo
echo "tnsetup ended with exit code $status; the drives are under $scratch"
[[ -d "$scratch/hd" ]] && (cd "$scratch" && find hd -type f | sort)
exit "$status"

#!/usr/bin/env bash
# Builds tnsetup and runs it on the bundled sample distribution set, in a
# scratch folder made afresh each time (./scratch):
#   scripts/run-sample.sh            install from two diskettes: Disk 1 in
#                                    drive A, Disk 2 in drive B, where the
#                                    prompt for it finds it (any key)
#   scripts/run-sample.sh swap       the same with one diskette drive: Disk 2
#                                    goes in with Ctrl+F4 when asked for it
#   scripts/run-sample.sh single     install from the single archive TNA.PRG
#   scripts/run-sample.sh configure  change the directories stored in TN.EXE
#   scripts/run-sample.sh empty      a folder with nothing to set up
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/deps.sh --build
# The build folder as it stands when there is one, else a new one.
[[ -f build/CMakeCache.txt ]] || scripts/configure.sh . build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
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
    export TNSETUP_DRIVE_A="$scratch/disk1" TNSETUP_DRIVE_B="$scratch/disk2" TNSETUP_DRIVE_C="$scratch/hd"
    echo "Disk 1 is in drive A, Disk 2 in drive B: F2 installs, and when asked for Disk 2 any key goes on."
    ;;
  swap)
    cp -r "$sample/disk1" "$sample/disk2" "$scratch/"
    cd "$scratch/disk1"
    export TNSETUP_DRIVE_A="$scratch/disk1:$scratch/disk2" TNSETUP_DRIVE_C="$scratch/hd"
    echo "One diskette drive: F2 installs; when asked for Disk 2, press Ctrl+F4 to put it in, then any key."
    echo "(Where the desktop takes Ctrl+F4 for itself, scripts/run-sample.sh without 'swap' needs no swap.)"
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
    echo "usage: scripts/run-sample.sh [install|swap|single|configure|empty]" >&2
    exit 2
    ;;
esac

[[ -t 0 ]] && read -r -p "Press Enter to start. " _
status=0
"$root/build/tnsetup" || status=$?
echo
echo "tnsetup ended with exit code $status; the drives are under $scratch"
[[ -d "$scratch/hd" ]] && (cd "$scratch" && find hd -type f | sort)
exit "$status"

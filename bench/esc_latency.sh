#!/usr/bin/env bash
# How long a lone Esc takes: on a pseudo-terminal read by this script, the
# time from writing the one byte ESC to the first byte of the screen that
# answers it (an entry screen abandoned, the settings screen drawn again),
# beside the same time for Enter, a key that needs no pause. Without
# ESCDELAY and with the values given.
#
#   bench/esc_latency.sh [TNSETUP]   (default build-perf/, else build/)
#   RUNS=N           Esc and Enter pairs of each kind (default 30)
#   DELAYS="0 25 .." ESCDELAY values to measure besides none (default 0 25 1000)
#   OLD=PROGRAM      another tnsetup to measure without ESCDELAY beside it
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-perf
[[ -x $build/tnsetup ]] || build=$root/build
program=$(realpath "${1:-$build/tnsetup}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/TN.EXE" <<'PY'
import sys
record = b""
for directory in (b"C:\\TN\\", b"C:\\TS\\"):
    record += bytes([len(directory)]) + directory + b"\0" * (79 - len(directory))
with open(sys.argv[1], "wb") as out:
    out.write(b"MZ" + b"\0" * 62 + b"314AR" + record + b"\0" * 32)
PY

measure() {
  python3 - "$1" "$work" "${RUNS:-30}" "$2" <<'PY'
import fcntl, os, pty, select, statistics, struct, sys, termios, time
program, work, runs, escdelay = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
env = {k: v for k, v in os.environ.items() if not k.startswith("TNSETUP_") and k != "ESCDELAY"}
env.update(TERM="xterm-256color", LANG="C.UTF-8", TNSETUP_DRIVE_C=work)
if escdelay != "-":
    env["ESCDELAY"] = escdelay
pid, fd = pty.fork()
if pid == 0:
    os.chdir(work)
    os.execve(program, [program], env)
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

def read_until(text, quiet=0.03):
    """Reads until text has come and then nothing for quiet seconds."""
    seen = b""
    while True:
        ready, _, _ = select.select([fd], [], [], quiet if text.encode() in seen else 10)
        if not ready:
            if text.encode() in seen:
                return
            sys.exit(f"timed out waiting for {text!r}")
        seen += os.read(fd, 65536)

def answer(key, text):
    """ms from writing key to the first byte of the answer."""
    start = time.monotonic()
    os.write(fd, key)
    select.select([fd], [], [], 10)
    took = (time.monotonic() - start) * 1000
    read_until(text)
    return took

read_until("Press F1 for HELP.")
enter, esc = [], []
for _ in range(runs):
    enter.append(answer(b"\r", "Tessalin Directory:"))
    esc.append(answer(b"\x1b", "Press F1 for HELP."))
os.write(fd, b"\x1b")
os.waitpid(pid, 0)
show = lambda xs: f"{statistics.median(xs):7.1f} {min(xs):7.1f} {max(xs):7.1f}"
print(f"{escdelay if escdelay != '-' else 'unset':>10} {show(esc)}   {show(enter)}")
PY
}

echo "ms from the key's byte to the first byte of the answer, ${RUNS:-30} of each"
printf '%10s %-23s   %s\n' ESCDELAY "   Esc: median least most" "Enter: median least most"
measure "$program" -
for delay in ${DELAYS:-0 25 1000}; do measure "$program" "$delay"; done
if [[ -n ${OLD:-} ]]; then
  echo "$OLD:"
  measure "$(realpath "$OLD")" -
fi

#!/usr/bin/env bash
# The same installation headless (key script), in a tmux pane and on a
# pseudo-terminal read by this script, side by side: what drawing the
# screen while the program works costs, and how often the terminal gets a
# new screen while the progress line changes all the time.
#
#   bench/terminal_bench.sh [TNSETUP [TNPACK]]   (default build-perf/, else build/)
#   RUNS=N        runs of each kind, interleaved (default 5)
#   OLD=PROGRAM   another tnsetup to time headless beside it (an older build)
#
# The installation: from drive A, a 256 MiB ZERODUD.EXE (sparse, written
# out in full by the copy) and one archive TNA.PRG of the sample's TN.EXE, 12
# text-like members of
# 16 MiB and then 2,000 small ones of 1 KiB, expanded onto drive C. While
# the small ones are expanded the progress line changes every few tens of
# microseconds, so a change waits for the terminal as long as the gap
# between two drawings there.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-perf
[[ -x $build/tnsetup ]] || build=$root/build
program=$(realpath "${1:-$build/tnsetup}")
tnpack=$(realpath "${2:-$build/tools/tnpack}")
runs=${RUNS:-5}
# In memory when /dev/shm is there: the disk's write-back would vary the
# runs by far more than the drawing costs.
shm=/dev/shm
[[ -d $shm && -w $shm ]] || shm=${TMPDIR:-/tmp}
work=$(mktemp -d -p "$shm")
trap 'tmux -S "$work/sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

echo "making the installation..." >&2
mkdir -p "$work/a" "$work/members"
python3 - "$work/members" <<'PY'
import os, random, sys
folder = sys.argv[1]
rng = random.Random(1)
words = ["".join(rng.choice("etaoinshrdlucmfwypvbgkjqxz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
def text(size):
    out, length = [], 0
    while length < size:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(4, 14))) + "\r\n"
        out.append(line)
        length += len(line)
    return "".join(out).encode()[:size]
block = text(1 << 20)
for i in range(12):
    with open(os.path.join(folder, f"BIG{i:02}.TXT"), "wb") as f:
        for j in range(16):
            f.write(block[j * 4096:] + block[:j * 4096])  # no two MiB alike
small = text(1 << 20)
for i in range(2000):
    with open(os.path.join(folder, f"S{i:04}.OTL"), "wb") as f:
        f.write(small[i * 97 % 1000000:][:1024])
PY
cp "$(dirname "$program")/sample/files/TN.EXE" "$work/members/"
(cd "$work/members" && ls TN.EXE BIG*.TXT S*.OTL | xargs "$tnpack" create "$work/a/TNA.PRG" >/dev/null)
truncate -s 256M "$work/a/ZERODUD.EXE"

# An empty drive C, and the last run's writes on the disk, so that no run
# waits for another's.
fresh_c() { rm -rf "$work/c" && mkdir "$work/c" && sync; }
now() { date +%s%N; }

# Headless: the whole run, F2 from the key script.
headless() {
  local exe=$1 start
  fresh_c
  start=$(now)
  (cd "$work/a" && TNSETUP_KEYS=F2 TNSETUP_DRIVE_A="$work/a" TNSETUP_DRIVE_C="$work/c" "$exe" >/dev/null 2>&1) || true
  echo $((($(now) - start) / 1000000))
}

# tmux: from F2, sent once the settings screen shows, to the end.
in_tmux() {
  local start
  fresh_c
  rm -f "$work/end"
  tmux -S "$work/sock" -f /dev/null new-session -d -s b -x 80 -y 25 \
    "cd $work/a && TNSETUP_DRIVE_A=$work/a TNSETUP_DRIVE_C=$work/c $program; date +%s%N >$work/end; sleep 60"
  until tmux -S "$work/sock" capture-pane -p -t b | grep -q "Press F1 for HELP"; do sleep 0.01; done
  start=$(now)
  tmux -S "$work/sock" send-keys -t b F2
  until [[ -s $work/end ]]; do sleep 0.01; done
  echo $((($(cat "$work/end") - start) / 1000000))
  tmux -S "$work/sock" kill-server
}

# A pseudo-terminal: from F2 to the end, and the gaps between the
# drawings (output bursts) while the program expands, in ms.
on_pty() {
  fresh_c
  python3 - "$program" "$work" <<'PY'
import fcntl, os, pty, select, struct, sys, termios, time
program, work = sys.argv[1], sys.argv[2]
env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", TNSETUP_DRIVE_A=work + "/a", TNSETUP_DRIVE_C=work + "/c")
env = {k: v for k, v in env.items() if not (k.startswith("TNSETUP_") and k not in ("TNSETUP_DRIVE_A", "TNSETUP_DRIVE_C"))}
pid, fd = pty.fork()
if pid == 0:
    os.chdir(work + "/a")
    os.execve(program, [program], env)
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
seen, start, chunks = b"", None, []
while True:
    ready, _, _ = select.select([fd], [], [], 30)
    if not ready:
        break
    try:
        data = os.read(fd, 65536)
    except OSError:
        break
    if not data:
        break
    t = time.monotonic()
    if start is None:
        seen += data
        if b"Press F1 for HELP." in seen:
            start = time.monotonic()
            os.write(fd, b"\x1bOQ")  # F2
    else:
        chunks.append((t, data))
os.waitpid(pid, 0)
end = time.monotonic()
# Bursts: output closer than 5 ms together is one drawing.
bursts = []
for t, data in chunks:
    if not bursts or t - bursts[-1][0] > 0.005:
        bursts.append([t, data])
    else:
        bursts[-1][1] += data
# The gaps between drawings from the first small member (its line ends in
# .OTL) to the report.
first = next(i for i, (_, data) in enumerate(bursts) if b"OTL" in data)
last = next(i for i, (_, data) in enumerate(bursts) if b"Your selections" in data)
gaps = sorted((b[0] - a[0]) * 1000 for a, b in zip(bursts[first:last], bursts[first + 1:last]))
p = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))] if gaps else 0
print(f"{(end - start) * 1000:.0f} {len(gaps) + 1} {p(0.5):.1f} {p(0.99):.1f} {gaps[-1] if gaps else 0:.1f}")
PY
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "runs..." >&2
headless "$program" >/dev/null  # once to warm the caches
: >"$work/headless" >"$work/tmux" >"$work/pty" >"$work/old"
for ((i = 0; i < runs; i++)); do
  headless "$program" >>"$work/headless"
  in_tmux >>"$work/tmux"
  on_pty >>"$work/pty"
  [[ -n ${OLD:-} ]] && headless "$OLD" >>"$work/old"
done

h=$(median <"$work/headless")
t=$(median <"$work/tmux")
p=$(cut -d' ' -f1 "$work/pty" | median)
echo "installation, median of $runs runs (ms; every run: $(tr '\n' ' ' <"$work/headless")headless, $(tr '\n' ' ' <"$work/tmux")tmux):"
echo "  headless           $h"
echo "  tmux pane          $t   ($(awk -v a="$t" -v b="$h" 'BEGIN {printf "%+.1f %%", (a / b - 1) * 100}') against headless)"
echo "  pseudo-terminal    $p   ($(awk -v a="$p" -v b="$h" 'BEGIN {printf "%+.1f %%", (a / b - 1) * 100}') against headless)"
if [[ -n ${OLD:-} ]]; then
  o=$(median <"$work/old")
  echo "  headless, $OLD  $o   ($(awk -v a="$h" -v b="$o" 'BEGIN {printf "%+.1f %%", (a / b - 1) * 100}') this one against it)"
fi
echo "drawings on the pseudo-terminal while the small members are expanded (per run: drawings; ms between two: median, 99th percentile, longest):"
sed 's/^[0-9]* /  /' "$work/pty"

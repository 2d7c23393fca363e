#!/usr/bin/env python3
"""Whole runs of tnsetup whose cost must grow with the work, not with its
square, against the tools that do the same job, side by side in one run:

  install/1k, install/10k   an installation (headless, F2) from a single
                            archive of a product TN.EXE and 1,000 or 10,000
                            small text members (200 to 2,000 bytes)
  cp/10k                    cp -r of the same 10,001 files
  image/1k, image/10k       the same installations into a FAT32 image of
                            256 MiB as drive C (the archive on drive A),
                            made afresh before each run; its commit
                            included
  start/100k, start/empty   a run in a folder of 100,000 unrelated files
                            (8.3 names in lower case, so that every one is
                            a name DOS could look up), and in an empty one:
                            start-up to the report that there is no product
  ls/100k                   ls -f of that folder
  install/large             an installation of TN.EXE and one 160 MB member
                            of executable-like bytes, which the decoder
                            takes at about 450 MB/s
  install/zeros             the same with a member of 160 MB of zero bytes,
                            which it takes at tens of GB/s: the writing's
                            own cost
  cp/large, cp/zeros        cp -r of the same two files
  install/large-2, cp/large-2  the large member's installation and its
                            cp -r on two processors (taskset): the
                            installation then has one worker thread
                            beside its own

Every round runs each command once, in a new random order; the folders an
installation or a copy writes are removed before each run, outside the
timing, and on a disk the dirty pages are written out first (sync), so
that no run pays for the one before. The figures are medians of the rounds.

  scaling_bench.py BUILD_DIR FOLDER ROUNDS [ONLY]    prints JSON: medians, ratios

ONLY, a regular expression, runs the commands whose names it matches, and
the ratios of those alone.
"""
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

build, base, rounds = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])
only = re.compile(sys.argv[4] if len(sys.argv) > 4 else "")
tnsetup = os.path.join(build, "tnsetup")
tnpack = os.path.join(build, "tools", "tnpack")
make_data = os.path.join(build, "bench", "bench_make_data")
on_tmpfs = subprocess.run(["stat", "-f", "-c", "%T", base], capture_output=True, text=True).stdout.strip() == "tmpfs"
work = os.path.join(base, "tnsetup-scaling-bench")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
rng = random.Random(16)
WORDS = "the of and to in is that for typeface outline serif sans display glyph weight width kerning".split()


def product(path):
    """A TN.EXE with its settings record behind the signature."""
    record = b""
    for directory in (b"C:\\TN\\", b"C:\\TS\\"):
        record += bytes([len(directory)]) + directory + bytes(79 - len(directory))
    with open(path, "wb") as out:
        out.write(b"MZ" + bytes(62) + b"314AR" + record + bytes(2000))


def archive(source, names):
    """The single archive TNA.PRG of source's files, in a folder of its own."""
    run = os.path.join(os.path.dirname(source), "run")
    os.makedirs(run)
    subprocess.run([tnpack, "create", os.path.join(run, "TNA.PRG")] + [os.path.join(source, n) for n in names],
                   check=True, stdout=subprocess.DEVNULL)
    return run


def many(count):
    source = os.path.join(work, f"many{count}", "src")
    os.makedirs(source)
    product(os.path.join(source, "TN.EXE"))
    names = ["TN.EXE"]
    for i in range(count):
        name = f"F{i:07d}.TXT"
        size = rng.randint(200, 2000)
        text = " ".join(rng.choice(WORDS) for _ in range(size // 4))[:size]
        with open(os.path.join(source, name), "w") as out:
            out.write(text)
        names.append(name)
    return source, archive(source, names)


sets = {}
for count, label in ((1000, "1k"), (10000, "10k")):
    sets[label] = many(count)
for label, kind in (("large", "binary"), ("zeros", "zeros")):
    if not only.search(f"install/{label}") and not only.search(f"cp/{label}"):
        continue  # not asked for: its 160 MB are not made
    source = os.path.join(work, label, "src")
    os.makedirs(source)
    product(os.path.join(source, "TN.EXE"))
    subprocess.run([make_data, kind, str(160 << 20), os.path.join(source, "BIG.DAT")], check=True)
    sets[label] = (source, archive(source, ["TN.EXE", "BIG.DAT"]))
big = os.path.join(work, "start100k")
empty = os.path.join(work, "empty")
os.makedirs(big)
os.makedirs(empty)
for i in range(100000 if only.search("start/100k") else 0):
    open(os.path.join(big, f"f{i:07d}.dat"), "w").close()


def removed(*paths):
    def prepare():
        for path in paths:
            shutil.rmtree(path, ignore_errors=True)
    return prepare


# Two of the processors this script may run on.
two = ["taskset", "-c", ",".join(str(cpu) for cpu in sorted(os.sched_getaffinity(0))[:2])]


def install(label, prefix=()):
    run = sets[label][1]
    return (removed(os.path.join(run, "TN"), os.path.join(run, "TS")), [*prefix, tnsetup], run,
            {"TNSETUP_KEYS": "F2"})


pristine = os.path.join(work, "pristine.img")
subprocess.run(["truncate", "-s", "256M", pristine], check=True)
subprocess.run([shutil.which("mkfs.fat") or "/usr/sbin/mkfs.fat", "-F", "32", pristine], check=True,
               stdout=subprocess.DEVNULL)


def into_image(label):
    # From drive A the setup program copies ZERODUD.EXE too.
    run = os.path.join(os.path.dirname(sets[label][1]), "run-a")
    os.makedirs(run)
    shutil.copy(os.path.join(sets[label][1], "TNA.PRG"), run)
    with open(os.path.join(run, "ZERODUD.EXE"), "wb") as out:
        out.write(b"MZ" + bytes(2000))
    image = os.path.join(work, f"c-{label}.img")

    def prepare():
        subprocess.run(["cp", "--sparse=always", pristine, image], check=True)
    return (prepare, [tnsetup], run, {"TNSETUP_KEYS": "F2", "TNSETUP_DRIVE_A": run, "TNSETUP_DRIVE_C": image})


def copy(label, prefix=()):
    source = sets[label][0]
    target = os.path.join(work, f"copy-{label}")
    return (removed(target), [*prefix, "cp", "-r", source, target], work, {})


commands = {
    "install/1k": install("1k"),
    "install/10k": install("10k"),
    "cp/10k": copy("10k"),
    "image/1k": into_image("1k"),
    "image/10k": into_image("10k"),
    "start/100k": (None, [tnsetup], big, {"TNSETUP_KEYS": "Esc"}),
    "start/empty": (None, [tnsetup], empty, {"TNSETUP_KEYS": "Esc"}),
    "ls/100k": (None, ["ls", "-f", big], work, {}),
}
for label in ("large", "zeros"):
    if label in sets:
        commands[f"install/{label}"] = install(label)
        commands[f"cp/{label}"] = copy(label)
if "large" in sets:
    commands["install/large-2"] = install("large", two)
    commands["cp/large-2"] = copy("large", two)
commands = {name: command for name, command in commands.items() if only.search(name)}

clean_env = {k: v for k, v in os.environ.items() if not k.startswith("TNSETUP_")}


def run_once(name):
    prepare, argv, cwd, env = commands[name]
    if prepare:
        prepare()
    if not on_tmpfs:
        os.sync()
    start = time.perf_counter()
    result = subprocess.run(argv, cwd=cwd, env={**clean_env, **env}, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"scaling_bench: {name} ended with {result.returncode}")
    return elapsed


def check_installed(label, folder=None):
    """Every file of the set stands in folder (the run's TN folder) with its bytes."""
    source, run = sets[label]
    folder = folder or os.path.join(run, "TN")
    for name in os.listdir(source):
        with open(os.path.join(source, name), "rb") as a, open(os.path.join(folder, name), "rb") as b:
            original, installed = a.read(), b.read()
        if name == "TN.EXE":
            original, installed = original[:69] + original[229:], installed[:69] + installed[229:]
        if original != installed:
            sys.exit(f"scaling_bench: {label}: {name} installed with other bytes")


def check_image(label):
    """The image holds what the folder installation holds, as mtools copies it out."""
    out = os.path.join(work, f"out-{label}")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    subprocess.run(["mcopy", "-s", "-n", "-i", os.path.join(work, f"c-{label}.img"), "::TN", out], check=True,
                   env={**os.environ, "MTOOLS_SKIP_CHECK": "1"})
    check_installed(label, os.path.join(out, "TN"))
    shutil.rmtree(out)


times = {name: [] for name in commands}
for name in commands:  # one run each first, unmeasured, to warm the caches
    run_once(name)
for label in ("1k", "10k", "large", "zeros"):
    if f"install/{label}" in commands:
        check_installed(label)
    if f"image/{label}" in commands:
        check_image(label)
for _ in range(rounds):
    order = list(commands)
    random.shuffle(order)
    for name in order:
        times[name].append(run_once(name))
shutil.rmtree(work, ignore_errors=True)

median = {name: statistics.median(values) for name, values in times.items()}
quotients = {
    "install 10k / cp -r 10k": ("install/10k", "cp/10k"),
    "install 10k / install 1k": ("install/10k", "install/1k"),
    "install 160 MB / cp -r 160 MB": ("install/large", "cp/large"),
    "install 160 MB of zeros / cp -r": ("install/zeros", "cp/zeros"),
    "install 160 MB / cp -r, 2 processors": ("install/large-2", "cp/large-2"),
    "10k into an image / into a folder": ("image/10k", "install/10k"),
    "10k into an image / 1k into an image": ("image/10k", "image/1k"),
}
ratios = {label: median[a] / median[b] for label, (a, b) in quotients.items() if a in median and b in median}
if all(name in median for name in ("start/100k", "start/empty", "ls/100k")):
    ratios["(start 100k - start empty) / ls -f 100k"] = (
        (median["start/100k"] - median["start/empty"]) / median["ls/100k"])
json.dump({"folder": base, "tmpfs": on_tmpfs, "rounds": rounds, "median": median,
           "spread": {name: [min(v), max(v)] for name, v in times.items()}, "ratios": ratios}, sys.stdout, indent=1)
print()

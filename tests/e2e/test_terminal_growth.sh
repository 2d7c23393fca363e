# A terminal smaller than 80x25 is asked to grow (CSI 8;25;80 t) and given
# its old size back at the end. Here tnsetup runs on a pseudo-terminal of
# this test's own (tmux ignores the request), which plays the terminal: it
# grows when asked, or ignores the request, or is resized by its user.
#   bash test_terminal_growth.sh <path-to-tnsetup> <build-dir>
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"

# terminal CASE FOLDER : runs tnsetup in FOLDER on a 60x20 pseudo-terminal
# that answers as CASE says; prints what it saw, or fails.
terminal() {
  python3 - "$E2E_PROGRAM" "$@" <<'PY'
import fcntl, os, pty, select, signal, struct, sys, termios, time

program, case, folder = sys.argv[1:4]

def set_size(fd, rows, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

pid, master = pty.fork()
if pid == 0:
    set_size(0, 20, 60)
    os.chdir(folder)
    env = {k: v for k, v in os.environ.items() if not k.startswith("TNSETUP_")}
    env.update(TERM="xterm", LC_ALL="C.UTF-8")
    os.execve(program, [program], env)

seen = b""
def read_until(wanted, seconds=10, start=0):
    """Reads the terminal's output until it holds wanted from start on; False at the end or on timeout."""
    global seen
    deadline = time.monotonic() + seconds
    while wanted not in seen[start:]:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([master], [], [], left)[0]:
            return False
        try:
            chunk = os.read(master, 65536)
        except OSError:
            return False
        if not chunk:
            return False
        seen += chunk
    return True

def fail(text):
    sys.stdout.write(repr(seen[-400:]) + "\n")
    sys.exit("FAIL: " + text)

if not read_until(b"\x1b[8;25;80t"):
    fail("no request to grow to 25 rows and 80 columns")
if case == "grows":
    set_size(master, 25, 80)  # the kernel sends SIGWINCH, as a terminal's resize does
elif case == "grows-then-user":
    set_size(master, 25, 80)
    if not read_until(b"F1"):
        fail("no settings screen after growing")
    set_size(master, 30, 100)
    time.sleep(0.3)
    os.write(master, b"\x1b")
elif case == "stopped":
    # SIGTSTP gives the terminal back, its size too; once the program goes
    # on (at once, as its process group here has no shell to stop it for)
    # it asks again.
    set_size(master, 25, 80)
    if not read_until(b"F1"):
        fail("no settings screen after growing")
    os.kill(pid, signal.SIGTSTP)
    if not read_until(b"\x1b[8;20;60t"):
        fail("the old size not asked for at the stop")
    set_size(master, 20, 60)
    if not read_until(b"\x1b[8;25;80t", start=seen.index(b"\x1b[8;20;60t")):
        fail("not asked to grow again after the stop")
    set_size(master, 25, 80)
    time.sleep(0.3)
    os.write(master, b"\x1b")
elif case == "ignores":
    if not read_until(b"resize -s 25 80"):
        fail("no message that says how to enlarge the terminal")
    os.kill(pid, signal.SIGTERM)
read_until(b"\0", 10)  # everything, to the end
_, status = os.waitpid(pid, 0)
code = os.waitstatus_to_exitcode(status)
print("exit", code if code >= 0 else 128 - code)
print("message", b"did not grow when asked" in seen)
# How often the program asked to grow, and to have the old size back.
print("grow", seen.count(b"\x1b[8;25;80t"), "back", seen.count(b"\x1b[8;20;60t"))
if case == "grows":
    # The old size comes back after the last screen has been written.
    print("back after the report", seen.rfind(b"\x1b[8;20;60t") > seen.rfind(b"current directory"))
PY
}

grows_when_asked() {
  local out
  out=$(terminal grows "$(e2e_mkdir)") || e2e_fail "$out"
  # The report of an empty folder; no message, and the old size asked for
  # once the last screen stands.
  e2e_assert_eq "a terminal that grows" $'exit 0\nmessage False\ngrow 1 back 1\nback after the report True' "$out"
}

ignores_the_request() {
  local out
  out=$(terminal ignores "$(e2e_mkdir)") || e2e_fail "$out"
  # Still 60x20: the message says how; nothing to give back.
  e2e_assert_eq "a terminal that ignores the request" $'exit 143\nmessage True\ngrow 1 back 0' "$out"
}

resized_by_its_user() {
  local out
  out=$(terminal grows-then-user "$(e2e_product_folder)") || e2e_fail "$out"
  # The size the user chose after the growth stays.
  e2e_assert_eq "a terminal resized by its user" $'exit 0\nmessage False\ngrow 1 back 0' "$out"
}

stopped_and_continued() {
  local out
  out=$(terminal stopped "$(e2e_product_folder)") || e2e_fail "$out"
  e2e_assert_eq "a terminal given back at a stop" $'exit 0\nmessage False\ngrow 2 back 2' "$out"
}

e2e_case "a terminal that grows when asked gets its old size back" grows_when_asked
e2e_case "a terminal that ignores the request shows how to enlarge it" ignores_the_request
e2e_case "a size the user chose after the growth stays" resized_by_its_user
e2e_case "a stop gives the old size back, and the run asks again" stopped_and_continued

"""What the Python benches share: the cores a run may use and the load that keeps the others busy, and the
launching of the real program (a fresh HOME, Xvfb, a private session bus).

The benches import it from their own folder: sys.path.insert(0, os.path.dirname(os.path.abspath(__file__))).
"""

import os
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOAD = os.path.join(ROOT, "bench", "load")


# --- Cores ---

def allowed_cpus():
    """The CPUs this process may run on (those `taskset` gave it), in order."""
    return sorted(os.sched_getaffinity(0))


def split_cpus(count):
    """(measured, others): the last `count` allowed CPUs, on which a bench runs, and the rest, which the load
    keeps busy. Under `taskset -c 2-7` two cores are 6 and 7, and 2 to 5 spin."""
    cpus = allowed_cpus()
    if count < 1 or count > len(cpus):
        sys.exit(f"cores: {count} cores asked for, {len(cpus)} allowed ({cpu_list(cpus)})")
    return cpus[-count:], cpus[:-count]


def cpu_list(cpus):
    """A CPU set as taskset writes it: "2-5", "6,7", "0,2-3"."""
    ranges = []
    for cpu in sorted(cpus):
        if ranges and cpu == ranges[-1][1] + 1:
            ranges[-1][1] = cpu
        else:
            ranges.append([cpu, cpu])
    return ",".join(str(a) if a == b else f"{a}-{b}" if b > a + 1 else f"{a},{b}" for a, b in ranges)


def load_average():
    """The 1-minute load average of the machine."""
    with open("/proc/loadavg") as loadavg:
        return float(loadavg.read().split()[0])


class Load:
    """bench/load spinning one busy loop on each of `cpus` while the block runs (nothing for no CPUs)."""

    def __init__(self, cpus):
        self.cpus = list(cpus)
        self.process = None

    def __enter__(self):
        if self.cpus:
            self.process = subprocess.Popen([LOAD, cpu_list(self.cpus)], stdout=subprocess.PIPE, text=True)
            # It says "spinning" once every loop runs.
            self.process.stdout.readline()
        return self

    def __exit__(self, *_):
        if self.process:
            stop(self.process)


def pin(cpus):
    """The `taskset` prefix that holds a command to `cpus`."""
    return ["taskset", "-c", cpu_list(cpus)]


# --- Processes ---

def stop(process):
    """Ends a process that this bench started: SIGTERM, then SIGKILL after 10 s."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def log_tail(path, lines=20):
    with open(path, errors="replace") as log:
        return "".join(log.readlines()[-lines:])


def start_xvfb(work, prefix=()):
    """Starts Xvfb on a free display; returns (process, display)."""
    read_fd, write_fd = os.pipe()
    process = subprocess.Popen(
        [*prefix, "Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"))
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        sys.exit("Xvfb did not start, see " + os.path.join(work, "xvfb.log"))
    return process, ":" + number


def start_bus():
    """Starts a session bus of the bench's own; returns (process, address), or (None, None) without one."""
    if not shutil.which("dbus-daemon"):
        return None, None
    process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return process, process.stdout.readline().strip()


class Session:
    """The surroundings of a launch of the real program: an environment without the desktop's XDG folders,
    the platform (its own Xvfb unless one is given or `offscreen`), a private session bus with no
    notification server, as on a desktop where none runs. Everything started is stopped on exit."""

    def __init__(self, work, offscreen=False, prefix=()):
        self.work = work
        self.offscreen = offscreen
        self.prefix = list(prefix)
        self.helpers = []
        self.environment = {}

    def __enter__(self):
        environment = {key: value for key, value in os.environ.items()
                       if not key.startswith("XDG_") or key == "XDG_RUNTIME_DIR"}
        if self.offscreen:
            environment["QT_QPA_PLATFORM"] = "offscreen"
        else:
            environment["QT_QPA_PLATFORM"] = "xcb"
            if not environment.get("DISPLAY"):
                xvfb, display = start_xvfb(self.work, self.prefix)
                self.helpers.append(xvfb)
                environment["DISPLAY"] = display
        bus, address = start_bus()
        if bus:
            self.helpers.append(bus)
            environment["DBUS_SESSION_BUS_ADDRESS"] = address
        else:
            environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.environment = environment
        return self

    def __exit__(self, *_):
        for helper in self.helpers:
            stop(helper)


# --- Measures ---

def rss_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def descendants(pid):
    """The ids of the live processes below `pid` (children, their children, ...)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def cpu_seconds(pid):
    """CPU seconds (user and system) that `pid` has used, with those of its children that ended and were
    waited for; 0 when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    # utime, stime, cutime, cstime: fields 14 to 17 of stat, 12 to 15 after the name.
    return sum(int(value) for value in fields[11:15]) / os.sysconf("SC_CLK_TCK")


def tree_cpu_seconds(pid):
    """CPU seconds of `pid` and of every live process below it (their own and their waited children's)."""
    return sum(cpu_seconds(each) for each in [pid, *descendants(pid)])


def wait_for(done, timeout_s, step_s=0.01):
    """Polls `done` until it is true or `timeout_s` passed; returns its last answer."""
    end = time.time() + timeout_s
    while time.time() < end:
        if done():
            return True
        time.sleep(step_s)
    return done()

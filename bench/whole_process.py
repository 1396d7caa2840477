#!/usr/bin/env python3
"""Whole-process benchmark: start-up time, peak memory and idle CPU of real programs under Xvfb.

Usage:
    bench/whole_process.py [--runs 7] [--idle 20] [--starts 3] [--warmup 1] [--settle 0]
                           [--timeout 10] [--apart] [--peers] [--helper PATH]
                           -- NAME=CMD [NAME=CMD ...]

    bench/whole_process.py -- reference=build/bench/reference_window game=build/krestiki-noliki

Each CMD is split like a shell command line (no shell runs it). The first command is the
yardstick: every other one is also given as a ratio to it.

In each run every command is started in turn through wait_painted (built next to
reference_window, see bench/reference.cmake), which times it from just before exec until its
window is mapped and shows the nine empty pictures (navy-framed white squares at client 10, 70,
130); the harness then reads the program's peak resident memory (VmHWM). When all are up they
are left alone side by side for --idle seconds, so that they share whatever else the machine is
doing; then their CPU time, wake-ups, threads and memory are read again and they are ended. --apart runs each
command on its own instead. Start-up being the noisiest figure, each run first starts and ends
every command --starts - 1 more times on its own, with no idle time. The order is rotated from
run to run; --warmup start-ups of each command come first and are not counted.

Each command gets a private Xvfb of its own (1024x768x24, no TCP, no window manager) started
here, so that side by side no window covers another; they run with QT_QPA_PLATFORM=xcb and a
private XDG_RUNTIME_DIR. Idle CPU is the CPU time of all the program's
threads (from /proc/PID/task/*/schedstat, nanoseconds; from utime+stime of /proc/PID/stat when
threads came or went) over the wall time, in % of one core. Wake-ups a second are the voluntary
context switches of all its threads over the idle time (each is a thread going to sleep, so as
many wake-ups follow); threads are counted and private memory (USS: Private_Clean +
Private_Dirty of /proc/PID/smaps_rollup) read at the end of the idle time.

--peers adds, after the given commands, the desktop board games found installed (KDE Bovo,
GNOME Four-in-a-row, GNUstep Gomoku). They show no nine pictures, so their start-up is timed to
their board's window mapped, the first window of theirs at least 200 by 200 pixels (GNUstep maps
its menus and its icon as windows of their own first), and their "start-up" column stays empty.
Bovo opens on a demo game, two computer players moving on their own; it is given its new-game
shortcut (Ctrl+N) once its board is mapped, so that it idles as a player's new game does. Each
peer runs with a fresh home folder of its own, so that every start is a first start and the
user's settings are neither read nor written.

Output: per command the median of its figures with [min..max]; then each command's medians as
a ratio to the first command's; then the ratios of figures taken in the same turn, back to back
or side by side (median and range), which show how far a ratio can be trusted. Machines are
noisy: compare ratios from one run of this script, not absolute figures from different runs.
Progress goes to stderr.

Needs Python 3 and Debian's xvfb; wait_painted needs libx11-dev to build.
"""

import argparse
import os
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "common"))
import xvfb  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")


def parse_args():
    parser = argparse.ArgumentParser(
        description="Start-up time, peak RSS and idle CPU of programs under Xvfb.",
        usage="%(prog)s [options] -- NAME=CMD [NAME=CMD ...]",
    )
    parser.add_argument("--runs", type=int, default=7, help="counted runs per command (7)")
    parser.add_argument("--idle", type=float, default=20.0, help="idle seconds per run (20)")
    parser.add_argument(
        "--starts", type=int, default=3, help="start-ups per command in each run (3)"
    )
    parser.add_argument("--warmup", type=int, default=1, help="uncounted start-ups first (1)")
    parser.add_argument(
        "--settle", type=float, default=0.0, help="seconds after start-up before idle (0)"
    )
    parser.add_argument(
        "--timeout", type=float, default=10.0, help="seconds to wait for the window (10)"
    )
    parser.add_argument(
        "--apart",
        action="store_true",
        help="run the commands one at a time (default: all idle side by side)",
    )
    parser.add_argument(
        "--peers", action="store_true", help="add the installed desktop board games as rows"
    )
    parser.add_argument("--helper", help="path of wait_painted (default: next to the commands)")
    parser.add_argument("commands", nargs="+", metavar="NAME=CMD")
    args = parser.parse_args()
    commands = []
    for item in args.commands:
        name, sep, cmd = item.partition("=")
        if not sep or not name or not cmd.strip():
            parser.error(f"expected NAME=CMD, got {item!r}")
        if any(name == known for known, _, _ in commands):
            parser.error(f"name {name!r} given twice")
        commands.append((name, shlex.split(cmd), None))
    if args.peers:
        commands += installed_peers()
    if args.runs < 1 or args.starts < 1:
        parser.error("--runs and --starts must be at least 1")
    return args, commands


# Board games of other desktops, as their Debian packages install them: name, command line and
# what wait_painted is told: the board is their first window this large; keys to type once it is
# mapped.
BOARD_SIZE = "200x200"
PEERS = [
    ("bovo", ["bovo"], ["--keys", "ctrl+n"]),
    ("four-in-a-row", ["four-in-a-row"], []),
    ("gomoku", ["/usr/lib/GNUstep/Applications/Gomoku.app/Gomoku"], []),
]


def peer_options(extra):
    """wait_painted's options for a peer: timed to its board's window mapped."""
    return ["--mapped-only", "--min-size", BOARD_SIZE, *extra]


def installed_peers():
    """(name, argv, wait_painted options) of each peer found installed."""
    return [(name, argv, peer_options(extra)) for name, argv, extra in PEERS
            if shutil.which(argv[0])]


def find_helper(args, commands):
    if args.helper:
        return args.helper
    candidates = []
    for _, argv, _ in commands:
        exe = shutil.which(argv[0]) or argv[0]
        candidates.append(os.path.join(os.path.dirname(os.path.abspath(exe)), "wait_painted"))
        candidates.append(
            os.path.join(os.path.dirname(os.path.abspath(exe)), "bench", "wait_painted")
        )
    here = os.path.dirname(os.path.abspath(__file__))
    candidates.append(os.path.join(here, "..", "build", "bench", "wait_painted"))
    for path in candidates:
        if os.access(path, os.X_OK):
            return path
    found = shutil.which("wait_painted")
    if found:
        return found
    sys.exit("whole_process: wait_painted not found; build it or pass --helper")


def start_xvfb():
    """Starts Xvfb on a free display; returns (process, display name)."""
    try:
        return xvfb.start()
    except xvfb.XvfbError as error:
        sys.exit(f"whole_process: {error}")


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for pid {pid}")


def wakeups(pid):
    """Voluntary context switches of all the program's threads so far."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except OSError:
            pass  # a thread that has just ended
    return total


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def private_kb(pid):
    kb = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                kb += int(line.split()[1])
    return kb


def cpu_sample(pid):
    """(wall seconds, utime+stime seconds, {tid: runtime ns})"""
    wall = time.monotonic()
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                threads[tid] = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            threads = None
            break
    return wall, ticks / CLK_TCK, threads


def cpu_percent(before, after):
    wall = after[0] - before[0]
    if before[2] is not None and after[2] is not None and before[2].keys() == after[2].keys():
        busy = (sum(after[2].values()) - sum(before[2].values())) / 1e9
    else:
        busy = after[1] - before[1]
    return 100.0 * busy / wall


def end_program(pid, helper):
    for sig, wait in ((signal.SIGTERM, 5), (signal.SIGKILL, 5)):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass
        try:
            helper.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            pass
    helper.kill()
    helper.wait()


def start_program(helper_path, argv, options, env, args, log):
    """Starts one program and waits for its window; returns (helper, pid, result). options:
    wait_painted's for a peer, None for a program timed until its pictures are painted."""
    mapped_only = options is not None
    options = options or []
    if mapped_only:
        # A home of its own for each start of a peer: a first start every time.
        env = dict(env, HOME=tempfile.mkdtemp(prefix="home-", dir=env["XDG_RUNTIME_DIR"]))
    helper = subprocess.Popen(
        [helper_path, "--timeout", str(int(args.timeout * 1000)), *options, "--", *argv],
        env=env,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=log,
        text=True,
    )
    line = helper.stdout.readline()
    if not line:
        helper.wait()
        code = helper.returncode
        raise RuntimeError(f"{shlex.join(argv)}: no painted window (wait_painted exit {code})")
    values = dict(item.split("=", 1) for item in line.split())
    pid = int(values["pid"])
    if "--keys" in options and helper.stdout.readline().strip() != "keys=sent":
        end_program(pid, helper)
        raise RuntimeError(f"{shlex.join(argv)}: the keys {options} could not be typed")
    result = {"mapped": float(values["mapped_ms"])}
    if not mapped_only:
        result["start"] = float(values["painted_ms"])
    try:
        result["hwm_start"] = status_kb(pid, "VmHWM") / 1024
    except (OSError, RuntimeError) as error:
        end_program(pid, helper)
        raise RuntimeError(f"{shlex.join(argv)}: ended after start-up ({error})") from error
    return helper, pid, result


def run_group(helper_path, group, args, idle, log):
    """Starts the programs of group one after another, leaves them idle together, ends them.

    group is a list of (name, argv, options, env); returns {name: result}.
    """
    running = []
    try:
        for name, argv, options, env in group:
            started = start_program(helper_path, argv, options, env, args, log)
            running.append((name, argv, *started))
        if idle > 0:
            time.sleep(args.settle)
            before = [(cpu_sample(pid), wakeups(pid)) for _, _, _, pid, _ in running]
            time.sleep(idle)
            for (name, argv, _, pid, result), (first, woken) in zip(running, before):
                try:
                    sample = cpu_sample(pid)
                    result["cpu"] = cpu_percent(first, sample)
                    result["wakeups"] = (wakeups(pid) - woken) / (sample[0] - first[0])
                    result["threads"] = threads(pid)
                    result["uss"] = private_kb(pid) / 1024
                except OSError as error:
                    raise RuntimeError(f"{shlex.join(argv)}: ended while idle ({error})") from error
        for name, argv, _, pid, result in running:
            try:
                result["hwm_idle"] = status_kb(pid, "VmHWM") / 1024
            except (OSError, RuntimeError) as error:
                raise RuntimeError(f"{shlex.join(argv)}: ended while idle ({error})") from error
    finally:
        for _, _, helper, pid, _ in running:
            end_program(pid, helper)
    return {name: result for name, _, _, _, result in running}


COLUMNS = [
    ("start", "start-up ms", "{:.1f}"),
    ("mapped", "mapped ms", "{:.1f}"),
    ("hwm_start", "HWM start MiB", "{:.1f}"),
    ("hwm_idle", "HWM idle MiB", "{:.1f}"),
    ("cpu", "idle CPU %", "{:.2f}"),
    ("wakeups", "wake-ups/s", "{:.1f}"),
    ("threads", "threads", "{:.0f}"),
    ("uss", "USS MiB", "{:.1f}"),
]


def spread(values, fmt):
    if not values:
        return "-"
    low, mid, high = min(values), statistics.median(values), max(values)
    return f"{fmt.format(mid)} [{fmt.format(low)}..{fmt.format(high)}]"


def print_tables(commands, results, args):
    """results[name][key] is the list of that command's figures, in the order they were taken."""
    names = [name for name, _, _ in commands]
    columns = [c for c in COLUMNS if any(results[name].get(c[0]) for name in names)]
    width = max(len(n) for n in names)
    how = "one at a time" if args.apart else "side by side"

    print(
        f"medians [min..max] of {args.runs} runs, idle {args.idle:g} s {how}, "
        f"{args.runs * args.starts} start-ups"
    )
    rows = [["command"] + [title for _, title, _ in columns]]
    for name in names:
        rows.append([name] + [spread(results[name][key], fmt) for key, _, fmt in columns])
    print_rows(rows, width)
    if len(names) < 2:
        return

    base = names[0]
    print(f"\nratio of medians to {base}")
    rows = [["command"] + [title for _, title, _ in columns]]
    for name in names[1:]:
        row = [name]
        for key, _, _ in columns:
            if not results[base][key] or not results[name][key]:
                row.append("-")
                continue
            theirs = statistics.median(results[base][key])
            ours = statistics.median(results[name][key])
            row.append(f"{ours / theirs:.2f}" if theirs > 0 else "-")
        rows.append(row)
    print_rows(rows, width)

    # Figures taken in the same turn share the machine's mood: their ratios show how far a ratio
    # can be trusted.
    print(f"\nratios to {base} turn by turn, median [min..max]")
    rows = [["command"] + [title for _, title, _ in columns]]
    for name in names[1:]:
        row = [name]
        for key, _, _ in columns:
            pairs = zip(results[name][key], results[base][key])
            ratios = [ours / theirs for ours, theirs in pairs if theirs > 0]
            row.append(spread(ratios, "{:.2f}") if ratios else "-")
        rows.append(row)
    print_rows(rows, width)


def print_rows(rows, first_width):
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    widths[0] = max(widths[0], first_width)
    for row in rows:
        cells = [c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(row, widths))]
        print("  ".join(cells).rstrip())


START_KEYS = ("start", "mapped", "hwm_start")


def main():
    args, commands = parse_args()
    helper_path = find_helper(args, commands)
    runtime_dir = tempfile.mkdtemp(prefix="whole-process-")
    os.chmod(runtime_dir, 0o700)
    log_path = os.path.join(runtime_dir, "programs.log")
    results = {name: {key: [] for key, _, _ in COLUMNS} for name, _, _ in commands}
    servers = []

    def turn(group, idle, label, keys):
        for name, r in run_group(helper_path, group, args, idle, log).items():
            details = " ".join(f"{k}={fmt.format(r[k])}" for k, _, fmt in COLUMNS if k in r)
            print(f"{label} {name}: {details}", file=sys.stderr, flush=True)
            for key in keys:
                if key in r:
                    results[name][key].append(r[key])

    try:
        # A screen of its own for each command, so that side by side no window covers another.
        slots = []
        for name, argv, options in commands:
            server, display = start_xvfb()
            servers.append(server)
            env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
            env["XDG_RUNTIME_DIR"] = runtime_dir
            env.pop("WAYLAND_DISPLAY", None)
            if options is not None:
                for variable in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
                    env.pop(variable, None)
            slots.append((name, argv, options, env))
        with open(log_path, "w") as log:
            for _ in range(args.warmup):
                for slot in slots:
                    turn([slot], 0, "warm-up", ())
            for run in range(args.runs):
                shift = run % len(slots)
                order = slots[shift:] + slots[:shift]
                label = f"run {run + 1}"
                for _ in range(args.starts - 1):
                    for slot in order:
                        turn([slot], 0, label + " start-up", START_KEYS)
                groups = [[slot] for slot in order] if args.apart else [order]
                for group in groups:
                    turn(group, args.idle, label, [key for key, _, _ in COLUMNS])
    except (RuntimeError, OSError) as error:
        sys.exit(f"whole_process: {error} (program output: {log_path})")
    finally:
        for server in servers:
            xvfb.stop(server)
    print_tables(commands, results, args)
    shutil.rmtree(runtime_dir, ignore_errors=True)


if __name__ == "__main__":
    main()

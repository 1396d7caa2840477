#!/usr/bin/env python3
"""An X server of our own on a free display, for every test and benchmark that needs one.

From Python:
    proc, display = xvfb.start(screen="1024x768x24", log=None, timeout=20)
    ...
    xvfb.stop(proc)

From a shell script:
    read -r display x_pid < <(python3 tests/common/xvfb.py [--screen WxHxD])
starts the server, prints ":N PID" once it listens and leaves it running; the script ends it
by that id (kill "$x_pid"). Exit status 1 when it does not start.

With -displayfd Xvfb takes the first display number whose sockets are all free and reports it
once it listens, so servers started side by side never collide. No TCP, no reset when the last
client goes.
"""

import argparse
import os
import select
import signal
import subprocess
import sys
import time


class XvfbError(RuntimeError):
    pass


def start(screen="1024x768x24", log=None, timeout=20.0, options=()):
    """Starts Xvfb; returns (process, ":N") once it listens. log: a file for its output;
    options: more of Xvfb's arguments, such as ("-cc", "1") for a grey-scale 8-bit screen."""
    read_end, write_end = os.pipe()
    try:
        out = log if log is not None else subprocess.DEVNULL
        proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp",
             "-noreset", *options],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=out,
            stderr=subprocess.STDOUT, start_new_session=True)
        os.close(write_end)
        write_end = None
        number = b""
        deadline = time.monotonic() + timeout
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            part = os.read(read_end, 64) if ready else b""
            if not part:
                stop(proc)
                raise XvfbError("Xvfb did not report its display number" if not ready else
                                "Xvfb exited before it reported its display number")
            number += part
    finally:
        os.close(read_end)
        if write_end is not None:
            os.close(write_end)
    return proc, ":" + number.decode().strip()


def stop(proc, timeout=10.0):
    """Ends the server this module started, by its id."""
    if proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def main():
    parser = argparse.ArgumentParser(description="Starts Xvfb on a free display.")
    parser.add_argument("--screen", default="1024x768x24")
    parser.add_argument("--timeout", type=float, default=20.0)
    args = parser.parse_args()
    try:
        proc, display = start(args.screen, timeout=args.timeout)
    except (XvfbError, OSError) as error:
        sys.exit(f"xvfb: {error}")
    print(display, proc.pid, flush=True)


if __name__ == "__main__":
    main()

"""Waiting for something to come true, for the e2e harness and the whole-process benchmarks."""

import time


def wait_for(what, probe, timeout, interval=0.05, error=RuntimeError):
    """Calls probe() until it returns something truthy; returns that, or raises error(message)
    after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        last = probe()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise error(f"gave up waiting for {what} (last seen: {last!r})")
        time.sleep(interval)

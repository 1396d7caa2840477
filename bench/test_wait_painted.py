#!/usr/bin/env python3
"""wait_painted against a fake peer (fake_peer.cpp) that maps an icon and menus before its
board and plays a demo until Ctrl+N: with --min-size it times the board, not the first window
mapped, and with --keys the board gets the new-game keys.

Usage: test_wait_painted.py WAIT_PAINTED FAKE_PEER
"""

import os
import select
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "common"))
import xvfb  # noqa: E402

WAIT_PAINTED, FAKE_PEER = sys.argv[1:3] if len(sys.argv) >= 3 else (None, None)
BOARD_AFTER_MS = 300  # the fake peer maps its board this long after its small windows
PATIENCE = 20.0


class WaitPaintedPeerTest(unittest.TestCase):
    def setUp(self):
        self.server, display = xvfb.start()
        self.addCleanup(xvfb.stop, self.server)
        self.env = dict(os.environ, DISPLAY=display)

    def run_helper(self, *options):
        """Starts wait_painted on the fake peer; returns (its process, the lines it printed
        once the window was found, what the peer said on stdout by then, as a reader)."""
        helper = subprocess.Popen(
            [WAIT_PAINTED, "--timeout", str(int(PATIENCE * 1000)), "--mapped-only", *options,
             "--", FAKE_PEER], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.end, helper)
        values = dict(item.split("=", 1) for item in helper.stdout.readline().split())
        self.assertIn("pid", values, helper.stderr.read() if helper.poll() is not None else "")
        self.peer = int(values["pid"])
        return helper, float(values["mapped_ms"])

    def end(self, helper):
        try:
            os.kill(self.peer, signal.SIGTERM)
        except (ProcessLookupError, AttributeError):
            pass
        helper.wait(timeout=PATIENCE)
        helper.stdout.close()
        helper.stderr.close()

    def peer_says(self, helper, text):
        """Whether the peer says text (through wait_painted's stderr) within the patience."""
        said = ""
        deadline = time.monotonic() + PATIENCE
        while text not in said and time.monotonic() < deadline:
            ready, _, _ = select.select([helper.stderr], [], [], deadline - time.monotonic())
            if not ready:
                break
            part = os.read(helper.stderr.fileno(), 4096).decode()
            if not part:
                break
            said += part
        return text in said

    def test_the_window_timed(self):
        cases = [((), "the first window mapped, the icon", lambda ms: ms < BOARD_AFTER_MS),
                 (("--min-size", "200x200"), "the board", lambda ms: ms >= BOARD_AFTER_MS)]
        for options, what, expect in cases:
            with self.subTest(options=options):
                helper, mapped_ms = self.run_helper(*options)
                self.assertTrue(expect(mapped_ms), f"{mapped_ms} ms is not when {what} mapped")
                self.end(helper)

    def test_the_board_gets_the_new_game_keys(self):
        helper, _ = self.run_helper("--min-size", "200x200", "--keys", "ctrl+n")
        self.assertEqual(helper.stdout.readline().strip(), "keys=sent")
        self.assertTrue(self.peer_says(helper, "new game\n"), "the peer plays its demo on")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

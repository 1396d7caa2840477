"""The real game on unusual displays and desktops: screens of every depth and 8-bit class,
windows destroyed by another program, a desktop with no session bus and no sound server, and
one whose bus dbus-launch registered on the display.

Each test case is a ctest test of its own (see CMakeLists.txt). Set KN_GAME to the executable.
"""

import ctypes
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import GAME_TITLE, RESULTS_TITLE, wait_for  # noqa: E402
from test_e2e import (HELP_TITLE, TEXT_CELLS, TEXT_MODE_SIZE, WHITE, GameTestCase,  # noqa: E402
                      cell_centre, cell_origin, game_over)


def dark_and_light(shot, box=None):
    """How many pixels of shot (or of box x, y, w, h) are near black and near white."""
    x0, y0, w, h = box or (0, 0, shot.width, shot.height)
    dark = light = 0
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            level = sum(shot.pixel(x, y)) / 3
            dark += level < 64
            light += level > 192
    return dark, light


class PlatformTestCase(GameTestCase):
    def open_about(self, s):
        """ "О программе..", the second item from the bottom of the menu."""
        known = set(s.game_windows())
        self.open_menu(s, 190, 200)
        s.key("Up", "Up", "Return")
        return wait_for("the about window", self.new_top_level(s, known))

    def move_and_answer(self, s, cell, after):
        """A click on an empty cell gets its cross and the computer's nought."""
        self.wait_board(s, f"an empty board {after}", lambda b: b == "." * 9)
        s.click(s.main_window, *cell_centre(cell))
        self.wait_board(s, f"a cross on cell {cell} and a nought {after}",
                        lambda b: b[cell - 1] == "X" and b.count("O") == 1)


def read_board_anywhere(shot, client):
    """The board as read_board gives it, on a screen of any depth or class: against the white
    between the middle and the top of each picture, a cross covers both diagonals and the
    middle, a nought its ring but not the middle, whatever colours (or greys: a nought is 220 of
    255) they come out in."""
    def differs(a, b):
        return max(abs(p - q) for p, q in zip(a, b)) > 20

    marks = ""
    for cell in range(1, 10):
        ox, oy = cell_origin(cell)

        def marked(*points):
            ground = shot.pixel(client.x + ox + 24, client.y + oy + 14)
            return [differs(shot.pixel(client.x + ox + x, client.y + oy + y), ground)
                    for x, y in points]
        diagonals, middle, ring = marked((12, 12), (36, 12)), marked((24, 24)), marked(
            (24, 4), (4, 24), (44, 24))
        marks += ("." if not any(diagonals + middle + ring) else
                  "X" if all(diagonals + middle) else
                  "O" if all(ring) and not any(middle) else "?")
    return marks


# Screens as Xvfb makes them: an 8-bit screen of every class, 15, 16, 24 and 30 bits.
SCREENS = {
    "8_bit_static_grey": ("1024x768x8", ("-cc", "0")),
    "8_bit_grey_scale": ("1024x768x8", ("-cc", "1")),
    "8_bit_static_colour": ("1024x768x8", ("-cc", "2")),
    "8_bit_pseudo_colour": ("1024x768x8", ("-cc", "3")),
    "8_bit_true_colour": ("1024x768x8", ("-cc", "4")),
    "8_bit_direct_colour": ("1024x768x8", ("-cc", "5")),
    "15_bit": ("1024x768x15", ()),
    "16_bit": ("1024x768x16", ()),
    "24_bit": ("1024x768x24", ()),
    "30_bit": ("1024x768x30", ()),
}
PAINTER_WARNINGS = ("QPainter", "Paint device", "paintEngine", "Unsupported screen format")


class ScreenTest(PlatformTestCase):
    """On every screen Xvfb makes, the windows paint (in greys on 8 bits) and the game lives on
    through help, about, the results window and a focused text cell, with no painter warning.
    One test a screen, made from SCREENS."""

    board_reader = staticmethod(read_board_anywhere)

    def board_shot(self, s):
        # The window's own pixels, through its own colour map where it has one.
        return s.window_shot(s.main_window), harness.Geometry(0, 0, 0, 0)

    def assert_paints(self, s, window, what, dark_at_least):
        shot = s.window_shot(window, f"{self._testMethodName}-{what}", 2)
        dark, light = dark_and_light(shot)
        self.assertTrue(s.game_running(), f"the game died showing {what}:\n{s.log_text()}")
        self.assertGreater(light, shot.width * shot.height // 3, f"{what}: no light ground")
        self.assertGreater(dark, dark_at_least, f"{what}: no text or lines painted")

    def shows_windows(self, screen, options):
        s = self.session(screen=screen, screen_options=options)
        w = s.main_window
        # The board: nine white pictures, each framed.
        self.assert_paints(s, w, "board", 9 * 4 * 40)

        for what, opener in (("help", self.open_help), ("about", self.open_about)):
            window = opener(s)
            # The help text or the about text, dark letters on white, once painted.
            wait_for(f"the {what} window painted",
                     lambda: dark_and_light(s.window_shot(window))[0] > 500)
            self.assert_paints(s, window, what, 500)
            s.key("alt+F4")
            wait_for(f"the {what} window to close", lambda: window not in s.game_windows())

        results = self.play_to_end(s)
        wait_for("the results window painted",
                 lambda: dark_and_light(s.window_shot(results))[0] > 200)
        self.assert_paints(s, results, "results", 200)
        s.key("alt+F4")
        wait_for("the results window to close", lambda: results not in s.game_windows())
        self.wait_board(s, "the finished board", lambda b: "?" not in b and game_over(b))
        self.new_game_from_keyboard(s)

        # Text mode, then a right click into a cell: it takes the focus and its cursor blinks.
        self.open_menu(s, 190, 200)
        s.key("Down", "Down", "Right", "Down", "Right", "Down", "Return")
        wait_for("the text-mode size", lambda: (s.geometry(w).width, s.geometry(w).height) ==
                 TEXT_MODE_SIZE)
        x, y = TEXT_CELLS[4]
        menu, _ = self.open_menu(s, x + 10, y + 10)
        s.key("Escape")
        wait_for("the menu to close", lambda: menu not in s.game_windows())

        def cells_painted():
            shot = s.window_shot(w)
            return all(shot.pixel(cx + 3, cy + 17) == WHITE for cx, cy in TEXT_CELLS)
        wait_for("nine white text cells", cells_painted)
        # The blinking cursor, drawn where the game used to crash: a dark bar in the cell.
        wait_for("the cursor in the focused cell",
                 lambda: dark_and_light(s.window_shot(w), (x + 2, y + 2, 17, 17))[0] >= 8)
        self.assert_paints(s, w, "text-cells", 0)
        s.request_close(w)
        self.wait_exit_code(s)
        log = s.log_text()
        self.assertEqual([line for line in log.splitlines()
                          if any(warning in line for warning in PAINTER_WARNINGS)], [], log)


for _name, (_screen, _options) in SCREENS.items():
    setattr(ScreenTest, f"test_{_name}_screen",
            lambda self, screen=_screen, options=_options: self.shows_windows(screen, options))


class DestroyedWindowTest(PlatformTestCase):
    """A window that another program destroys (xdotool windowclose) is closed as if its user
    had closed it: the game goes on and takes input again. Losing the main window ends the
    game with exit code 1."""

    def destroy(self, s, window, what):
        s.xdotool("windowclose", window)
        wait_for(f"the {what} to go", lambda: window not in s.game_windows())
        self.assertTrue(s.game_running(), f"destroying the {what} ended the game")

    def test_error_box_help_and_results_then_the_main_window(self):
        s = self.session()
        w = s.main_window
        self.wait_board(s, "nine empty pictures", lambda b: b == "." * 9)

        s.key("1")  # 1.wav is not there: an error box says so
        self.destroy(s, wait_for("the error box", lambda: self.error_box(s)), "error box")
        self.move_and_answer(s, 5, "after the error box")

        self.new_game_from_keyboard(s)
        self.destroy(s, self.open_help(s), "help window")
        self.move_and_answer(s, 1, "after the help window")

        results = self.play_to_end(s)
        self.destroy(s, results, "results window")
        self.wait_board(s, "the finished board", lambda b: "?" not in b and game_over(b))
        self.new_game_from_keyboard(s)
        self.move_and_answer(s, 5, "after the results window")
        # The results window comes again with the next game's end, in a window of its own.
        again = self.play_to_end(s)
        self.assertEqual(s.window_name(again), RESULTS_TITLE)
        s.key("alt+F4")
        wait_for("the results window to close", lambda: again not in s.game_windows())

        s.xdotool("windowclose", w)
        code = s.wait_exit()
        self.assertEqual(code, 1, f"exit code {code}; game output:\n{s.log_text()}")
        self.assertIn("krestiki-noliki: the main window was destroyed by another program\n",
                      s.log_text())


PR_SET_CHILD_SUBREAPER = 36


def children_of(pid):
    """The ids of the processes whose parent is pid."""
    found = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", "rb") as f:
                    stat = f.read().decode(errors="replace")
            except OSError:
                continue
            # The command name, in brackets, may hold spaces: the fields after it count.
            if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
                found.add(int(entry))
    return found


def files_under(*folders):
    return sorted(os.path.join(root, name) for folder in folders
                  for root, dirs, files in os.walk(folder) for name in dirs + files)


def not_libpulses(paths, home, runtime, tmp):
    """The paths less what libpulse keeps for a user whenever a program asks it for a server
    (its runtime folder, its cookie, the link to its folder): its own, as for every client."""
    own = (os.path.join(runtime, "pulse"), os.path.join(home, ".config", "pulse"),
           os.path.join(tmp, "pulse-"))
    return [p for p in paths if not p.startswith(own)]


class LeftoversTest(PlatformTestCase):
    """A game on a desktop with no session bus and no sound server, sound turned on, starts no
    process that outlives it and writes nothing of its own into the home, temporary or runtime
    folder."""

    def setUp(self):
        # Orphans of the game (a daemon it started) come to this process, where they are seen.
        libc = ctypes.CDLL(None, use_errno=True)
        self.assertEqual(libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0)

    def test_no_bus_and_no_sound_server(self):
        scratch = tempfile.mkdtemp(prefix="kn-leftovers-")
        self.addCleanup(shutil.rmtree, scratch, True)
        tmp, bin_dir = os.path.join(scratch, "tmp"), os.path.join(scratch, "bin")
        os.mkdir(tmp)
        os.mkdir(bin_dir)
        # Where dbus-launch is not installed, libdbus looks for it on the PATH: this one stands
        # for it, and leaves a process behind as its bus daemon would.
        launched = os.path.join(scratch, "dbus-launch-ran")
        with open(os.path.join(bin_dir, "dbus-launch"), "w") as f:
            f.write(f"#!/bin/sh\ntouch '{launched}'\nsleep 600 </dev/null >/dev/null 2>&1 &\n"
                    "exit 1\n")
        os.chmod(os.path.join(bin_dir, "dbus-launch"), 0o755)
        before = children_of(os.getpid())
        # Runs after the session has stopped what it started.
        self.addCleanup(self.end_leftovers, before)
        s = self.session(session_bus=False, env={
            "SDL_AUDIODRIVER": None, "TMPDIR": tmp,
            "PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")})
        started = {p.pid for p in (s.xvfb, s.game)}
        folders = [s.env["HOME"], s.env["XDG_RUNTIME_DIR"], tmp]
        files = files_under(*folders)
        self.wait_board(s, "nine empty pictures", lambda b: b == "." * 9)

        # "Настройки" > "Звук" > "Есть" readies the sound device.
        self.open_menu(s, 190, 200)
        s.key("Down", "Down", "Right", "Down", "Down", "Right", "Return")
        self.assert_music_key_works(s, "with sound on")
        # "Выход", the last item of the menu.
        self.open_menu(s, 190, 200)
        s.key("Up", "Return")
        self.wait_exit_code(s)

        self.assertFalse(os.path.exists(launched), "the game autolaunched a session bus")
        self.assertEqual(children_of(os.getpid()) - before - started, set(),
                         "processes the game left running")
        self.assertEqual(not_libpulses(files_under(*folders), *folders), files,
                         "files the game left behind")

    def end_leftovers(self, before):
        """Ends, by id, what the game left running."""
        for pid in children_of(os.getpid()) - before:
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass


def machine_id():
    """The machine's id as libdbus reads it, or None."""
    for path in ("/var/lib/dbus/machine-id", "/etc/machine-id"):
        try:
            with open(path) as f:
                line = f.readline().strip()
        except OSError:
            continue
        if line:
            return line
    return None


class SessionBusTest(PlatformTestCase):
    """With no session bus named and none in the runtime folder, a bus that dbus-launch
    registered on the display is the game's, as libdbus would have found it there."""

    def test_a_bus_registered_on_the_display_is_used(self):
        machine = machine_id()
        if not machine or not shutil.which("dbus-daemon") or not shutil.which("dbus-send"):
            self.skipTest("no machine id or no dbus-daemon")
        scratch = tempfile.mkdtemp(prefix="kn-bus-")
        self.addCleanup(shutil.rmtree, scratch, True)
        socket = os.path.join(scratch, "bus")
        address = "unix:path=" + socket
        bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nosyslog", "--address=" + address],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.addCleanup(harness.Session._stop, bus)
        wait_for("the bus", lambda: os.path.exists(socket) or bus.poll() is not None)
        selection = f"_DBUS_SESSION_BUS_SELECTION_{pwd.getpwuid(os.getuid()).pw_name}_{machine}"

        registered = []
        s = self.session(session_bus=False, before_game=lambda s: registered.append(
            harness.register_session_bus(s.display, selection, address)))
        # Ended while the X server still runs, before the session stops it.
        self.addCleanup(registered[0])

        def ask(*call):
            out = subprocess.run(["dbus-send", "--bus=" + address, "--print-reply",
                                  "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  *call], capture_output=True, timeout=harness.PATIENCE)
            return out.stdout.decode(errors="replace")

        def game_on_the_bus():
            for name in re.findall(r'string "(:[^"]+)"', ask("org.freedesktop.DBus.ListNames")):
                pid = re.search(r"uint32 (\d+)", ask(
                    "org.freedesktop.DBus.GetConnectionUnixProcessID", f"string:{name}"))
                if pid and int(pid.group(1)) == s.game.pid:
                    return name
            return None
        wait_for("the game on the bus registered on the display", game_on_the_bus)
        s.request_close(s.main_window)
        self.wait_exit_code(s)


if __name__ == "__main__":
    unittest.main(verbosity=2)

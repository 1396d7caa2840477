#!/usr/bin/env python3
"""Whole-process benchmark: how long a click on the real game takes to show its mark, with sound
off and on.

Usage:
    bench/click_latency.py [--runs 7] [--warmup 1] [--game PATH] [--sounds DIR]
                           [--audio-driver NAME] [--gap 0.5] [--ready 1] [--silence 5]
                           [--timeout 10] [--helpers DIR]

    bench/click_latency.py

Each run starts the game twice, each time afresh under an X server of its own (Xvfb 1024x768x24,
no TCP, no window manager), in the folder that holds its sounds (--sounds, build/sounds by
default: the game plays them by bare file name), with QT_QPA_PLATFORM=xcb and a private
XDG_RUNTIME_DIR. SDL picks its audio driver as it would on this machine (the game falls back to
its silent dummy driver when no device opens) unless --audio-driver sets SDL_AUDIODRIVER.

The game is started through wait_painted, which returns once its window shows the nine empty
pictures; each click is made by click_painted, which clicks the first empty picture with XTest
and times it from the button press until that picture no longer shows empty (both built in
build/bench, see bench/reference.cmake). The computer answers every cross in the same handler
(silently: in the automatic game only the cross plays its sound, 05.wav), so a click's time
covers the cross's sound, the computer's move and the next run of the tick, which paints both.
The click wakes the resting tick, whose run comes as soon as the handler is done, so the
handler's own work (the sound's included) shows in these times.

  sound off:  the first click, then --gap seconds later a second one.
  sound on:   "Настройки" > "Звук" > "Есть" chosen from the keyboard (untimed; it readies the
              audio), --ready seconds, the first click (the first sound the game plays), --gap
              seconds, a second click (the device still open); then "Игра" > "Новая игра"
              (which plays its own sound), and once the device has rested (closed, no SDL audio
              thread left) and --silence seconds have passed since that sound ended, a click
              on the new board: the device opens again.

Two crosses never end a game, so no results window comes between. Before each sound-on click
the game's threads are looked at: SDL's audio thread must be there (device open) for the first
and second clicks, and gone (device rested) for the last one, or the run stops with an error.

Output: per case the median of its times with [min..max]; then ratios of medians; then the same
ratios taken within each run (both figures from one run, a few seconds apart), median and range,
which show how far a ratio can be trusted. --warmup runs come first and are not counted.
Machines are noisy: compare ratios from one run of this script, not absolute figures from
different runs. Progress goes to stderr, and on a failure the programs' last output. Only the
processes this script started are ended, by their ids; its scratch folder is removed.

Needs Python 3, Debian's xvfb and xdotool; click_painted needs libxtst-dev to build.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import wave

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(TOP, "tests", "common"))
import waiting  # noqa: E402
import xvfb  # noqa: E402

GAME_TITLE = "Крестики-Нолики"
NEW_GAME_SOUND = "04.wav"
MENU_POINT = (190, 200)  # a point of the main window off the pictures, for the pop-up menu
SOUND_ON_KEYS = ("Down", "Down", "Right", "Down", "Down", "Right", "Return")
MIXER_LIBRARY = "libSDL2_mixer"

CASES = [
    ("off_first", "sound off, first click"),
    ("off_later", "sound off, later click"),
    ("on_first", "sound on, first click"),
    ("on_later", "sound on, later click"),
    ("on_rested", "sound on, after the audio rested"),
]

# Ratios worth stating: (name, numerator case, denominator case).
RATIOS = [
    ("first sound-on click / later sound-on click", "on_first", "on_later"),
    ("click after the audio rested / later sound-on click", "on_rested", "on_later"),
    ("first click: sound on / sound off", "on_first", "off_first"),
    ("later click: sound on / sound off", "on_later", "off_later"),
]


class BenchError(RuntimeError):
    pass


def parse_args():
    parser = argparse.ArgumentParser(
        description="Click-to-paint time of the game, with sound off and on, under Xvfb.")
    parser.add_argument("--runs", type=int, default=7, help="counted runs (7)")
    parser.add_argument("--warmup", type=int, default=1, help="uncounted runs first (1)")
    parser.add_argument("--game", default=os.path.join(TOP, "build", "krestiki-noliki"),
                        help="the game's executable (build/krestiki-noliki)")
    parser.add_argument("--sounds", default=os.path.join(TOP, "build", "sounds"),
                        help="the folder with the game's sounds, its working directory "
                             "(build/sounds)")
    parser.add_argument("--audio-driver", help="SDL_AUDIODRIVER for the game (SDL's choice)")
    parser.add_argument("--gap", type=float, default=0.5,
                        help="seconds between the first and the second click (0.5)")
    parser.add_argument("--ready", type=float, default=1.0,
                        help="seconds between turning sound on and the first click (1)")
    parser.add_argument("--silence", type=float, default=5.0,
                        help="seconds of silence before the click on a rested device (5)")
    parser.add_argument("--timeout", type=float, default=10.0,
                        help="seconds to wait for a window or a mark (10)")
    parser.add_argument("--helpers",
                        help="folder of wait_painted and click_painted (build/bench next to the "
                             "game)")
    args = parser.parse_args()
    if args.runs < 1 or args.warmup < 0:
        parser.error("--runs must be at least 1 and --warmup at least 0")
    if not os.access(args.game, os.X_OK):
        parser.error(f"{args.game} is not an executable; build it or pass --game")
    if not os.path.isdir(args.sounds):
        parser.error(f"{args.sounds} is not a folder; build the sounds or pass --sounds")
    return args


def find_helpers(args):
    folders = [args.helpers] if args.helpers else [
        os.path.join(os.path.dirname(os.path.abspath(args.game)), "bench"),
        os.path.dirname(os.path.abspath(args.game)),
    ]
    found = []
    for name in ("wait_painted", "click_painted"):
        paths = [os.path.join(folder, name) for folder in folders]
        path = next((p for p in paths if os.access(p, os.X_OK)), None)
        if not path:
            sys.exit(f"click_latency: {name} not found in {', '.join(folders)}; build it or "
                     "pass --helpers")
        found.append(path)
    return found


def sound_seconds(path):
    """How long a WAV file plays; 0 when it cannot be read."""
    try:
        with wave.open(path) as f:
            return f.getnframes() / f.getframerate()
    except (OSError, EOFError, wave.Error):
        return 0.0


def wait_for(what, probe, timeout, interval=0.05):
    return waiting.wait_for(what, probe, timeout, interval, BenchError)


class Game:
    """One game process on an X server of its own, started through wait_painted."""

    def __init__(self, helpers, args, scratch, log):
        self.wait_painted, self.click_painted = helpers
        self.args = args
        self.log = log
        self.server = self.helper = None
        self.pid = None
        try:
            self.server, display = xvfb.start()
            runtime = tempfile.mkdtemp(prefix="runtime-", dir=scratch)
            os.chmod(runtime, 0o700)
            self.env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                            XDG_RUNTIME_DIR=runtime)
            self.env.pop("WAYLAND_DISPLAY", None)
            if args.audio_driver:
                self.env["SDL_AUDIODRIVER"] = args.audio_driver
            self.helper = subprocess.Popen(
                [self.wait_painted, "--timeout", str(int(args.timeout * 1000)), "--",
                 os.path.abspath(args.game)],
                cwd=args.sounds, env=self.env, stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=log, text=True)
            line = self.helper.stdout.readline()
            if not line:
                self.helper.wait()
                raise BenchError(f"no painted window (wait_painted exit {self.helper.returncode})")
            self.pid = int(dict(item.split("=", 1) for item in line.split())["pid"])
            self.window = self._main_window()
        except BaseException:
            self.close()
            raise

    def close(self):
        """Ends the game and its X server, by their ids."""
        if self.helper is not None:
            for sig in (signal.SIGTERM, signal.SIGKILL):
                if self.pid is not None:
                    try:
                        os.kill(self.pid, sig)
                    except ProcessLookupError:
                        pass
                try:
                    self.helper.wait(timeout=5)
                    break
                except subprocess.TimeoutExpired:
                    pass
            if self.helper.poll() is None:
                self.helper.kill()
                self.helper.wait()
            self.helper.stdout.close()
            self.helper = None
        if self.server is not None:
            xvfb.stop(self.server)
            self.server = None

    def _run(self, argv):
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True,
                                timeout=self.args.timeout + 10)
        if result.returncode != 0:
            raise BenchError(f"{' '.join(argv)} failed ({result.returncode}): "
                             f"{result.stderr.strip()}")
        return result.stdout

    def xdotool(self, *argv):
        return self._run(["xdotool", *map(str, argv)])

    def running(self):
        return self.helper is not None and self.helper.poll() is None

    def _windows(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                             env=self.env, capture_output=True, text=True, timeout=10).stdout
        return [int(w) for w in out.split()]

    def _override_redirect(self, window):
        out = subprocess.run(["xwininfo", "-id", str(window)], env=self.env,
                             capture_output=True, text=True, timeout=10).stdout
        return "Override Redirect State: yes" in out

    def menus(self):
        """The game's pop-up menus on screen."""
        return [w for w in self._windows() if self._override_redirect(w)]

    def _main_window(self):
        def probe():
            for w in self._windows():
                name = subprocess.run(["xdotool", "getwindowname", str(w)], env=self.env,
                                      capture_output=True, text=True, timeout=10).stdout
                if name.strip() == GAME_TITLE and not self._override_redirect(w):
                    return w
            return None
        return wait_for("the game's window", probe, self.args.timeout)

    def menu(self, keys, submenus=0):
        """Opens the pop-up menu with a right click and types keys into it; waits for the menus
        to close. submenus: how many submenus the keys open before the last key."""
        wait_for("no menu on the screen", lambda: not self.menus(), self.args.timeout)
        # A right click that comes just as a menu closed can go nowhere: click again.
        for attempt in range(3):
            self.xdotool("mousemove", "--window", self.window, *MENU_POINT)
            time.sleep(0.05)
            self.xdotool("click", 3)
            try:
                wait_for("the pop-up menu", self.menus, self.args.timeout / 3)
                break
            except BenchError:
                if attempt == 2:
                    raise
        for key in keys[:-1]:
            self.xdotool("key", "--clearmodifiers", key)
            time.sleep(0.05)
        wait_for(f"{submenus} submenus", lambda: len(self.menus()) >= 1 + submenus,
                 self.args.timeout)
        self.xdotool("key", "--clearmodifiers", keys[-1])
        wait_for("the menus to close", lambda: not self.menus(), self.args.timeout)

    def mixer_loaded(self):
        with open(f"/proc/{self.pid}/maps") as f:
            return MIXER_LIBRARY in f.read()

    def audio_open(self):
        """Whether SDL's audio thread runs, that is the device is open."""
        for tid in os.listdir(f"/proc/{self.pid}/task"):
            try:
                with open(f"/proc/{self.pid}/task/{tid}/comm") as f:
                    if f.read().startswith("SDLAudio"):
                        return True
            except OSError:
                pass  # a thread that has just ended
        return False

    def click(self):
        """Clicks the first empty picture; returns the time until its mark showed, in ms."""
        out = self._run([self.click_painted, "--pid", str(self.pid), "--timeout",
                         str(int(self.args.timeout * 1000))])
        values = dict(item.split("=", 1) for item in out.split())
        if not self.running():
            raise BenchError("the game ended after a click")
        return float(values["painted_ms"])


def sound_off_game(helpers, args, scratch, log):
    game = Game(helpers, args, scratch, log)
    try:
        first = game.click()
        time.sleep(args.gap)
        later = game.click()
        if game.mixer_loaded():
            raise BenchError("the audio libraries loaded in a game with sound off")
        return {"off_first": first, "off_later": later}
    finally:
        game.close()


def sound_on_game(helpers, args, scratch, log, new_game_seconds):
    game = Game(helpers, args, scratch, log)

    def expect_audio(is_open, before):
        if game.audio_open() != is_open:
            state = "open" if is_open else "rested"
            raise BenchError(f"the audio device is not {state} before {before}")

    try:
        if game.mixer_loaded():
            raise BenchError("the audio libraries loaded before sound was turned on")
        # "Настройки" > "Звук" > "Есть": two submenus open on the way.
        game.menu(SOUND_ON_KEYS, submenus=2)
        wait_for("the audio libraries to load", game.mixer_loaded, args.timeout)
        time.sleep(args.ready)
        expect_audio(True, "the first click")
        first = game.click()
        time.sleep(args.gap)
        expect_audio(True, "the second click")
        later = game.click()
        # "Игра" > "Новая игра": Down to "Игра", Return opens its submenu with "Новая игра"
        # selected, Return chooses it.
        game.menu(("Down", "Return", "Return"), submenus=1)
        chosen = time.monotonic()
        wait_for("the audio device to rest", lambda: not game.audio_open(),
                 args.silence + new_game_seconds + args.timeout, interval=0.1)
        time.sleep(max(0.0, chosen + new_game_seconds + args.silence - time.monotonic()))
        expect_audio(False, "the click after the silence")
        rested = game.click()
        return {"on_first": first, "on_later": later, "on_rested": rested}
    finally:
        game.close()


def spread(values, fmt="{:.1f}"):
    if not values:
        return "-"
    low, mid, high = min(values), statistics.median(values), max(values)
    return f"{fmt.format(mid)} [{fmt.format(low)}..{fmt.format(high)}]"


def print_rows(rows):
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for row in rows:
        cells = [c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(row, widths))]
        print("  ".join(cells).rstrip())


def print_tables(results, args):
    """results[case] is the list of that case's times, one a run, in run order."""
    print(f"medians [min..max] of {args.runs} runs, click to mark painted")
    print_rows([["case", "ms"]] + [[title, spread(results[key])] for key, title in CASES])

    print("\nratios of medians")
    rows = [["ratio", ""]]
    for name, top, bottom in RATIOS:
        ratio = statistics.median(results[top]) / statistics.median(results[bottom])
        rows.append([name, f"{ratio:.2f}"])
    print_rows(rows)

    # Both figures of a ratio from one run share the machine's mood: their spread shows how far
    # a ratio can be trusted.
    print("\nratios run by run, median [min..max]")
    rows = [["ratio", ""]]
    for name, top, bottom in RATIOS:
        ratios = [a / b for a, b in zip(results[top], results[bottom]) if b > 0]
        rows.append([name, spread(ratios, "{:.2f}")])
    print_rows(rows)


def main():
    args = parse_args()
    helpers = find_helpers(args)
    new_game_seconds = sound_seconds(os.path.join(args.sounds, NEW_GAME_SOUND))
    scratch = tempfile.mkdtemp(prefix="click-latency-")
    log_path = os.path.join(scratch, "programs.log")
    results = {key: [] for key, _ in CASES}
    try:
        with open(log_path, "w") as log:
            for run in range(args.warmup + args.runs):
                counted = run - args.warmup
                label = f"warm-up {run + 1}" if counted < 0 else f"run {counted + 1}"
                figures = sound_off_game(helpers, args, scratch, log)
                figures.update(sound_on_game(helpers, args, scratch, log, new_game_seconds))
                details = " ".join(f"{key}={figures[key]:.1f}" for key, _ in CASES)
                print(f"{label}: {details}", file=sys.stderr, flush=True)
                if counted >= 0:
                    for key, _ in CASES:
                        results[key].append(figures[key])
    except (BenchError, xvfb.XvfbError, OSError, subprocess.SubprocessError) as error:
        with open(log_path, errors="replace") as f:
            output = f.read()[-4000:]
        sys.exit(f"click_latency: {error}\nthe programs' last output:\n{output}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print_tables(results, args)


if __name__ == "__main__":
    main()

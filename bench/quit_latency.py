#!/usr/bin/env python3
"""Whole-process benchmark: how long "Выход" takes to take the game's window off the screen, and
to end the process, with nothing playing, with a MIDI piece playing, and with one paused; and
how often the game wakes while its piece is paused.

Usage:
    bench/quit_latency.py [--runs 7] [--warmup 1] [--game PATH] [--sounds DIR]
                          [--audio-driver NAME] [--piece 7] [--play 1] [--timeout 10]
                          [--helpers DIR]

Each run starts the game twice, as bench/click_latency.py does (its own Xvfb, no window manager,
in the sounds' folder, through wait_painted): once it quits at once, once after the music key
--piece (7: 7.mid) has played for --play seconds, once after that piece was paused ("Настройки"
> "Музыка" > "стоп"): --rest seconds later the game's wake-ups (the voluntary context switches of
all its threads) are counted for --idle seconds, then "плей" plays the piece on (SDL's audio
thread must be back), --play seconds, and it quits. The pop-up menu is opened with a right click
and "Выход", its last item, chosen with Up; the Return that chooses it is typed by click_painted
--key Return, which times the window from the key until it is unmapped or destroyed. The
process's end is timed from just before click_painted starts (so its own start-up is in it).

Output: per case the medians with [min..max]. Machines are noisy: compare the two cases of one
run of this script. Only the processes this script started are ended, by their ids.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import click_latency  # noqa: E402
from click_latency import BenchError, Game, MENU_POINT, wait_for  # noqa: E402
from whole_process import wakeups  # noqa: E402

CASES = [("quiet", "nothing playing"), ("music", "a MIDI piece playing"),
         ("paused", "paused, then played on")]
MUSIC_KEYS = ("Down", "Down", "Right", "Down", "Down", "Down", "Right")  # "Настройки" > "Музыка"


def parse_args():
    parser = argparse.ArgumentParser(description="Time from \"Выход\" to the window gone.")
    parser.add_argument("--runs", type=int, default=7, help="counted runs (7)")
    parser.add_argument("--warmup", type=int, default=1, help="uncounted runs first (1)")
    parser.add_argument("--game", default=os.path.join(click_latency.TOP, "build",
                                                       "krestiki-noliki"))
    parser.add_argument("--sounds", default=os.path.join(click_latency.TOP, "build", "sounds"))
    parser.add_argument("--audio-driver", help="SDL_AUDIODRIVER for the game (SDL's choice)")
    parser.add_argument("--piece", default="7", help="the music key pressed (7: 7.mid)")
    parser.add_argument("--play", type=float, default=1.0, help="seconds of music first (1)")
    parser.add_argument("--rest", type=float, default=6.0,
                        help="seconds after \"стоп\" before the wake-ups are counted (6)")
    parser.add_argument("--idle", type=float, default=4.0,
                        help="seconds the wake-ups are counted for (4)")
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("--helpers", help="folder of wait_painted and click_painted")
    return parser.parse_args()


def play_piece(game, args):
    wait_for("the music to start", game.audio_open, args.timeout)
    time.sleep(args.play)
    if not game.audio_open():
        raise BenchError("the music stopped before the quit")


def rest_paused(game, args):
    """"стоп", the rest, the wake-ups counted, then "плей"; returns wake-ups a second."""
    game.menu(MUSIC_KEYS + ("Return",), submenus=2)
    time.sleep(args.rest)
    before, start = wakeups(game.pid), time.monotonic()
    time.sleep(args.idle)
    rate = (wakeups(game.pid) - before) / (time.monotonic() - start)
    game.menu(MUSIC_KEYS + ("Down", "Return"), submenus=2)
    return rate


def quit_game(game, args, case):
    """Quits through the menu; returns (window gone ms, process ended ms, wake-ups a second
    while paused or None)."""
    rate = None
    if case != "quiet":
        game.xdotool("mousemove", "--window", game.window, *MENU_POINT)
        game.xdotool("key", args.piece)
        play_piece(game, args)
        if case == "paused":
            rate = rest_paused(game, args)
            play_piece(game, args)
    game.xdotool("mousemove", "--window", game.window, *MENU_POINT)
    time.sleep(0.05)
    game.xdotool("click", 3)
    wait_for("the pop-up menu", game.menus, args.timeout)
    game.xdotool("key", "--clearmodifiers", "Up")
    time.sleep(0.1)
    started = time.monotonic()
    out = game._run([game.click_painted, "--pid", str(game.pid), "--key", "Return",
                     "--poll", "100", "--timeout", str(int(args.timeout * 1000))])
    gone = float(dict(item.split("=", 1) for item in out.split())["gone_ms"])
    while game.running() and time.monotonic() - started < args.timeout:
        time.sleep(0.0005)
    if game.running():
        raise BenchError("the game did not end after \"Выход\"")
    return gone, (time.monotonic() - started) * 1000, rate


def main():
    args = parse_args()
    helpers = click_latency.find_helpers(args)
    scratch = tempfile.mkdtemp(prefix="quit-latency-")
    log_path = os.path.join(scratch, "programs.log")
    results = {key: {"gone": [], "ended": [], "wakeups": []} for key, _ in CASES}
    try:
        with open(log_path, "w") as log:
            for run in range(args.warmup + args.runs):
                counted = run - args.warmup
                for key, _ in CASES:
                    game = Game(helpers, args, scratch, log)
                    try:
                        gone, ended, rate = quit_game(game, args, key)
                    finally:
                        game.close()
                    paused = f", {rate:.2f} wake-ups/s paused" if rate is not None else ""
                    print(f"run {run + 1} {key}: gone {gone:.1f} ms, ended {ended:.1f} ms"
                          f"{paused}", file=sys.stderr, flush=True)
                    if counted >= 0:
                        results[key]["gone"].append(gone)
                        results[key]["ended"].append(ended)
                        if rate is not None:
                            results[key]["wakeups"].append(rate)
    except (BenchError, OSError) as error:
        with open(log_path, errors="replace") as f:
            output = f.read()[-4000:]
        sys.exit(f"quit_latency: {error}\nthe programs' last output:\n{output}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"medians [min..max] of {args.runs} runs, from the Return on \"Выход\"")
    rows = [["case", "window gone ms", "process ended ms", "wake-ups/s while paused"]]
    for key, title in CASES:
        rows.append([title, click_latency.spread(results[key]["gone"]),
                     click_latency.spread(results[key]["ended"]),
                     click_latency.spread(results[key]["wakeups"], "{:.2f}")])
    click_latency.print_rows(rows)


if __name__ == "__main__":
    main()

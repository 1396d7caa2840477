#!/usr/bin/python3
"""The game under a Wayland compositor: weston's headless back end, drawing with pixman so that
its screen can be captured, the game on Qt's wayland platform. Headless weston has no input
devices, so the move is made the way a screen reader user makes it, with the press action of
the cell's picture over AT-SPI; the board is then read back over AT-SPI and from weston's own
screenshot. The game must stay up through some seconds of ticks and end on SIGTERM.

Usage: wayland.py GAME_BINARY
"""

import glob
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_session as ds  # noqa: E402

SOCKET = "kn-wayland-test"
# The colours of the cell pictures and how many pixels of them one picture has.
NAVY, MAGENTA, LIME = "#000080", "#FF00FF", "#00FF00"
EMPTY_PIXELS, CROSS_PIXELS, NOUGHT_PIXELS = 564, 765, 736


def qt_wayland_installed():
    found = subprocess.run(["sh", "-c", "ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return found.returncode == 0


def start_weston(workdir):
    log = open(os.path.join(workdir, "weston.log"), "wb")
    weston = subprocess.Popen(
        ["weston", "--backend=headless-backend.so", "--use-pixman", "--width=1024",
         "--height=768", f"--socket={SOCKET}", "--idle-time=0", "--no-config",
         # The screenshooter answers only in debug mode.
         "--debug"],
        stdout=log, stderr=subprocess.STDOUT)
    socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], SOCKET)
    ds.wait_for(lambda: os.path.exists(socket) or weston.poll() is not None, 20,
                "weston's socket")
    if weston.poll() is not None:
        ds.fail("weston did not start; see " + log.name)
    return weston


def screenshot(workdir):
    """weston's screen as a PNG file."""
    for old in glob.glob(os.path.join(workdir, "wayland-screenshot-*.png")):
        os.remove(old)
    subprocess.run(["weston-screenshooter"], cwd=workdir, check=True, timeout=20,
                   env=dict(os.environ, WAYLAND_DISPLAY=SOCKET))
    shots = glob.glob(os.path.join(workdir, "wayland-screenshot-*.png"))
    if len(shots) != 1:
        ds.fail(f"weston-screenshooter left {shots}")
    return shots[0]


def count(image, colour):
    out = subprocess.run(
        ["convert", image, "-alpha", "off", "-fill", "black", "+opaque", colour, "-fill", "white",
         "-opaque", colour, "-format", "%[fx:round(mean*w*h)]", "info:"],
        check=True, capture_output=True, text=True)
    return int(out.stdout)


def screen_counts(workdir):
    shot = screenshot(workdir)
    return count(shot, NAVY), count(shot, MAGENTA), count(shot, LIME)


def main():
    if len(sys.argv) != 2:
        ds.fail("usage: wayland.py GAME_BINARY")
    ds.need_pyatspi()
    ds.need_programs("weston", "weston-screenshooter", "convert")
    if not qt_wayland_installed():
        ds.skip("qt6-wayland is not installed")
    ds.run_in_private_session()

    with tempfile.TemporaryDirectory(prefix="kn-wayland-") as workdir:
        weston = start_weston(workdir)
        log = os.path.join(workdir, "game.log")
        game = ds.start_game(sys.argv[1], {
            "WAYLAND_DISPLAY": SOCKET, "QT_QPA_PLATFORM": "wayland",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}, log, cwd=workdir)
        started = time.monotonic()
        try:
            play(game, workdir, started)
        finally:
            code = ds.stop_process(game)
            ds.stop_process(weston)
            with open(log, errors="replace") as f:
                output = f.read().strip()
            if output:
                print("the game's output:\n" + output)
        # The game has no handler of its own for SIGTERM: it ends the way Qt programs do.
        if code != -15:
            ds.fail(f"the game ended with {code} on SIGTERM")
        print("the game ended on SIGTERM", flush=True)


def play(game, workdir, started):
    app = ds.find_app()
    window = ds.find_window(app, ds.MAIN_CAPTION)
    pictures, _ = ds.read_board(window)
    if set(pictures.values()) != {""}:
        ds.fail(f"the board does not read empty at the start: {pictures}")
    # Nine empty pictures on the screen. The title bar's icon has a few pixels of the mark
    # colours, so those count from what the screen shows before the move.
    def board_drawn():
        counts = screen_counts(workdir)
        return counts if counts[0] == 9 * EMPTY_PIXELS else None

    before = ds.wait_for(board_drawn, 10, "the nine empty cells on weston's screen", interval=0.2)
    print("the window shows on weston with nine empty cells", flush=True)

    ds.press(ds.picture_of(window, 5))
    pictures, nought = ds.wait_for_reply(window, 5)
    after = (7 * EMPTY_PIXELS, before[1] + CROSS_PIXELS, before[2] + NOUGHT_PIXELS)
    ds.wait_for(lambda: screen_counts(workdir) == after, 10,
                "a cross, a nought and seven empty cells on weston's screen", interval=0.2)
    print(f"cell 5 reads X and cell {nought} O, on the screen too", flush=True)

    # Some seconds of ticks: the game keeps running and keeps its board.
    while time.monotonic() - started < 4:
        if game.poll() is not None:
            ds.fail(f"the game ended by itself with {game.returncode}")
        time.sleep(0.2)
    if ds.read_board(window)[0] != pictures:
        ds.fail("the board changed while nobody played")


if __name__ == "__main__":
    main()

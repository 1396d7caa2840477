"""What the desktop tests share: a private session to start the game in (its own D-Bus session
bus, runtime directory and X server), and the game read from outside through AT-SPI, as a screen
reader reads it.

A test exits with SKIP (77) when a tool it needs is not installed; tools/setup.sh installs them.
"""

import importlib.util
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import xvfb  # noqa: E402

SKIP = 77
APP_NAME = "krestiki-noliki"
MAIN_CAPTION = "Крестики-Нолики"
CELLS = range(1, 10)


def skip(why):
    print(f"SKIP: {why}", flush=True)
    sys.exit(SKIP)


def fail(why):
    print(f"FAIL: {why}", flush=True)
    sys.exit(1)


def need_programs(*names):
    missing = [n for n in names if not shutil.which(n)]
    if missing:
        skip("not installed: " + ", ".join(missing))


def need_pyatspi():
    # Looked up, not imported: importing it connects to the accessibility bus, which belongs
    # to the private session.
    if importlib.util.find_spec("pyatspi") is None:
        skip("python3-pyatspi is not installed for " + sys.executable)
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        skip("at-spi2-core is not installed")


def run_in_private_session():
    """Runs this script again on a session bus of its own, with a private 0700 runtime
    directory, and exits with its code. Returns at once when already inside one."""
    if os.environ.get("KN_DESKTOP_SESSION") == "1":
        return
    need_programs("dbus-run-session")
    runtime = tempfile.mkdtemp(prefix="kn-runtime-")
    os.chmod(runtime, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, KN_DESKTOP_SESSION="1")
    for inherited in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"):
        env.pop(inherited, None)
    try:
        code = subprocess.call(
            ["dbus-run-session", "--", sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:],
            env=env,
        )
    finally:
        shutil.rmtree(runtime, ignore_errors=True)
    sys.exit(code)


def wait_for(predicate, timeout, what, interval=0.05):
    """Polls until predicate() returns something true and returns it; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        pump_events()
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            fail(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def pump_events():
    """Delivers the AT-SPI events that have arrived to their listeners."""
    if "gi.repository.GLib" not in sys.modules:
        return
    from gi.repository import GLib

    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


class Xvfb:
    """An X server of our own on a free display."""

    def __init__(self, screen="1024x768x24"):
        need_programs("Xvfb")
        try:
            self.proc, self.display = xvfb.start(screen)
        except xvfb.XvfbError as error:
            fail(str(error))

    def stop(self):
        stop_process(self.proc)


def start_game(binary, env, log_path, cwd=None):
    """Starts the game with these additions to the environment, its output going to log_path.
    The sound goes nowhere, so no sound card is needed."""
    full_env = dict(os.environ, SDL_AUDIODRIVER="dummy", **env)
    log = open(log_path, "wb")
    return subprocess.Popen([binary], env=full_env, stdout=log, stderr=subprocess.STDOUT,
                            cwd=cwd or tempfile.gettempdir())


def stop_process(proc, timeout=10):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return proc.returncode


# ---- reading the game through AT-SPI -----------------------------------------------------------

def showing(accessible):
    import pyatspi

    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def children(accessible):
    return [c for c in accessible if c is not None]


def find_app(timeout=20):
    import pyatspi

    desktop = pyatspi.Registry.getDesktop(0)
    return wait_for(lambda: next((a for a in children(desktop) if a.name == APP_NAME), None),
                    timeout, f"the application {APP_NAME!r} on the accessibility bus")


def find_window(app, caption, timeout=20):
    """The shown window of the application that reads by this caption."""
    return wait_for(
        lambda: next((w for w in children(app) if w.name == caption and showing(w)), None),
        timeout, f"a window read as {caption!r}")


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


# A cell reads by its number, its place and its mark ("Клетка 5, в центре: пусто"): a picture
# as a button, a text cell as a text box.
CELL_NAME = re.compile(r"^Клетка (\d), [^:]+: (пусто|крестик|нолик)$")
MARKS = {"пусто": "", "крестик": "X", "нолик": "O"}


def cell_of(name):
    """(cell, mark) of a cell's name, mark "X", "O" or "" for an empty one; None for another."""
    m = CELL_NAME.match(name or "")
    return (int(m.group(1)), MARKS[m.group(2)]) if m else None


def read_board(window):
    """The board as the main window reads: {cell: mark} of the picture shown in each cell (as
    its name says: "X", "O", or "" for an empty one) and {cell: text} of the text cells, whose
    names must say the mark that they show. Fails unless every cell reads exactly once each
    way."""
    import pyatspi

    pictures, texts = {}, {}
    for child in children(window):
        read = cell_of(child.name)
        if not read:
            continue
        cell, mark = read
        role = child.getRole()
        if role == pyatspi.ROLE_PUSH_BUTTON and showing(child):
            if cell in pictures:
                fail(f"two pictures shown in cell {cell}")
            pictures[cell] = mark
        elif role == pyatspi.ROLE_TEXT:
            if cell in texts:
                fail(f"two text cells read as cell {cell}")
            texts[cell] = text_of(child)
            if texts[cell].strip() != mark:
                fail(f"text cell {cell} reads {texts[cell]!r} but is named {child.name!r}")
    for what, found in (("picture", pictures), ("text", texts)):
        if sorted(found) != list(CELLS):
            fail(f"the {what} cells read are {sorted(found)}, not cells 1 to 9")
    return pictures, texts


def picture_of(window, cell):
    """The picture shown in a cell."""
    import pyatspi

    for child in children(window):
        read = cell_of(child.name)
        if (read and read[0] == cell and child.getRole() == pyatspi.ROLE_PUSH_BUTTON
                and showing(child)):
            return child
    fail(f"no picture shown in cell {cell}")


def extents(accessible):
    import pyatspi

    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def press(accessible):
    """Runs the accessible's press action, as a screen reader user would."""
    action = accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        fail(f"{accessible.getRoleName()} {accessible.name!r} has no Press action: {names}")
    action.doAction(names.index("Press"))


def wait_for_reply(window, cell):
    """Waits for the computer's nought after a cross in `cell`; fails unless the pictures then
    read that one cross and one nought and the text cells read the same. Returns the pictures'
    marks and the cell of the nought."""

    # A reading takes a round trip per cell, and a tick may fall between two of them: only two
    # readings alike in a row count.
    last = []

    def answered():
        board = read_board(window)
        stable = last == [board]
        last[:] = [board]
        return board if stable and "O" in board[0].values() else None

    pictures, texts = wait_for(answered, 10, f"the computer's answer to cell {cell}")
    crosses = [c for c, m in pictures.items() if m == "X"]
    noughts = [c for c, m in pictures.items() if m == "O"]
    if crosses != [cell] or len(noughts) != 1 or marks(texts) != pictures:
        fail(f"after a cross in cell {cell} the pictures read {pictures}, the text cells {texts}")
    return pictures, noughts[0]


def marks(board):
    return {cell: mark.strip() for cell, mark in board.items()}


LINES = ((1, 2, 3), (4, 5, 6), (7, 8, 9), (1, 4, 7), (2, 5, 8), (3, 6, 9), (1, 5, 9), (3, 5, 7))


def has_line(board, mark):
    return any(all(board[c] == mark for c in line) for line in LINES)

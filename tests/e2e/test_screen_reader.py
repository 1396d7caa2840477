"""Whole games heard through Orca, Debian's screen reader, as a player who cannot see the board
hears them: the keyboard alone (Shift+F10 and the arrows in the menu, the arrows and Enter on
either board), under Xvfb with openbox, one game of each type in each board mode. Each key waits
for what Orca says to it, and the player plays from what was said: the cell under the ring or
holding the focus, pressable and empty, each move and the computer's reply, whose move it is in
the manual and semi-automatic games, the checked game type, intelligence and board, the help and
about windows on their button, and the result with both counts by their labels.

Orca runs with no speech server (none may be there to hear it, and speech-dispatcher can hang with
no sound card): what it would say is read from its debug log, its "SPEECH OUTPUT" lines, which its
settings here make it write line by line. Orca refuses to start beside another Orca of the same
user, so each runs alone in a process namespace of its own where one can be made (as root).
Set KN_GAME as for test_e2e.py. Skips when Orca is not installed.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import wait_for  # noqa: E402
from test_keyboard_play import arrows  # noqa: E402

PLACES = ["вверху слева", "вверху посередине", "вверху справа", "посередине слева", "в центре",
          "посередине справа", "внизу слева", "внизу посередине", "внизу справа"]
WORDS = {".": "пусто", "X": "крестик", "O": "нолик"}
LINES = ((1, 2, 3), (4, 5, 6), (7, 8, 9), (1, 4, 7), (2, 5, 8), (3, 6, 9), (1, 5, 9), (3, 5, 7))
# The game-type items in their order, as read while another type is in force and while theirs is.
TYPE_ITEMS = {"automatic": ("Автомат", r"\+АВТОМАТ! checked"),
              "semi-automatic": ("Полуавтомат", r"\+ПОЛУАВТОМАТ! checked"),
              "manual": ("Ручной", r"\+РУЧНОЙ! checked")}
# Whose move it is, said after each move, in the games that say it.
TURNS = {"semi-automatic": ("Ваш ход.", "Ход компьютера."),
         "manual": ("Ход крестиков.", "Ход ноликов.")}
# Orca may take a while over its first events on a busy machine.
HEARING = 40.0

# Orca's settings: no speech server, and nothing else it would start or look for.
ORCA_SETTINGS = {
    "general": {"speechServerFactory": "", "speechFactoryModules": [], "enableBraille": False,
                "enableSound": False, "firstStart": False},
    "profiles": {"default": {"profile": ["Default", "default"]}},
    "pronunciations": {}, "keybindings": {},
}
# Read by Orca at start from its settings folder: the debug log written line by line.
ORCA_CUSTOMIZATIONS = """from orca import debug
if debug.debugFile:
    debug.debugFile.reconfigure(line_buffering=True)
"""
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)'\s*(?:voice=\S+)?\s*\{.*\}\s*$")


def has_line(board, mark):
    return any(all(board[c - 1] == mark for c in line) for line in LINES)


def cell_heard(cell, mark, role):
    return f"Клетка {cell}, {PLACES[cell - 1]}: {WORDS[mark]} {role}"


class Orca:
    """Orca on the session's display and bus, and what it has said."""

    def __init__(self, session):
        self.s = session
        prefs = session._path("orca")
        os.mkdir(prefs)
        with open(os.path.join(prefs, "user-settings.conf"), "w", encoding="utf-8") as f:
            json.dump(ORCA_SETTINGS, f)
        with open(os.path.join(prefs, "orca-customizations.py"), "w", encoding="utf-8") as f:
            f.write(ORCA_CUSTOMIZATIONS)
        self.log = session._path("orca.log")
        home = session.env["HOME"]
        env = dict(session.env, GSETTINGS_BACKEND="memory",
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"))
        command = ["orca", "-u", prefs, "--debug-file", self.log]
        self.namespaced = os.geteuid() == 0 and shutil.which("unshare") is not None
        if self.namespaced:
            command = ["unshare", "--pid", "--mount-proc", "--kill-child"] + command
        self.proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                     stdout=session._log("orca.out"), stderr=subprocess.STDOUT,
                                     start_new_session=True)
        self.heard = 0  # what was said before this was heard already
        self.wait("Orca to read the main window", r"Крестики-Нолики frame")

    def said(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
        except OSError:
            return []
        return [m.group(1) for m in map(SPEECH.search, lines) if m]

    def wait(self, what, pattern):
        """Waits for Orca to say something that matches after what was heard; returns the
        match, and what it said from then on is what is heard next."""
        regex = re.compile(pattern)

        def probe():
            if self.proc.poll() is not None:
                raise harness.HarnessError(
                    f"Orca exited with {self.proc.returncode}: " + self.s.log_text("orca.out"))
            said = self.said()
            for i in range(self.heard, len(said)):
                m = regex.search(said[i])
                if m:
                    self.heard = i + 1
                    return m
            return None
        try:
            return wait_for(what, probe, timeout=HEARING)
        except harness.HarnessError:
            raise harness.HarnessError(
                f"never heard {what} ({pattern!r}); Orca said lately: "
                f"{self.said()[max(0, self.heard - 5):]}") from None

    def stop(self):
        """Orca's signal handlers run only between its events, and nothing of its needs saving:
        it is killed, inside its namespace first, so that unshare, which started it, reaps it
        and exits."""
        if self.proc.poll() is not None:
            return
        orca = [self.proc.pid]
        if self.namespaced:
            try:
                with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children") as f:
                    orca = [int(pid) for pid in f.read().split()] or orca
            except OSError:
                pass
        for pid in orca:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=10)


class ScreenReaderTest(unittest.TestCase):
    def setUp(self):
        if not shutil.which("orca"):
            self.skipTest("orca is not installed")
        self.s = harness.Session(window_manager=True,
                                 env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        self.s.__enter__()
        self.orca = None
        try:
            wait_for("openbox's frame", lambda: self.s.frame_extents(self.s.main_window))
            self.orca = Orca(self.s)
        except BaseException:
            self.tearDown()
            raise

    def tearDown(self):
        if self.orca:
            said = self.orca.said()
            self.orca.stop()
            if sys.exc_info()[0] or os.environ.get("KN_E2E_SAID"):
                print("Orca said:\n  " + "\n  ".join(said), flush=True)
        self.s.close()

    # -- the keyboard, heard

    def press(self, key, what, pattern):
        self.s.key(key)
        return self.orca.wait(what, pattern)

    def menus(self):
        return sum(1 for m in self.s.game_windows()
                   if getattr(self.s.geometry(m, missing_ok=True), "override_redirect", False))

    def open_menu(self):
        wait_for("no menu on the screen", lambda: self.menus() == 0)
        self.s.key("shift+F10")
        wait_for("the menu opened with Shift+F10", lambda: self.menus() == 1)

    def menu(self, steps, close=("Return",)):
        """Opens the menu and walks it: each step a key and what Orca says to it; then the keys
        that close it (a choice, or Escape for each menu open)."""
        self.open_menu()
        for key, what in steps:
            self.press(key, f"{what!r} after {key}", what)
        self.s.key(*close)
        wait_for("the menu to close", lambda: self.menus() == 0)

    def game_menu(self, *after):
        """The steps to an item of "Игра": Down to "Игра", Return into it, then `after`."""
        return [("Down", r"^Игра\.$"), ("Return", r"^Новая игра\.$"), *after]

    def type_steps(self, game_type, in_force):
        """Down to "Тип игры", into it, and to the type's item, each item read with the
        state it has: the type in force checked."""
        steps = self.game_menu(*[("Down", r"^(Ход компьютеру\.|Победы:|Поражения:)$")] * 3,
                               ("Down", r"^Тип игры\.$"))
        items = list(TYPE_ITEMS)
        for i, item in enumerate(items[:items.index(game_type) + 1]):
            plain, checked = TYPE_ITEMS[item]
            steps.append(("Return" if i == 0 else "Down",
                          rf"^{checked if item == in_force else plain}\.$"))
        return steps

    def choose_type(self, game_type):
        self.menu(self.type_steps(game_type, "automatic"))
        # The type now in force reads checked.
        self.menu(self.type_steps(game_type, game_type), close=("Escape",) * 3)

    def new_game(self):
        self.menu(self.game_menu())

    def computers_move(self):
        self.menu(self.game_menu(("Down", r"^Ход компьютеру\.$")))

    # -- what a move says

    def news(self, what):
        return self.orca.wait(what, r"^notification (.*)$").group(1)

    def take(self, news, board, game_type):
        """Marks on the board the cells the news names; returns them as (cell, mark, by)."""
        moves = []
        for m in re.finditer(r"Клетка (\d): (крестик|нолик)\.|Компьютер: клетка (\d), нолик\.", news):
            if m.group(3):
                moves.append((int(m.group(3)), "O", "computer"))
            else:
                moves.append((int(m.group(1)), "X" if m.group(2) == "крестик" else "O", "player"))
        for cell, mark, by in moves:
            self.assertEqual(board[cell - 1], ".", f"{news!r} names cell {cell}, taken: {board}")
            self.assertEqual(by == "computer", mark == "O" and game_type != "manual", news)
            board[cell - 1] = mark
        return moves

    def over(self, board):
        return has_line(board, "X") or has_line(board, "O") or "." not in board

    def check_turn(self, news, board, game_type, noughts_next):
        if game_type not in TURNS or self.over(board):
            return
        turn = TURNS[game_type][1 if noughts_next else 0]
        self.assertTrue(news.endswith(turn), f"{news!r} does not end saying {turn!r}")

    def hear_result(self, board):
        expected = ("ВЫ ПОБЕДИЛИ!" if has_line(board, "X") else
                    "ВЫ ПРОИГРАЛИ!" if has_line(board, "O") else "НИЧЬЯ!")
        counts = {"ВЫ ПОБЕДИЛИ!": (1, 0), "ВЫ ПРОИГРАЛИ!": (0, 1), "НИЧЬЯ!": (0, 0)}[expected]
        m = self.orca.wait("the results window read whole",
                           r"^Результаты игры dialog (.*) Побед (\d+), Поражений (\d+)\.$")
        self.assertEqual((m.group(1), int(m.group(2)), int(m.group(3))), (expected, *counts),
                         f"on the board {''.join(board)}")
        # The focus in the first count, read by its label.
        self.orca.wait("the wins read by their label", r"^Побед text")

    # -- the games

    def play(self, game_type, move, heard_since):
        """Plays one game from a new game to its result: `move(cell, mark)` puts the mark on a
        cell (the first empty one) and returns the news heard of it; `heard_since(start)` is
        told after each news where what was heard for it began. Returns the board."""
        board = list("." * 9)
        noughts_next = False
        for _ in range(9):
            if self.over(board):
                break
            cell = board.index(".") + 1
            mark = "O" if noughts_next else "X"
            start = self.orca.heard
            news = move(cell, mark)
            moves = self.take(news, board, game_type)
            heard_since(start, board)
            self.assertEqual(moves[0][:2], (cell, mark), f"{news!r} after a move on {cell}")
            if game_type == "manual":
                noughts_next = not noughts_next
            if game_type == "automatic" and not self.over(board) and "." in board:
                self.assertEqual(len(moves), 2, f"no reply heard in {news!r}")
            self.check_turn(news, board, game_type, game_type == "semi-automatic" or noughts_next)
            if game_type == "semi-automatic" and not self.over(board):
                start = self.orca.heard
                self.computers_move()
                news = self.news("the computer's move")
                moves = self.take(news, board, game_type)
                heard_since(start, board)
                self.assertEqual([by for _, _, by in moves], ["computer"], news)
                self.check_turn(news, board, game_type, False)
        self.hear_result(board)
        return board

    def graphic_game(self, game_type):
        self.choose_type(game_type)
        self.new_game()
        ring = []

        def move(cell, mark):
            # The first arrow brings the ring to the centre; each arrow then reads the cell it
            # comes to, and Enter puts the mark there.
            if not ring:
                self.press("Right", "the centre cell under the ring",
                           r"^Клетка 5, в центре: .* push button")
                ring[:] = [5]
            for key in arrows(ring[0], cell):
                step = {"Up": -3, "Down": 3, "Left": -1, "Right": 1}[key]
                ring[0] += step
                self.press(key, f"cell {ring[0]} under the ring", rf"^Клетка {ring[0]}, ")
            heard = self.orca.said()[self.orca.heard - 1]
            self.assertTrue(heard.startswith(cell_heard(cell, ".", "push button")), heard)
            self.s.key("Return")
            return self.news(f"the {WORDS[mark]} on cell {cell}")
        self.play(game_type, move, lambda start, board: None)
        self.press("Return", "the main window after Enter on the results",
                   r"^Крестики-Нолики frame")

    def text_game(self, game_type):
        self.choose_type(game_type)
        self.new_game()
        focus = []
        text_cell = r"^Клетка (\d), [^:]*: (пусто|крестик|нолик) text"

        def move(cell, mark):
            # On the text board the arrows move the focus, from the centre at the first.
            if not focus:
                m = self.press("Right", "the centre text cell focused", text_cell)
                self.assertEqual(m.group(0), cell_heard(5, ".", "text"))
                focus[:] = [5]
            for key in arrows(focus[0], cell):
                m = self.press(key, f"a text cell after {key}", text_cell)
                focus[:] = [int(m.group(1))]
            self.assertEqual(focus[0], cell, "the arrows passed over no empty cell here")
            self.s.key("Return")
            return self.news(f"the {WORDS[mark]} on cell {cell}")

        def heard_since(start, board):
            # A move takes the focused cell; the focus goes on to the next empty one, in the
            # order Tab goes, and is heard there before the news.
            said = [re.match(text_cell, t) for t in self.orca.said()[start:self.orca.heard]]
            cells = [int(m.group(1)) for m in said if m]
            if focus and board[focus[0] - 1] != "." and not self.over(board):
                after = [(focus[0] - 1 + step) % 9 + 1 for step in range(1, 9)]
                expected = next(c for c in after if board[c - 1] == ".")
                self.assertEqual(cells[-1:], [expected],
                                 f"the focus heard after the move from cell {focus[0]}")
                focus[:] = [expected]
        self.play(game_type, move, heard_since)
        self.press("Escape", "the main window after Escape on the results",
                   r"^Крестики-Нолики frame")

    def test_graphic_automatic(self):
        # The help and about windows show on their button, which Escape or Space closes.
        self.menu(self.game_menu(*[("Down", r"\.$|:$")] * 4, ("Down", r"^Помощь\.$")))
        self.orca.wait("the help window's button focused", r"^Усвоил push button")
        self.press("Escape", "the main window after Escape on help", r"^Крестики-Нолики frame")
        self.menu([("Down", r"^Игра\.$"), ("Down", r"^Настройки\.$"),
                   ("Down", r"^О программе\.\.$")])
        self.orca.wait("the about window's button focused", r"^Усвоил push button")
        self.press("space", "the main window after Space on about", r"^Крестики-Нолики frame")
        self.graphic_game("automatic")

    def test_graphic_semi_automatic(self):
        self.graphic_game("semi-automatic")

    def test_graphic_manual(self):
        self.graphic_game("manual")

    def test_text_automatic(self):
        self.to_text_board()
        self.text_game("automatic")

    def test_text_semi_automatic(self):
        self.to_text_board()
        self.text_game("semi-automatic")

    def test_text_manual(self):
        self.to_text_board()
        self.text_game("manual")

    def to_text_board(self):
        """"Настройки": the intelligence and the graphic board read checked; then the text
        board chosen, which reads checked after."""
        settings = [("Down", r"^Игра\.$"), ("Down", r"^Настройки\.$"),
                    ("Return", r"^Интеллект\.$")]
        self.menu(settings + [("Return", r"^Есть checked\.$"), ("Down", r"^Нет \.?$")],
                  close=("Escape",) * 3)
        board = settings + [("Down", r"^Графический режим\.$")]
        self.menu(board + [("Return", r"^Включен checked\.$"), ("Down", r"^Выключен\.$")])
        self.menu(board + [("Return", r"^Включен\.$"), ("Down", r"^Выключен checked\.$")],
                  close=("Escape",) * 3)

if __name__ == "__main__":
    unittest.main(verbosity=2)

"""The real game under Xvfb, played with the mouse and the keyboard and read from the screen.

Each test gets its own X server. Set KN_GAME to the executable; KN_E2E_SHOTS to a folder to keep
the screenshots the tests look at; KN_E2E_KEEP=1 to keep each session's temporary folder (logs,
the openbox config) for a post-mortem.
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import GAME_TITLE, RESULTS_TITLE, Session, wait_for  # noqa: E402

NAVY = (0, 0, 128)
WHITE = (255, 255, 255)
MAGENTA = (255, 0, 255)
LIME = (0, 255, 0)
BLACK = (0, 0, 0)

PICTURE = 50
FRAME = 3
GRID = (10, 70, 130)  # where the pictures stand in the client area, rows and columns alike

MAIN_PLACE = (292, 128)
MAIN_SIZE = (208, 228)
RESULTS_PLACE = (390, 189)
RESULTS_SIZE = (310, 209)
HELP_TITLE = "ПОМОЩЬ"

# _MOTIF_WM_HINTS bits
MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS = 1, 2
MWM_FUNC_ALL, MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE, MWM_FUNC_CLOSE = 1, 8, 16, 32
MWM_DECOR_ALL, MWM_DECOR_TITLE, MWM_DECOR_MENU = 1, 8, 16
MWM_DECOR_MINIMIZE, MWM_DECOR_MAXIMIZE = 32, 64


def cell_origin(cell):
    """Client point of the top-left corner of cell 1..9 (numbered row by row)."""
    return GRID[(cell - 1) % 3], GRID[(cell - 1) // 3]


def cell_centre(cell):
    x, y = cell_origin(cell)
    return x + PICTURE // 2, y + PICTURE // 2


def picture_pixels(shot, client, cell):
    """{(x, y): colour} for the 50x50 picture place of cell, x and y within the picture."""
    ox, oy = cell_origin(cell)
    return {(x, y): shot.pixel(client.x + ox + x, client.y + oy + y)
            for y in range(PICTURE) for x in range(PICTURE)}


def is_empty_picture(pixels):
    """A white square with a navy frame three pixels wide on every side, nothing else."""
    for (x, y), colour in pixels.items():
        on_frame = min(x, y, PICTURE - 1 - x, PICTURE - 1 - y) < FRAME
        if colour != (NAVY if on_frame else WHITE):
            return False
    return True


def is_cross_picture(pixels):
    """Magenta on white, both diagonals magenta."""
    if set(pixels.values()) != {WHITE, MAGENTA}:
        return False
    return all(pixels[(k, k)] == MAGENTA and pixels[(48 - k, k)] == MAGENTA
               for k in range(2, 47))


def is_nought_picture(pixels):
    """A lime ring on white: lime at the four sides of the ring, white in the middle."""
    if set(pixels.values()) != {WHITE, LIME}:
        return False
    ring = [(24, 4), (24, 44), (4, 24), (44, 24), (24, 2), (2, 24)]
    return all(pixels[p] == LIME for p in ring) and pixels[(24, 24)] == WHITE


def read_board(shot, client):
    """The board as nine characters: '.' empty, 'X', 'O', or '?' for anything else."""
    marks = ""
    for cell in range(1, 10):
        pixels = picture_pixels(shot, client, cell)
        marks += ("." if is_empty_picture(pixels) else "X" if is_cross_picture(pixels)
                  else "O" if is_nought_picture(pixels) else "?")
    return marks


LINES = ((1, 2, 3), (4, 5, 6), (7, 8, 9), (1, 4, 7), (2, 5, 8), (3, 6, 9), (1, 5, 9), (3, 5, 7))


def game_over(board):
    """A line of three equal marks, or a full board."""
    return "." not in board or any(board[a - 1] == board[b - 1] == board[c - 1] != "."
                                   for a, b, c in LINES)


def picture_places():
    return [(gx, gy) for gy in GRID for gx in GRID]


class GameTestCase(unittest.TestCase):
    maxDiff = None
    # How the board is read from a screenshot: by the pictures' exact colours.
    board_reader = staticmethod(read_board)

    def session(self, window_manager=False, args=(), **options):
        """A started Session; options go to it (screen, session_bus, env)."""
        s = Session(window_manager=window_manager, args=args, **options)
        s.__enter__()
        # Cleanups run last-in first-out: stop everything, then look at what the game said.
        self.addCleanup(self._report_sanitizers, s)
        self.addCleanup(s.close)
        return s

    def _report_sanitizers(self, s):
        # A sanitizer report is worth seeing even when the test passed otherwise.
        text = s.log_text()
        if "Sanitizer" in text or "runtime error" in text:
            sys.stderr.write(f"\n--- game output ({self.id()}) ---\n{text}\n")

    def shoot(self, s, name, window=None):
        """A screenshot; with KN_E2E_SHOTS set, also the window's part of it, scaled up."""
        shot = s.screenshot()
        if window is not None:
            g = s.geometry(s.top_level(window))
            s.save(shot, f"{self._testMethodName}-{name}", (g.x - 4, g.y - 4, g.width + 8,
                                                            g.height + 8), 2)
        return shot

    def board_shot(self, s):
        """A screenshot holding the board, and where the main window's client area is on it."""
        return s.screenshot(), s.geometry(s.main_window)

    def wait_board(self, s, what, expect):
        """Waits until the board on screen satisfies expect(board); returns the board."""
        seen = []

        def probe():
            board = self.board_reader(*self.board_shot(s))
            seen[:] = [board]
            return board if expect(board) else None
        try:
            return wait_for(what, probe)
        except harness.HarnessError:
            self.shoot(s, "timeout", s.main_window)
            self.fail(f"the screen never showed {what}; last board seen: {seen}; "
                      f"game output:\n{s.log_text()}")

    def wait_exit_code(self, s):
        code = s.wait_exit()
        self.assertEqual(code, 0, f"exit code {code}; game output:\n{s.log_text()}")

    def assert_empty_board(self, s, shot):
        """Nine empty pictures on their grid, and the window's colour everywhere between."""
        client = s.geometry(s.main_window)
        background = shot.pixel(client.x + 2, client.y + 2)
        self.assertNotIn(background, (WHITE, NAVY, BLACK), "the window has no colour of its own")
        places = picture_places()
        bad_frame, bad_inside, bad_gap = [], [], []
        for y in range(client.height):
            for x in range(client.width):
                colour = shot.pixel(client.x + x, client.y + y)
                inside = [(x - gx, y - gy) for gx, gy in places
                          if gx <= x < gx + PICTURE and gy <= y < gy + PICTURE]
                if not inside:
                    if colour != background:
                        bad_gap.append((x, y, colour))
                    continue
                px, py = inside[0]
                if min(px, py, PICTURE - 1 - px, PICTURE - 1 - py) < FRAME:
                    if colour != NAVY:
                        bad_frame.append((x, y, colour))
                elif colour != WHITE:
                    bad_inside.append((x, y, colour))
        self.assertEqual(bad_frame[:5], [], "frame pixels that are not navy (client x, y)")
        self.assertEqual(bad_inside[:5], [], "picture pixels that are not white")
        self.assertEqual(bad_gap[:5], [], f"gap pixels not in the window colour {background}")

    def open_menu(self, s, x, y):
        """Right-clicks client point x, y; returns (menu window, pointer's screen point)."""
        # A menu is one window shown again each time: the last one must be gone first, or the
        # new one would count among those already there.
        wait_for("no menu on the screen", lambda: not any(
            getattr(s.geometry(m, missing_ok=True), "override_redirect", False)
            for m in s.game_windows()))
        before = set(s.game_windows())

        def menu():
            fresh = [w for w in s.game_windows() if w not in before and
                     getattr(s.geometry(w, missing_ok=True), "override_redirect", False)]
            return fresh[0] if fresh else None
        # A click that comes while the menu just closed still holds the pointer can go
        # nowhere; a player would click again, and so does the test, twice at most.
        for attempt in range(3):
            at = s.right_click(s.main_window, x, y)
            try:
                return wait_for("the pop-up menu", menu, timeout=harness.PATIENCE / 3), at
            except harness.HarnessError:
                if attempt == 2:
                    raise

    def new_top_level(self, s, known):
        """A visible top-level window of the game that is not in known."""
        def probe():
            for w in s.game_windows():
                g = s.geometry(w, missing_ok=True) if w not in known else None
                if g and not g.override_redirect:
                    return w
            return None
        return probe

    def play_to_end(self, s):
        """From an empty board: a cross on the first empty cell seen, the computer's answer,
        and again, until the results window comes up; returns it. A draw shows the full board
        before the window, a line shows the window first."""
        w = s.main_window
        board = self.wait_board(s, "a board", lambda b: "?" not in b)
        results_window = self.new_top_level(s, {w})
        for _ in range(5):
            if results_window() or "." not in board:
                break
            cell = board.index(".") + 1
            s.click(w, *cell_centre(cell))

            def moved_or_ended():
                if results_window():
                    return "ended"
                now = self.board_reader(*self.board_shot(s))
                return now if now[cell - 1] == "X" and "?" not in now else None
            outcome = wait_for(f"the cross on cell {cell} after {board}", moved_or_ended)
            if outcome == "ended":
                break
            board = outcome
        return wait_for("the results window", results_window)

    def new_game_from_keyboard(self, s):
        """Chooses "Игра" > "Новая игра" from the keyboard: Down to "Игра", Return opens its
        submenu with "Новая игра" selected, Return chooses it."""
        self.open_menu(s, 190, 200)
        s.key("Down", "Return")
        wait_for("the submenu", lambda: sum(
            1 for m in s.game_windows()
            if getattr(s.geometry(m, missing_ok=True), "override_redirect", False)) >= 2)
        s.key("Return")
        self.wait_board(s, "nine empty pictures after a new game", lambda b: b == "." * 9)

    def open_help(self, s):
        """Chooses "Игра" > "Помощь", the last item of the submenu, from the keyboard; returns
        the help window."""
        self.open_menu(s, 190, 200)
        s.key("Down", "Return")
        wait_for("the submenu", lambda: sum(
            1 for m in s.game_windows()
            if getattr(s.geometry(m, missing_ok=True), "override_redirect", False)) >= 2)
        s.key("Up", "Return")
        return wait_for("the help window", lambda: next(
            (h for h in s.game_windows() if s.window_name(h) == HELP_TITLE), None))

    def error_box(self, s):
        """The error box on screen, if any: a window of the game titled as the game."""
        for w in s.game_windows():
            g = s.geometry(w, missing_ok=True)
            if w != s.main_window and g and not g.override_redirect and \
                    s.window_name(w) == GAME_TITLE:
                return w
        return None

    def assert_music_key_works(self, s, after):
        """Key 1 asks for its piece, 1.wav: there is none, so an error box says so. The box is
        closed again with Return."""
        s.key("1")
        try:
            box = wait_for(f"an error box for 1.wav {after}", lambda: self.error_box(s))
        except harness.HarnessError:
            self.shoot(s, "no-music", s.main_window)
            self.fail(f"key 1 played nothing {after}")
        s.key("Return")
        wait_for("the error box to close", lambda: box not in s.game_windows())


class StartUpTest(GameTestCase):
    def test_window_title_place_board_and_close(self):
        s = self.session()
        w = s.main_window
        self.assertEqual(s.window_name(w), GAME_TITLE)
        self.assertEqual(s.top_level(w), w, "with no window manager the window has no frame")
        g = s.geometry(w)
        self.assertEqual((g.x, g.y), MAIN_PLACE)
        self.assertEqual((g.width, g.height), MAIN_SIZE)

        self.wait_board(s, "nine empty pictures", lambda b: b == "." * 9)
        shot = self.shoot(s, "board", w)
        self.assert_empty_board(s, shot)

        s.request_close(w)
        self.wait_exit_code(s)


class WindowManagerTest(GameTestCase):
    def test_outer_size_with_frame_and_no_buttons_asked_for(self):
        s = self.session(window_manager=True)
        w = s.main_window
        extents = wait_for("openbox's frame extents", lambda: s.frame_extents(w))
        left, right, top, bottom = extents
        self.assertGreater(top, 0, "openbox gives the window a title bar")

        def outer_right():
            frame = s.geometry(s.top_level(w))
            client = s.geometry(w)
            ok = ((frame.width, frame.height) == MAIN_SIZE and
                  (client.width, client.height) == (MAIN_SIZE[0] - left - right,
                                                     MAIN_SIZE[1] - top - bottom))
            return (frame, client) if ok else None
        try:
            frame, client = wait_for("the outer size 208x228", outer_right)
        except harness.HarnessError as e:
            self.fail(f"{e}; frame extents {extents}")
        self.assertEqual((frame.x, frame.y), MAIN_PLACE, "the frame's corner stands at 292,128")
        self.assertEqual((client.x - frame.x, client.y - frame.y), (left, top))

        hints = s.xprop(w, "WM_NORMAL_HINTS")
        client_size = f"{client.width} by {client.height}"
        self.assertRegex(hints, rf"minimum size: {client_size}\n")
        self.assertRegex(hints, rf"maximum size: {client_size}\n",
                         "the user cannot resize the window")

        motif = s.motif_hints(w)
        self.assertIsNotNone(motif, "no _MOTIF_WM_HINTS: nothing asks for a frame without buttons")
        flags, functions, decorations = motif[:3]
        self.assertTrue(flags & MWM_HINTS_FUNCTIONS, f"functions not restricted: {motif}")
        self.assertFalse(functions & MWM_FUNC_ALL, f"MWM_FUNC_ALL inverts the list: {motif}")
        self.assertFalse(functions & (MWM_FUNC_CLOSE | MWM_FUNC_MINIMIZE | MWM_FUNC_MAXIMIZE),
                         f"close, minimise or maximise allowed: {motif}")
        if flags & MWM_HINTS_DECORATIONS:
            self.assertFalse(decorations & MWM_DECOR_ALL, f"all decorations asked for: {motif}")
            self.assertTrue(decorations & MWM_DECOR_TITLE, f"no title bar asked for: {motif}")
            self.assertFalse(decorations & (MWM_DECOR_MENU | MWM_DECOR_MINIMIZE |
                                            MWM_DECOR_MAXIMIZE), f"buttons asked for: {motif}")

        # The board stands on its grid in the smaller client area too.
        self.wait_board(s, "nine empty pictures", lambda b: b == "." * 9)
        self.assert_empty_board(s, self.shoot(s, "board", w))

        # openbox's own close (Alt+F4) sends the close request.
        s.key("alt+F4")
        self.wait_exit_code(s)


class PopupMenuTest(GameTestCase):
    def test_menu_opens_at_pointer_and_exit_ends_the_game(self):
        s = self.session(window_manager=True)
        w = s.main_window
        wait_for("openbox's frame", lambda: s.frame_extents(w))
        self.wait_board(s, "nine empty pictures", lambda b: b == "." * 9)

        # On a picture first, then on the bare surface below the board.
        for n, point in enumerate([cell_centre(4), (20, 195)]):
            menu, _ = self.open_menu(s, *point)
            g = s.geometry(menu)
            at = s.pointer()
            self.assertLessEqual(abs(g.x - at[0]), 2, f"menu at {g}, pointer at {at}")
            self.assertLessEqual(abs(g.y - at[1]), 2, f"menu at {g}, pointer at {at}")
            look = s.window_shot(menu, f"{self._testMethodName}-menu{n}", 2)
            colours = {look.pixel(x, y) for y in range(0, look.height, 2)
                       for x in range(0, look.width, 2)}
            self.assertGreater(len(colours), 2, "the menu shows nothing")
            if n == 0:
                s.key("Escape")
                wait_for("the menu to close", lambda: menu not in s.game_windows())

        # "Выход" is the last item: Up from no selection goes to it.
        s.key("Up", "Return")
        self.wait_exit_code(s)


class WholeGameTest(GameTestCase):
    def test_game_to_its_end_then_a_new_game(self):
        s = self.session()
        w = s.main_window
        self.wait_board(s, "nine empty pictures", lambda b: b == "." * 9)

        s.click(w, *cell_centre(5))
        self.wait_board(s, "a cross in the centre and the computer's nought",
                        lambda b: b[4] == "X" and b.count("O") == 1 and b.count(".") == 7)
        self.shoot(s, "first-move", w)

        results = self.play_to_end(s)
        self.shoot(s, "results", results)

        with self.subTest("results window title"):
            self.assertEqual(s.window_name(results), RESULTS_TITLE)
        g = s.geometry(s.top_level(results))
        self.assertEqual((g.x, g.y), RESULTS_PLACE)
        self.assertEqual((g.width, g.height), RESULTS_SIZE)
        # The message stands in white on black at 104,16 of the results window.
        r = s.geometry(results)
        shot = s.screenshot()
        label = [shot.pixel(r.x + x, r.y + y) for y in range(18, 36) for x in range(106, 150)]
        self.assertGreater(label.count(BLACK), len(label) // 4, "no black message box")
        self.assertGreater(sum(1 for c in label if min(c) > 200), 10, "no white message text")

        s.request_close(results)
        wait_for("the results window to close", lambda: results not in s.game_windows())
        self.assertTrue(s.game_running(), "closing the results window ended the game")
        # Closing the window lets the tick finish: the board shows how the game ended.
        self.wait_board(s, "the finished board: a line of three or no empty cell",
                        lambda b: "?" not in b and game_over(b))
        self.shoot(s, "after-results", w)

        self.new_game_from_keyboard(s)
        self.assert_empty_board(s, self.shoot(s, "new-game", w))

        # The new game is live: the next click gets its cross and an answer.
        s.click(w, *cell_centre(1))
        self.wait_board(s, "a cross on cell 1 and a nought",
                        lambda b: b[0] == "X" and b.count("O") == 1 and b.count(".") == 7)

        s.request_close(w)
        self.wait_exit_code(s)


TEXT_CELL = 21
TEXT_CELLS = ((16, 8), (56, 8), (96, 8), (16, 48), (56, 48), (96, 48), (16, 88), (56, 88), (96, 88))
TEXT_MODE_SIZE = (144, 158)


def luminance(colour):
    def channel(v):
        v /= 255
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)))
    return (lb + 0.05) / (la + 0.05)


def is_grey(colour):
    return colour != WHITE and len(set(colour)) == 1


class KeyboardTest(GameTestCase):
    """The music keys whatever a player did before: a menu used from the keyboard, a move in
    text mode, a switch back to graphic mode."""

    def test_music_keys_after_keyboard_menus(self):
        def escape(s):
            menu, _ = self.open_menu(s, 190, 200)
            s.key("Down", "Escape")
            wait_for("the menu to close", lambda: menu not in s.game_windows())
        # Each in a session of its own: an error box shown and closed would hide the fault.
        cases = [("Down and Escape in the menu", escape),
                 ('"Новая игра" chosen with the keyboard', self.new_game_from_keyboard)]
        for window_manager in (False, True):
            for what, menu_use in cases:
                with self.subTest(window_manager=window_manager, after=what):
                    s = self.session(window_manager=window_manager)
                    if window_manager:
                        wait_for("openbox's frame", lambda: s.frame_extents(s.main_window))
                    self.wait_board(s, "nine empty pictures", lambda b: b == "." * 9)
                    menu_use(s)
                    self.assert_music_key_works(s, "after " + what)
                    s.close()

    def text_cell_ground(self, s, shot, cell):
        """The colour inside a text cell, away from its mark."""
        client = s.geometry(s.main_window)
        x, y = TEXT_CELLS[cell - 1]
        return shot.pixel(client.x + x + 3, client.y + y + TEXT_CELL - 4)

    def text_mode(self, s):
        """Chooses "Настройки" > "Графический режим" > "Выключен" from the keyboard; waits for
        the nine empty text cells."""
        w = s.main_window
        self.wait_board(s, "nine empty pictures", lambda b: b == "." * 9)
        self.open_menu(s, 190, 200)
        s.key("Down", "Down", "Right", "Down", "Right", "Down", "Return")
        wait_for("the text-mode size", lambda: (s.geometry(w).width, s.geometry(w).height) ==
                 TEXT_MODE_SIZE)
        wait_for("nine empty text cells", lambda: all(
            self.text_cell_ground(s, s.screenshot(), n) == WHITE for n in range(1, 10)))

    def test_music_keys_after_a_text_mode_move(self):
        s = self.session()
        w = s.main_window
        self.text_mode(s)
        # A move on cell 1: the tick disables it, and the computer takes another cell.
        x, y = TEXT_CELLS[0]
        s.click(w, x + 10, y + 10)

        def taken():
            shot = s.screenshot()
            cells = [n for n in range(1, 10) if is_grey(self.text_cell_ground(s, shot, n))]
            return (shot, cells) if len(cells) == 2 and 1 in cells else None
        shot, cells = wait_for("cell 1 and the computer's cell disabled", taken)
        self.shoot(s, "text-move", w)
        # Their marks read grey on grey, dark enough: the darkest pixel of each against its ground.
        client = s.geometry(w)
        for n in cells:
            with self.subTest(taken_cell=n):
                x, y = TEXT_CELLS[n - 1]
                ground = self.text_cell_ground(s, shot, n)
                pixels = [shot.pixel(client.x + x + i, client.y + y + j)
                          for j in range(3, TEXT_CELL - 3) for i in range(3, TEXT_CELL - 3)]
                mark = min(pixels, key=luminance)
                self.assertGreaterEqual(contrast(mark, ground), 4.5, f"mark {mark} on {ground}")
                self.assertGreater(luminance(mark), luminance(BLACK) + 0.05,
                                   "the mark of a taken cell looks enabled")
        self.assert_music_key_works(s, "after a move in text mode")

    def test_music_keys_after_graphic_mode_hid_the_focused_cell(self):
        s = self.session()
        w = s.main_window
        self.text_mode(s)
        # A right click on a cell gives it the focus; graphic mode then hides it.
        x, y = TEXT_CELLS[4]
        self.open_menu(s, x + 10, y + 10)
        s.key("Down", "Down", "Right", "Down", "Right", "Return")
        wait_for("the graphic-mode size", lambda: (s.geometry(w).width, s.geometry(w).height) ==
                 MAIN_SIZE)
        self.wait_board(s, "nine empty pictures", lambda b: b == "." * 9)
        self.assert_music_key_works(s, "after graphic mode was switched on with a cell focused")


class ResultsWindowPlaceTest(GameTestCase):
    def test_each_showing_at_its_place_closed_with_alt_f4_or_its_close_button(self):
        s = self.session(window_manager=True)
        w = s.main_window
        wait_for("openbox's frame", lambda: s.frame_extents(w))
        place = RESULTS_PLACE
        plan = ["alt+F4", "button", "alt+F4", "button", "alt+F4", "move", "button", "alt+F4"]
        structure = None
        for showing, how in enumerate(plan, 1):
            results = self.play_to_end(s)

            def at(where):
                g = s.geometry(s.top_level(results))
                return g if (g.x, g.y) == where else None

            def framed_size():
                extents, client = s.frame_extents(results), s.geometry(results)
                if extents is None:
                    return None
                left, right, top, bottom = extents
                return client.width + left + right, client.height + top + bottom
            try:
                wait_for(f"showing {showing} at {place}", lambda: at(place))
                if structure is None:
                    # The form keeps its outer size: once openbox has framed the window, the
                    # frame is taken from the client area.
                    wait_for(f"the outer size {RESULTS_SIZE}",
                             lambda: framed_size() == RESULTS_SIZE)
            except harness.HarnessError as e:
                self.shoot(s, f"showing{showing}", results)
                self.fail(f"{e}; client with its frame {framed_size()}; "
                          f"WM_NORMAL_HINTS: {s.xprop(results, 'WM_NORMAL_HINTS')}")
            frame = s.geometry(s.top_level(results))
            extents = s.frame_extents(results)
            client = s.geometry(results)
            if structure is not None:
                sizes = {(width, height) for kind, width, height in structure()
                         if kind == "ConfigureNotify"}
                self.assertEqual(sizes - {settled}, set(),
                                 f"showing {showing}: sizes taken besides {settled}")
            else:
                # From the first closing on: shown again, the window must not change its size,
                # even for a moment (resizing while openbox frames it anew is what misplaced it).
                structure = s.watch_structure(results)
                settled = (client.width, client.height)
            if how == "move":
                # The player drags it by its title bar; it comes back there from now on.
                start = (frame.x + frame.width // 2, frame.y + extents[2] // 2)
                s.drag(start, (start[0] + 60, start[1] + 40))
                place = (place[0] + 60, place[1] + 40)
                wait_for(f"the window dragged to {place}", lambda: at(place))
                how = "alt+F4"
            if how == "alt+F4":
                # openbox closes the window it has made active, which it does a moment after
                # the window maps: a key pressed before that goes to the main window.
                wait_for(f"showing {showing} to be made active",
                         lambda: s.active_window() == results)
                s.key("alt+F4")
            else:
                # openbox's close button, the rightmost of its title bar.
                s.click(s.top_level(results), frame.width - 7, extents[2] // 2)
            wait_for(f"showing {showing} to close ({how})", lambda: results not in s.game_windows())
            self.assertTrue(s.game_running())
            self.new_game_from_keyboard(s)
        self.shoot(s, "last", w)


class NoWindowManagerTest(GameTestCase):
    """Without a window manager the results and help windows have no frame, so no close
    button: Alt+F4 closes them, and the help window closes from the keyboard too."""

    def test_alt_f4_closes_the_results_and_help_windows(self):
        s = self.session()
        w = s.main_window
        for game in range(2):
            results = self.play_to_end(s)
            self.assertEqual(s.top_level(results), results, "a frame with no window manager")
            self.shoot(s, f"results{game}", results)
            s.key("alt+F4")
            wait_for("the results window to close", lambda: results not in s.game_windows())
            self.assertTrue(s.game_running())
            self.wait_board(s, "the finished board", lambda b: "?" not in b and game_over(b))
            self.new_game_from_keyboard(s)

        helpwin = self.open_help(s)
        motif = s.motif_hints(helpwin)
        self.assertIsNotNone(motif)
        self.assertTrue(motif[2] & MWM_DECOR_MAXIMIZE, f"no maximise button asked for: {motif}")
        self.shoot(s, "help", helpwin)
        s.key("alt+F4")
        wait_for("the help window to close", lambda: helpwin not in s.game_windows())
        # From the keyboard: every showing starts on "Усвоил", which Space presses, its focus
        # ring drawn; Escape closes the window from the text too.
        for keys in (["space"], ["Tab", "Escape"]):
            helpwin = self.open_help(s)
            s.key(*keys)
            wait_for(f"{' then '.join(keys)} to close the help window",
                     lambda: helpwin not in s.game_windows())
        self.assertTrue(s.game_running())
        self.assert_music_key_works(s, "after the help window")
        # The main window has no window menu: Alt+F4 leaves it be ("Выход" ends the game).
        s.key("alt+F4")
        self.assert_music_key_works(s, "after Alt+F4 on the main window")
        self.assertTrue(s.game_running())


def threads(pid):
    """The names of the process's threads, sorted."""
    names = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass  # a thread that ended meanwhile
    return sorted(names)


class ThreadsTest(GameTestCase):
    """Painting a window with controls on it hands work to Qt's pool threads, which would
    wait 30 s for more; they end once idle, so the game comes back to the threads and files it
    started with."""

    def settled(self, s, what):
        """The game's threads and count of open files once they have stayed the same for a
        second (within the harness's patience)."""
        pid = s.game.pid
        seen = {"last": None, "since": None}

        def steady():
            now = (threads(pid), len(os.listdir(f"/proc/{pid}/fd")))
            if now != seen["last"]:
                seen["last"], seen["since"] = now, time.monotonic()
            return now if time.monotonic() - seen["since"] >= 1.0 else None
        return wait_for(f"the threads {what} to settle", steady, interval=0.05)

    def painted(self, s, window, what, box):
        """Waits until box (x, y, width, height of the client area) of window shows something
        dark and something of a grey between black and white: text, its smoothed edges and
        the style's greys, where an unpainted window shows the screen's black and white."""
        def shown():
            g = s.geometry(window)
            shot = s.screenshot()
            x0, y0, w, h = box
            colours = {shot.pixel(g.x + x, g.y + y) for y in range(y0, y0 + h) for x in range(x0, x0 + w)}
            return (any(max(c) < 128 for c in colours) and
                    any(c not in (BLACK, WHITE) for c in colours))
        wait_for(f"{what} painted", shown)

    def test_results_and_help_windows_leave_no_threads(self):
        s = self.session()
        self.wait_board(s, "nine empty pictures", lambda b: b == "." * 9)
        at_start, files = self.settled(s, "at the start")
        self.assertNotIn("Thread (pooled)", at_start)

        results = self.play_to_end(s)
        self.painted(s, results, "the results window", (104, 16, 121, 22))
        self.assertEqual(self.settled(s, "with the results window"), (at_start, files))
        s.key("alt+F4")
        wait_for("the results window to close", lambda: results not in s.game_windows())
        self.wait_board(s, "the finished board", lambda b: "?" not in b and game_over(b))

        helpwin = self.open_help(s)
        # The text and the scroll bar beside it, 169 lines tall.
        self.painted(s, helpwin, "the help text", (8, 12, 300, 20))
        self.painted(s, helpwin, "the scroll bar's arrows", (400, 8, 17, 169))
        self.assertEqual(self.settled(s, "with the help window"), (at_start, files))
        self.assertNotIn("QWidget", s.log_text(), "Qt warned while painting the windows")
        s.key("alt+F4")
        wait_for("the help window to close", lambda: helpwin not in s.game_windows())


class CommandLineTest(GameTestCase):
    def run_game(self, *args, **env):
        """The game run with args in a clean environment holding only env besides the basics;
        returns (exit code, stdout, stderr)."""
        with tempfile.TemporaryDirectory(prefix="kn-cli-") as home:
            base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                    "LC_ALL": "C.UTF-8", "XDG_RUNTIME_DIR": home}
            for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
                if name in os.environ:
                    base[name] = os.environ[name]
            result = subprocess.run([os.environ["KN_GAME"], *args], env={**base, **env},
                                    cwd=home, capture_output=True, timeout=harness.PATIENCE)
            self.assertEqual(os.listdir(home), [], "the game left files behind (a core dump?)")
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def test_no_display_says_so_in_one_line(self):
        line = "krestiki-noliki: no display to open: set DISPLAY or WAYLAND_DISPLAY\n"
        for env in ({}, {"DISPLAY": ":65000"}, {"WAYLAND_DISPLAY": "kn-no-such-display"}):
            with self.subTest(env=env):
                code, out, err = self.run_game(**env)
                self.assertEqual((code, out, err), (1, "", line))

    def test_help_and_version_need_no_display(self):
        code, out, err = self.run_game("--help")
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(out.startswith("Usage: krestiki-noliki"), out)
        for part in ("01.mp3", "9.mid", "folder the game", "man 6 krestiki-noliki"):
            self.assertIn(part, out)
        self.assertEqual(self.run_game("--version"), (0, "krestiki-noliki 3.5.0.0\n", ""))
        self.assertEqual(self.run_game("-x", "--version", "--help"),
                         (0, "krestiki-noliki 3.5.0.0\n", ""))

    def test_other_arguments_are_ignored(self):
        s = self.session(args=["--nonsense", "01.mp3"])
        self.wait_board(s, "nine empty pictures", lambda b: b == "." * 9)
        s.request_close(s.main_window)
        self.wait_exit_code(s)


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""The real game under Xvfb, played with the mouse and the keyboard and read from the screen.

Each test gets its own X server. Set KN_GAME to the executable; KN_E2E_SHOTS to a folder to keep
the screenshots the tests look at; KN_E2E_KEEP=1 to keep each session's temporary folder (logs,
the openbox config) for a post-mortem.
"""

import os
import sys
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

    def session(self, window_manager=False):
        s = Session(window_manager=window_manager)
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

    def wait_board(self, s, what, expect):
        """Waits until the board on screen satisfies expect(board); returns the board."""
        client = s.geometry(s.main_window)
        seen = []

        def probe():
            board = read_board(s.screenshot(), client)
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
        before = set(s.game_windows())
        at = s.right_click(s.main_window, x, y)

        def menu():
            fresh = [w for w in s.game_windows() if w not in before and
                     getattr(s.geometry(w, missing_ok=True), "override_redirect", False)]
            return fresh[0] if fresh else None
        return wait_for("the pop-up menu", menu), at

    def new_top_level(self, s, known):
        """A visible top-level window of the game that is not in known."""
        def probe():
            for w in s.game_windows():
                g = s.geometry(w, missing_ok=True) if w not in known else None
                if g and not g.override_redirect:
                    return w
            return None
        return probe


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
        client = s.geometry(w)
        self.wait_board(s, "nine empty pictures", lambda b: b == "." * 9)

        s.click(w, *cell_centre(5))
        board = self.wait_board(
            s, "a cross in the centre and the computer's nought",
            lambda b: b[4] == "X" and b.count("O") == 1 and b.count(".") == 7)
        self.shoot(s, "first-move", w)

        # Cross after cross on the first empty cell seen, until the results window comes up.
        # A draw shows the full board before the window; a line shows the window first.
        results_window = self.new_top_level(s, {w})
        for _ in range(4):
            if results_window() or "." not in board:
                break
            cell = board.index(".") + 1
            s.click(w, *cell_centre(cell))

            def moved_or_ended():
                if results_window():
                    return "ended"
                now = read_board(s.screenshot(), client)
                return now if now[cell - 1] == "X" and "?" not in now else None
            outcome = wait_for(f"the cross on cell {cell} after {board}", moved_or_ended)
            if outcome == "ended":
                break
            board = outcome
        results = wait_for("the results window", results_window)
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

        # "Игра" > "Новая игра" from the keyboard: Down to "Игра", Return opens its submenu with
        # "Новая игра" selected, Return chooses it.
        menu, _ = self.open_menu(s, 190, 200)
        s.key("Down", "Return")
        wait_for("the submenu", lambda: sum(
            1 for m in s.game_windows()
            if getattr(s.geometry(m, missing_ok=True), "override_redirect", False)) >= 2)
        s.key("Return")
        self.wait_board(s, "nine empty pictures after a new game", lambda b: b == "." * 9)
        self.assert_empty_board(s, self.shoot(s, "new-game", w))

        # The new game is live: the next click gets its cross and an answer.
        s.click(w, *cell_centre(1))
        self.wait_board(s, "a cross on cell 1 and a nought",
                        lambda b: b[0] == "X" and b.count("O") == 1 and b.count(".") == 7)

        s.request_close(w)
        self.wait_exit_code(s)


if __name__ == "__main__":
    unittest.main(verbosity=2)

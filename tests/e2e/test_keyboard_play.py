"""Whole games played with the keyboard alone, under Xvfb with openbox, as a player without a
mouse plays them: Shift+F10 for the menu ("Новая игра", "Тип игры", "Ход компьютеру"), the
arrow keys and Enter or Space on the graphic board, Tab and Enter on the text board (after a move
the next empty cell holds the focus), Escape for the results window. One game of each type in
each board mode. Set KN_GAME as for test_e2e.py.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import wait_for  # noqa: E402
from test_e2e import (BLACK, LIME, MAGENTA, NAVY, TEXT_CELL, TEXT_CELLS, TEXT_MODE_SIZE,  # noqa: E402
                      WHITE, GameTestCase, game_over, is_grey, picture_pixels)

# The menu's items as the keyboard reaches them: Down to "Игра", Return into its submenu with
# "Новая игра" selected; "Тип игры" four items further down, its types in their order.
NEW_GAME = [["Down", "Return"], ["Return"]]
COMPUTERS_MOVE = [["Down", "Return"], ["Down", "Return"]]
GAME_TYPES = {"automatic": 0, "semi-automatic": 1, "manual": 2}
TEXT_MODE = [["Down", "Down", "Right"], ["Down", "Right"], ["Down", "Return"]]


def game_type_steps(game_type):
    return [["Down", "Return"], ["Down"] * 4 + ["Return"],
            ["Down"] * GAME_TYPES[game_type] + ["Return"]]


def read_highlighted_board(shot, client):
    """The graphic board as nine characters ('.', 'X', 'O', '?') read past the highlight, and
    the cells that show the highlight's black."""
    marks, highlighted = "", []
    for cell in range(1, 10):
        colours = set(picture_pixels(shot, client, cell).values())
        if BLACK in colours:
            highlighted.append(cell)
        colours.discard(BLACK)
        marks += ("." if colours == {NAVY, WHITE} else "X" if colours == {WHITE, MAGENTA}
                  else "O" if colours == {WHITE, LIME} else "?")
    return marks, highlighted


def arrows(start, target):
    """The arrow keys that take the highlight from cell start to cell target."""
    (r0, c0), (r1, c1) = divmod(start - 1, 3), divmod(target - 1, 3)
    return (["Down" if r1 > r0 else "Up"] * abs(r1 - r0) +
            ["Right" if c1 > c0 else "Left"] * abs(c1 - c0))


class KeyboardPlayTest(GameTestCase):
    def menus(self, s):
        return sum(1 for m in s.game_windows()
                   if getattr(s.geometry(m, missing_ok=True), "override_redirect", False))

    def keyboard_menu(self, s, steps):
        """Shift+F10, then each step's keys, waiting for the submenu each step but the last
        opens; then for the menus to close."""
        wait_for("no menu on the screen", lambda: self.menus(s) == 0)
        s.key("shift+F10")
        wait_for("the menu opened with Shift+F10", lambda: self.menus(s) == 1)
        for level, keys in enumerate(steps, start=2):
            s.key(*keys)
            if level <= len(steps):
                wait_for(f"submenu {level - 1}", lambda: self.menus(s) == level)
        wait_for("the menu to close", lambda: self.menus(s) == 0)

    def close_results(self, s, results):
        s.key("Escape")
        try:
            wait_for("Escape to close the results window",
                     lambda: results not in s.game_windows())
        except harness.HarnessError:
            self.shoot(s, "results-still-up", results)
            raise
        self.assertTrue(s.game_running())

    # -- the graphic board

    def graphic_board(self, s, what, expect):
        client = s.geometry(s.main_window)
        last = []

        def probe():
            board = read_highlighted_board(s.screenshot(), client)
            last[:] = [board]
            return board if expect(*board) else None
        try:
            return wait_for(what, probe)
        except harness.HarnessError:
            self.shoot(s, "timeout", s.main_window)
            self.fail(f"the screen never showed {what}; last seen: {last}")

    def play_graphic(self, s, game_type, keys=("Return", "space")):
        """One game from a new game to its results window, closed with Escape."""
        w = s.main_window
        self.keyboard_menu(s, game_type_steps(game_type))
        self.keyboard_menu(s, NEW_GAME)
        board, at = self.graphic_board(s, "an empty board", lambda b, h: b == "." * 9)
        results = self.new_top_level(s, {w})
        for move in range(9):
            if results():
                break
            cell = board.index(".") + 1
            if not at:
                s.key("Right")  # the first arrow shows the highlight on the centre cell
                board, at = self.graphic_board(s, "the highlight on the centre",
                                               lambda b, h: h == [5])
            s.key(*arrows(at[0], cell))
            board, at = self.graphic_board(s, f"the highlight on cell {cell}",
                                           lambda b, h: h == [cell])
            s.key(keys[move % len(keys)])

            def moved(b, h, cell=cell):
                return results() or (b[cell - 1] in "XO" and "?" not in b)
            board, at = self.graphic_board(s, f"a mark on cell {cell}", moved)
            if game_type == "semi-automatic" and not results() and not game_over(board):
                noughts = board.count("O")
                self.keyboard_menu(s, COMPUTERS_MOVE)
                board, at = self.graphic_board(
                    s, "the computer's answer",
                    lambda b, h: results() or ("?" not in b and b.count("O") > noughts))
        window = wait_for(f"the results window of the {game_type} game", results)
        self.close_results(s, window)
        self.graphic_board(s, "the finished board", lambda b, h: "?" not in b and game_over(b))

    def test_graphic_board(self):
        s = self.session(window_manager=True)
        w = s.main_window
        wait_for("openbox's frame", lambda: s.frame_extents(w))
        self.wait_board(s, "nine empty pictures", lambda b: b == "." * 9)
        # Before any arrow key the window is today's, pixel for pixel.
        self.assert_empty_board(s, self.shoot(s, "before-arrows", w))
        for game_type in GAME_TYPES:
            with self.subTest(game_type=game_type):
                self.play_graphic(s, game_type)
        self.shoot(s, "after-games", w)
        self.assert_music_key_works(s, "after games played with the arrows")

    # -- the text board

    def text_cells(self, s):
        """The cells that look disabled (grey inside), which hold a mark."""
        shot, client = s.screenshot(), s.geometry(s.main_window)

        def ground(n):
            x, y = TEXT_CELLS[n - 1]
            return shot.pixel(client.x + x + 3, client.y + y + TEXT_CELL - 4)
        return {n for n in range(1, 10) if is_grey(ground(n))}, {
            n for n in range(1, 10) if ground(n) == WHITE}

    def play_text(self, s, game_type):
        w = s.main_window
        self.keyboard_menu(s, game_type_steps(game_type))
        self.keyboard_menu(s, NEW_GAME)
        wait_for("nine empty text cells", lambda: self.text_cells(s)[1] == set(range(1, 10)))
        results = self.new_top_level(s, {w})
        for move in range(9):
            if results():
                break
            taken = len(self.text_cells(s)[0])
            # Tab takes the focus to an empty cell (a taken one is disabled); Enter is a click.
            # After a move the next empty cell holds the focus, so Enter alone moves again.
            s.key(*(["Tab"] if move == 0 else []), "Return")
            wait_for("a mark in the focused cell",
                     lambda: results() or len(self.text_cells(s)[0]) > taken)
            if game_type == "semi-automatic" and not results():
                taken = len(self.text_cells(s)[0])
                if taken == 9:
                    continue
                self.keyboard_menu(s, COMPUTERS_MOVE)
                wait_for("the computer's answer",
                         lambda: results() or len(self.text_cells(s)[0]) > taken)
        window = wait_for(f"the results window of the {game_type} game", results)
        self.shoot(s, f"text-{game_type}", window)
        self.close_results(s, window)

    def test_text_board(self):
        s = self.session(window_manager=True)
        w = s.main_window
        wait_for("openbox's frame", lambda: s.frame_extents(w))
        self.wait_board(s, "nine empty pictures", lambda b: b == "." * 9)
        self.keyboard_menu(s, TEXT_MODE)
        frame = lambda: s.geometry(s.top_level(w))  # noqa: E731
        wait_for("the text-mode size", lambda: (frame().width, frame().height) == TEXT_MODE_SIZE)
        for game_type in GAME_TYPES:
            with self.subTest(game_type=game_type):
                self.play_text(s, game_type)
        self.shoot(s, "text-after-games", w)


if __name__ == "__main__":
    unittest.main(verbosity=2)

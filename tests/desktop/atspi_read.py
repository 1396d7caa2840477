#!/usr/bin/python3
"""Reads the game from outside through AT-SPI, as a screen reader does, while a game is played
with the mouse and the keyboard: the main window by its caption, every cell as a picture and as
a text cell with its mark, the menu by its items' captions, the help text, the picture under the
keyboard's highlight as the one focused, and the results window at the end.

Usage: atspi_read.py GAME_BINARY
"""

import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_session as ds  # noqa: E402

# Separators read as "-" here.
TOP_MENU = ["Игра", "Настройки", "-", "О программе..", "-", "Выход"]
GAME_MENU = ["Новая игра", "Ход компьютеру", "-", "Победы:", "Поражения:", "Тип игры", "-",
             "Помощь"]


class Session:
    def __init__(self, binary, workdir):
        import pyatspi

        self.x = ds.Xvfb()
        self.env = {"DISPLAY": self.x.display}
        self.menus = []  # pop-up menus in the order they were shown
        self.focused = []  # what was said to take the focus, in order
        pyatspi.Registry.registerEventListener(self.on_showing, "object:state-changed:showing")
        pyatspi.Registry.registerEventListener(self.on_focused, "object:state-changed:focused")
        self.log = os.path.join(workdir, "game.log")
        self.game = ds.start_game(
            binary, dict(self.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"),
            self.log, cwd=workdir)

    def on_showing(self, event):
        import pyatspi

        if event.detail1 == 1 and event.source is not None and event.source.getRole() in (
                pyatspi.ROLE_POPUP_MENU, pyatspi.ROLE_MENU):
            self.menus.append(event.source)

    def on_focused(self, event):
        if event.detail1 == 1 and event.source is not None:
            self.focused.append(ds.cell_of(event.source.name) or event.source.name)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=dict(os.environ, **self.env), check=True)

    def click(self, x, y, button=1):
        self.xdotool("mousemove", "--sync", x, y, "click", button)

    def click_on(self, accessible):
        x, y, w, h = ds.extents(accessible)
        self.click(x + w // 2, y + h // 2)

    def stop(self):
        ds.stop_process(self.game)
        self.x.stop()


def captions(menu):
    import pyatspi

    return ["-" if item.getRole() == pyatspi.ROLE_SEPARATOR else item.name
            for item in ds.children(menu)]


def check_picture_places(window):
    """Each picture stands where it is drawn: 50 by 50, in rows and columns 60 apart, inside
    the window."""
    wx, wy, ww, wh = ds.extents(window)
    x1, y1, _, _ = ds.extents(ds.picture_of(window, 1))
    for cell in ds.CELLS:
        x, y, w, h = ds.extents(ds.picture_of(window, cell))
        row, column = divmod(cell - 1, 3)
        if (w, h) != (50, 50) or (x - x1, y - y1) != (60 * column, 60 * row):
            ds.fail(f"cell {cell}'s picture reads at {x},{y} {w}x{h}")
        if not (wx <= x and x + w <= wx + ww and wy <= y and y + h <= wy + wh):
            ds.fail(f"cell {cell}'s picture at {x},{y} lies outside the window {wx},{wy} {ww}x{wh}")


def open_menu(s, window):
    """Right-clicks the window below the board and returns the pop-up menu shown."""
    wx, wy, ww, wh = ds.extents(window)
    shown = len(s.menus)
    s.click(wx + ww // 2, wy + wh - 20, button=3)
    return ds.wait_for(lambda: s.menus[shown] if len(s.menus) > shown else None, 10,
                       "the pop-up menu to show")


def open_submenu(s, item):
    shown = len(s.menus)
    s.click_on(item)
    return ds.wait_for(lambda: s.menus[shown] if len(s.menus) > shown else None, 10,
                       f"the submenu of {item.name!r} to show")


def item_named(menu, caption):
    for item in ds.children(menu):
        if item.name == caption:
            return item
    ds.fail(f"no item {caption!r} in the menu {captions(menu)}")


def read_menu_and_help(s, app, window):
    top = open_menu(s, window)
    if captions(top) != TOP_MENU:
        ds.fail(f"the menu reads {captions(top)}, not {TOP_MENU}")
    game = open_submenu(s, item_named(top, "Игра"))
    if captions(game) != GAME_MENU:
        ds.fail(f"the game menu reads {captions(game)}, not {GAME_MENU}")
    wins = open_submenu(s, item_named(game, "Победы:"))
    if captions(wins) != ["0"]:
        ds.fail(f"the wins before any game read {captions(wins)}, not ['0']")

    s.click_on(item_named(game, "Помощь"))
    help_window = ds.find_window(app, "ПОМОЩЬ")
    texts = [c for c in ds.children(help_window) if c.getRoleName() == "text"]
    if len(texts) != 1:
        ds.fail(f"the help window has {len(texts)} text boxes")
    text = ds.text_of(texts[0])
    for line in ("Жмыкайте по полям", "понятно из названия :). УДАЧИ!"):
        if line not in text:
            ds.fail(f"the help text lacks {line!r}: {text!r}")
    buttons = [c for c in ds.children(help_window) if c.name == "Усвоил"]
    if len(buttons) != 1:
        ds.fail("the help window has no button read as 'Усвоил'")
    # While the help window is modal the main window takes no click, and no press either.
    empty = ds.picture_of(window, 5)
    if empty.queryAction().nActions != 0:
        ds.fail("an empty picture offers a press while the help window is modal")
    ds.press(buttons[0])
    ds.wait_for(lambda: not ds.showing(help_window), 10, "the help window to close")
    ds.wait_for(lambda: empty.queryAction().nActions == 1, 10,
                "the empty picture's press once the help window has closed")
    print("menu and help read", flush=True)


def play_first_move(s, window):
    import pyatspi

    pictures, texts = ds.read_board(window)
    if set(pictures.values()) != {""} or set(ds.marks(texts).values()) != {""}:
        ds.fail(f"the board does not read empty at the start: {pictures} {texts}")
    check_picture_places(window)
    # Text written into a cell by a screen reader is the cell's text until the tick writes the
    # game's own again, as typed text is.
    cell = next(c for c in ds.children(window) if ds.cell_of(c.name) == (3, "") and
                c.getRole() == pyatspi.ROLE_TEXT)
    if not cell.queryEditableText().setTextContents("abc"):
        ds.fail("the text cell refused SetTextContents")
    ds.wait_for(lambda: ds.text_of(cell) == " ", 10, "the tick to replace the text set in cell 3")
    s.click_on(ds.picture_of(window, 5))
    _, nought = ds.wait_for_reply(window, 5)
    print(f"cell 5 reads X, cell {nought} reads O", flush=True)


def focused(accessible):
    import pyatspi

    return accessible.getState().contains(pyatspi.STATE_FOCUSED)


def move_with_the_keyboard(s, window):
    """The arrow keys show the highlight on the centre cell and move it; the picture under it
    reads as focused, and a focus event names it with its mark. Enter there is the move, and
    the cell then reads, still focused, as the cross it holds."""
    pictures, _ = ds.read_board(window)
    s.xdotool("key", "Right")
    ds.wait_for(lambda: focused(ds.picture_of(window, 5)), 10,
                "the centre cell's picture to read as focused after an arrow key")
    ds.wait_for(lambda: (5, pictures[5]) in s.focused, 10,
                f"a focus event for cell 5 ({pictures[5]!r})")
    # The first empty cell of the middle row or the one above it, one or two keys away.
    target = next(c for c in (4, 6, 2, 8) if pictures[c] == "")
    key = {4: "Left", 6: "Right", 2: "Up", 8: "Down"}[target]
    s.xdotool("key", key)
    ds.wait_for(lambda: focused(ds.picture_of(window, target)), 10,
                f"cell {target}'s picture to read as focused after {key}")
    if focused(ds.picture_of(window, 5)):
        ds.fail("cell 5 still reads as focused after the highlight left it")
    ds.wait_for(lambda: (target, "") in s.focused, 10,
                f"a focus event for the empty cell {target}")
    s.xdotool("key", "Return")
    ds.wait_for(lambda: ds.cell_of(ds.picture_of(window, target).name) == (target, "X"), 10,
                f"the cross in cell {target} after Enter")
    ds.wait_for(lambda: focused(ds.picture_of(window, target)), 10,
                f"cell {target}'s cross to read as focused")
    ds.wait_for(lambda: (target, "X") in s.focused, 10,
                f"a focus event for cell {target} reading 'X'")
    print(f"the highlight read as focused on cells 5 and {target}; Enter put a cross there",
          flush=True)


def play_to_the_end(s, app, window):
    """Clicks the first empty cell until the results window shows; then it must read the result
    that the board shows, and the counts that go with it."""
    import pyatspi

    for _ in range(5):
        results = [w for w in ds.children(app) if w.name == "Результаты игры" and ds.showing(w)]
        if results:
            break
        pictures, _ = ds.read_board(window)
        empty = [c for c, m in pictures.items() if m == ""]
        crosses = list(pictures.values()).count("X")
        s.click_on(ds.picture_of(window, empty[0]))

        def moved():
            if any(w.name == "Результаты игры" and ds.showing(w) for w in ds.children(app)):
                return True
            _, texts = ds.read_board(window)
            return list(ds.marks(texts).values()).count("X") > crosses

        ds.wait_for(moved, 10, f"the cross in cell {empty[0]}")
    results = ds.find_window(app, "Результаты игры")
    # The text cells show the board the game ended on.
    _, texts = ds.read_board(window)
    board = ds.marks(texts)
    expected = ("ВЫ ПОБЕДИЛИ!" if ds.has_line(board, "X") else
                "ВЫ ПРОИГРАЛИ!" if ds.has_line(board, "O") else "НИЧЬЯ!")
    if results.getRole() != pyatspi.ROLE_DIALOG:
        ds.fail(f"the results window reads as a {results.getRoleName()}, not a dialog")
    wins, losses = ("1", "0") if expected == "ВЫ ПОБЕДИЛИ!" else (
        ("0", "1") if expected == "ВЫ ПРОИГРАЛИ!" else ("0", "0"))
    # The message reads with both counts; each count box by its label.
    labels = [c.name for c in ds.children(results) if c.getRole() == pyatspi.ROLE_LABEL]
    whole = f"{expected} Побед {wins}, Поражений {losses}"
    if whole not in labels:
        ds.fail(f"the results window reads {labels} on the board {board}; expected {whole!r}")
    boxes = [c for c in ds.children(results) if c.getRole() == pyatspi.ROLE_TEXT]
    counts = [ds.text_of(c) for c in boxes]
    if counts != [wins, losses]:
        ds.fail(f"the counts read {counts}, not {[wins, losses]}, after {expected}")

    def labelled_by(box):
        return [relation.getTarget(i).name for relation in box.getRelationSet()
                if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
                for i in range(relation.getNTargets())]
    if [labelled_by(box) for box in boxes] != [["Побед"], ["Поражений"]]:
        ds.fail(f"the count boxes are labelled by {[labelled_by(box) for box in boxes]}")
    print(f"results read: {expected} with counts {counts}", flush=True)


def main():
    if len(sys.argv) != 2:
        ds.fail("usage: atspi_read.py GAME_BINARY")
    ds.need_pyatspi()
    ds.need_programs("Xvfb", "xdotool")
    ds.run_in_private_session()

    with tempfile.TemporaryDirectory(prefix="kn-atspi-") as workdir:
        s = Session(sys.argv[1], workdir)
        try:
            app = ds.find_app()
            window = ds.find_window(app, ds.MAIN_CAPTION)
            print(f"main window read as {window.name!r}", flush=True)
            read_menu_and_help(s, app, window)
            play_first_move(s, window)
            move_with_the_keyboard(s, window)
            play_to_the_end(s, app, window)
        finally:
            s.stop()
            with open(s.log, errors="replace") as log:
                output = log.read().strip()
            if output:
                print("the game's output:\n" + output)


if __name__ == "__main__":
    main()

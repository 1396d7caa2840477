// The main window's keys: its one key handler, which hears a key only while the window itself
// holds the focus (a focused text cell keeps its keys), and the board played from the keyboard.
#include "ui/Unit1.h"

#include "vcl/ExtCtrls.h"
#include "vcl/MediaPlayer.h"
#include "vcl/StdCtrls.h"

#include <algorithm>

// The digit keys 1 to 9 of the main keyboard choose a piece; every other key is passed on. A
// music key readies the audio for the sounds that follow even when its piece does not open.
void TForm1::FormKeyDown(TObject*, Word& Key, TShiftState) {
    if (Key >= 49 && Key <= 57) {
        PrepareAudio();
        PlayMusic(MusicFiles[static_cast<std::size_t>(Key - 49)]);
    }
}

namespace {
bool IsArrow(Word key) {
    return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
}
// The cell an arrow key leads to from `cell`, stopping at the edges.
int CellTowards(int cell, Word key) {
    int row = (cell - 1) / 3, column = (cell - 1) % 3;
    if (key == VK_LEFT)
        column = std::max(column - 1, 0);
    else if (key == VK_RIGHT)
        column = std::min(column + 1, 2);
    else if (key == VK_UP)
        row = std::max(row - 1, 0);
    else
        row = std::min(row + 1, 2);
    return 3 * row + column + 1;
}
} // namespace

// On the graphic board the arrow keys move a highlight over the nine cells, from the centre at
// the first press, and stop at the edges; Enter or Space there is a click on the picture under
// it, so that picture decides what happens, as it does for the mouse. Until the first arrow key
// the window shows no highlight; a press of the mouse on the window takes it away again. On the
// text board, while the window itself holds the focus, the first arrow key gives it to the
// centre cell (or the first empty one when that is taken).
void TForm1::BoardKeyDown(TObject*, Word& Key, TShiftState Shift) {
    if (Shift & (ssAlt | ssCtrl))
        return;
    if (Game.GraphicMode == 0.0 && IsArrow(Key)) {
        for (int n : {5, 1, 2, 3, 4, 6, 7, 8, 9})
            if (TEdit* edit = Cells[static_cast<std::size_t>(n - 1)].Edit;
                edit->Visible() && edit->Enabled()) {
                edit->SetFocus();
                return;
            }
        return;
    }
    if (Game.GraphicMode != 1.0)
        return;
    if (IsArrow(Key)) {
        HighlightedCell = FocusFrameShown() ? CellTowards(HighlightedCell, Key) : 5;
        const Cell& cell = Cells[static_cast<std::size_t>(HighlightedCell - 1)];
        const TImage* place = cell.EmptyPicture;
        ShowFocusFrame(
            TRect{cell.Left, cell.Top, cell.Left + place->Width(), cell.Top + place->Height()});
        return;
    }
    if (Key == VK_RETURN || Key == VK_SPACE)
        if (TImage* picture = FocusedPicture())
            picture->Click();
}

// Enter on a text cell is a click on it; the arrows move the focus as on the pictures, passing
// over the taken cells, which take no focus. Every other key, Space too, goes on to the cell,
// where typing changes nothing in the game.
void TForm1::EditKeyDown(TObject* Sender, Word& Key, TShiftState Shift) {
    if (Shift & (ssAlt | ssCtrl))
        return;
    if (Key == VK_RETURN) {
        enterPressed_ = true;
        static_cast<TEdit*>(Sender)->Click();
        enterPressed_ = false;
    }
    if (!IsArrow(Key))
        return;
    for (int n = 1; n <= 9; ++n)
        if (Cells[static_cast<std::size_t>(n - 1)].Edit == Sender)
            MoveTextCellFocus(n, Key);
}

void TForm1::MoveTextCellFocus(int from, Word key) {
    for (int n = CellTowards(from, key), last = from; n != last; last = n, n = CellTowards(n, key))
        if (TEdit* edit = Cells[static_cast<std::size_t>(n - 1)].Edit; edit->Enabled()) {
            edit->SetFocus();
            return;
        }
}

int TForm1::FocusedTextCell() const {
    const TWinControl* focused = FocusedControl();
    for (int n = 1; n <= 9; ++n)
        if (focused && Cells[static_cast<std::size_t>(n - 1)].Edit == focused)
            return n;
    return 0;
}

// A move takes the focused text cell, which then gives the focus up. Played with the keys, the
// next empty cell after it, in the order Tab goes, takes the focus rather than the window; for
// the mouse the window shows no focus, as before the move.
void TForm1::KeepTextCellFocus(int taken) {
    if (taken == 0 || !textMoveByKey_ || FocusedControl() != nullptr)
        return;
    for (int step = 1; step < 9; ++step) {
        TEdit* edit = Cells[static_cast<std::size_t>((taken - 1 + step) % 9)].Edit;
        if (edit->Visible() && edit->Enabled()) {
            edit->SetFocus();
            return;
        }
    }
}

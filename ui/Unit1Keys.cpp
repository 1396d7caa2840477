// The main window's keys: its one key handler, which hears a key only while the window itself
// holds the focus (a focused text cell keeps its keys), and the board played from the keyboard.
#include "ui/Unit1.h"

#include <algorithm>

// The digit keys 1 to 9 of the main keyboard choose a piece; every other key is passed on. A
// music key readies the audio for the sounds that follow even when its piece does not open.
void TForm1::FormKeyDown(TObject*, Word& Key, TShiftState) {
    if (Key >= 49 && Key <= 57) {
        PrepareAudio();
        PlayMusic(MusicFiles[static_cast<std::size_t>(Key - 49)]);
    }
}

// On the graphic board the arrow keys move a highlight over the nine cells, from the centre at
// the first press, and stop at the edges; Enter or Space there is a click on the picture under
// it, so that picture decides what happens, as it does for the mouse. Until the first arrow key
// the window shows no highlight; a press of the mouse on the window takes it away again.
void TForm1::BoardKeyDown(TObject*, Word& Key, TShiftState Shift) {
    if (Game.GraphicMode != 1.0 || (Shift & (ssAlt | ssCtrl)))
        return;
    const bool arrow = Key == VK_LEFT || Key == VK_RIGHT || Key == VK_UP || Key == VK_DOWN;
    if (arrow) {
        int row = (HighlightedCell - 1) / 3, column = (HighlightedCell - 1) % 3;
        if (!FocusFrameShown())
            row = column = 1;
        else if (Key == VK_LEFT)
            column = std::max(column - 1, 0);
        else if (Key == VK_RIGHT)
            column = std::min(column + 1, 2);
        else if (Key == VK_UP)
            row = std::max(row - 1, 0);
        else
            row = std::min(row + 1, 2);
        HighlightedCell = 3 * row + column + 1;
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

// Enter on a text cell is a click on it. Every other key, Space too, goes on to the cell, where
// typing changes nothing in the game.
void TForm1::EditKeyDown(TObject* Sender, Word& Key, TShiftState Shift) {
    if (Key == VK_RETURN && !(Shift & (ssAlt | ssCtrl)))
        static_cast<TEdit*>(Sender)->Click();
}

// What a screen reader hears of the main window, beyond what it reads of the controls: each
// cell by its place and its mark, the choices in force as checked menu items, whose move it is,
// and after each move what changed on the board. Written by the tick, after the menu.
#include "ui/Unit1.h"

#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

#include <initializer_list>

namespace {
const char* const kPlaces[9] = {"вверху слева",     "вверху посередине", "вверху справа",
                                "посередине слева", "в центре",          "посередине справа",
                                "внизу слева",      "внизу посередине",  "внизу справа"};

const char* MarkWord(CellMark mark) {
    return mark == Cross ? "крестик" : mark == Nought ? "нолик" : "пусто";
}

void Append(AnsiString& text, const AnsiString& sentence) {
    if (!sentence.empty())
        text += (text.empty() ? "" : " ") + sentence;
}
} // namespace

AnsiString CellAccessibleName(int n, CellMark mark) {
    return "Клетка " + std::to_string(n) + ", " + kPlaces[n - 1] + ": " + MarkWord(mark);
}

// In the manual and semi-automatic games the player has to know whose move is next; in the
// automatic game the computer answers at once, and once a game is over no one moves.
AnsiString TForm1::TurnText() const {
    if (LineComplete(Game.Board, Cross) || LineComplete(Game.Board, Nought) ||
        Game.Board.AllMarked())
        return "";
    if (Game.GameType == Manual)
        return Game.NoughtToMove == 1.0 ? "Ход ноликов." : "Ход крестиков.";
    if (Game.GameType == SemiAutomatic)
        return Game.NoughtToMove == 1.0 ? "Ход компьютера." : "Ваш ход.";
    return "";
}

void TForm1::RefreshSpeech() {
    for (int n = 1; n <= 9; ++n)
        Cells[static_cast<std::size_t>(n - 1)].Edit->SetAccessibleName(
            CellAccessibleName(n, Game.Board[n]));
    // Checked: the items whose caption shows the "+" marker, the intelligence and the board.
    for (TMenuItem* item : {N19, N20, N29, N30, N31})
        item->SetAccessibleChecked(!item->Caption().empty() && item->Caption()[0] == '+');
    N9->SetAccessibleChecked(Game.Intelligence == 1.0);
    N10->SetAccessibleChecked(Game.Intelligence == 0.0);
    N4->SetAccessibleChecked(Game.GraphicMode == 1.0);
    N5->SetAccessibleChecked(Game.GraphicMode == 0.0);
    const AnsiString turn = TurnText();
    SetAccessibleDescription(turn);

    // What changed since the last run told: a cleared board, then the crosses, then the
    // noughts (the computer answers a cross, never the other way round).
    AnsiString news;
    bool cleared = false;
    for (int n = 1; n <= 9; ++n)
        cleared = cleared || (heardBoard_[n] != Empty && Game.Board[n] == Empty);
    if (cleared)
        Append(news, "Новая игра.");
    for (CellMark mark : {Cross, Nought})
        for (int n = 1; n <= 9; ++n) {
            if (Game.Board[n] != mark || (heardBoard_[n] == mark && !cleared))
                continue;
            const AnsiString cell = std::to_string(n);
            if (mark == Nought && Game.GameType != Manual)
                Append(news, "Компьютер: клетка " + cell + ", нолик.");
            else
                Append(news, "Клетка " + cell + ": " + MarkWord(mark) + ".");
        }
    if (!news.empty() || turn != heardTurn_)
        Append(news, turn);
    heardBoard_ = Game.Board;
    heardTurn_ = turn;
    TellScreenReader(news);
}

// The moves and game commands. None of them touches the board's controls, except "Новая игра":
// what they change shows at the next monitor tick. The tick disables the cells that hold a
// mark, but until it runs a cell still takes clicks (two presses of a screen reader, or clicks
// after a game has ended), so a cell handler ignores a cell that already holds a mark.
#include "ui/Unit1.h"

#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

void TForm1::Edit1Click(TObject*) {
    CellClick(1);
}
void TForm1::Edit2Click(TObject*) {
    CellClick(2);
}
void TForm1::Edit3Click(TObject*) {
    CellClick(3);
}
void TForm1::Edit4Click(TObject*) {
    CellClick(4);
}
void TForm1::Edit5Click(TObject*) {
    CellClick(5);
}
void TForm1::Edit6Click(TObject*) {
    CellClick(6);
}
void TForm1::Edit7Click(TObject*) {
    CellClick(7);
}
void TForm1::Edit8Click(TObject*) {
    CellClick(8);
}
void TForm1::Edit9Click(TObject*) {
    CellClick(9);
}

void TForm1::CellClick(int n) {
    if (Game.Board[n] != Empty)
        return;
    if (Game.GameType == Automatic && Game.NoughtToMove == 0.0) {
        Game.Board[n] = Cross;
        Game.NoughtToMove = 1.0;
        CrossSound();
        ComputerMove(Game); // the computer answers at once
    }
    if (Game.GameType == Manual) {
        if (Game.NoughtToMove == 0.0) {
            Game.Board[n] = Cross;
            CrossSound();
            Game.NoughtToMove = 1.0;
        } else {
            Game.Board[n] = Nought;
            Game.NoughtToMove = 0.0;
            NoughtSound();
        }
    }
    if (Game.GameType == SemiAutomatic && Game.NoughtToMove == 0.0) {
        Game.Board[n] = Cross;
        Game.NoughtToMove = 1.0;
        CrossSound();
    }
}

// "Новая игра": a game broken off this way is not counted.
void TForm1::N1Click(TObject*) {
    if (Game.SoundOn == 1.0)
        PlayResultSound(SoundNewGame);
    for (int n = 1; n <= 9; ++n) {
        Cell& cell = Cells[static_cast<std::size_t>(n - 1)];
        cell.Edit->SetText(" ");
        cell.Edit->SetEnabled(true);
        Game.Board[n] = Empty;
    }
    Timer1->SetEnabled(true); // the tick runs again after a finished game
    Game.NoughtToMove = 0.0;
}

// "Ход компьютеру": opens the game with a nought on an empty board; in the semi-automatic game
// it is also the computer's answer to the player's cross.
void TForm1::N6Click(TObject*) {
    if (Game.Board.AllEmpty() && (Game.GameType == 1.0 || Game.GameType == 2.0)) {
        Game.NoughtToMove = 1.0;
        NoughtSound();
        ComputerMove(Game);
    }
    if (Game.GameType == 1.0)
        ComputerMove(Game);
}

void TForm1::N29Click(TObject*) {
    Game.GameType = Automatic;
}
void TForm1::N30Click(TObject*) {
    Game.GameType = SemiAutomatic;
}
void TForm1::N31Click(TObject*) {
    Game.GameType = Manual;
}
void TForm1::N9Click(TObject*) {
    Game.Intelligence = 1.0;
}
void TForm1::N10Click(TObject*) {
    Game.Intelligence = 0.0;
}

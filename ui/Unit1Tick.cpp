// The monitor tick, 100 times a second: the one place where the game reaches the screen and
// the one place where a game ends. A run writes every value, and a write of an unchanged value
// does nothing; a run that finds the game and the controls as the last run left them is skipped.
#include "ui/Unit1.h"
#include "ui/Unit3.h"

#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

void TForm1::Timer1Timer(TObject*) {
    // A run on a game and a screen that have not changed since the last run would only write
    // what is already there and find no result: skip it (this is the tick 100 times a second
    // while a player thinks).
    if (shown_ && shown_->game == Game && shown_->changes == ControlChanges()) {
        Timer1->Rest(); // until a handler or a control changes something
        return;
    }
    // A text cell that held the focus and is taken now hands it on to an empty one.
    const int focused = FocusedTextCell();
    RefreshTextCells();
    KeepTextCellFocus(focused);
    RefreshMenu();
    // A screen reader hears of the move before any result.
    RefreshSpeech();
    // One game has one result: a line of crosses, completed first, wins it, and no other
    // result is announced in the same run.
    bool ended = false;
    if (LineComplete(Game.Board, Cross)) {
        Announce(Result::Win);
        ended = true;
    }
    if (!ended && LineComplete(Game.Board, Nought)) {
        Announce(Result::Loss);
        ended = true;
    }
    RefreshPictures();
    if (!ended && Game.Board.AllMarked() && !LineComplete(Game.Board, Cross) &&
        !LineComplete(Game.Board, Nought)) {
        Announce(Result::Draw);
        ended = true;
    }
    if (ended)
        shown_.reset();
    else
        shown_ = Shown{Game, ControlChanges()};
}

void TForm1::RefreshTextCells() {
    // Three passes, empty then crosses then noughts; the text before the enabled state.
    ForCellsHolding(Empty, [](const Cell& c) {
        c.Edit->SetText(" ");
        c.Edit->SetEnabled(true);
    });
    ForCellsHolding(Cross, [](const Cell& c) {
        c.Edit->SetText("X");
        c.Edit->SetEnabled(false);
    });
    ForCellsHolding(Nought, [](const Cell& c) {
        c.Edit->SetText("O");
        c.Edit->SetEnabled(false);
    });
}

void TForm1::RefreshMenu() {
    N011->SetCaption(FloatToStr(Game.NoughtToMove));
    for (std::size_t i = 0; i < Cells.size(); ++i)
        Cells[i].Debug->SetCaption(IntToStr(Game.Board.Cells[i]));
    N14->SetCaption(FloatToStr(Game.Wins));
    N01->SetCaption(FloatToStr(Game.Losses));
    if (Game.SoundOn == 0.0) {
        N19->SetCaption("Есть");
        N20->SetCaption("+Нет!");
    }
    if (Game.SoundOn == 1.0) {
        N19->SetCaption("+Есть!");
        N20->SetCaption("Нет");
    }
    if (Game.GameType == Automatic) {
        N29->SetCaption("+АВТОМАТ!");
        N30->SetCaption("Полуавтомат");
        N31->SetCaption("Ручной");
    }
    if (Game.GameType == SemiAutomatic) {
        N29->SetCaption("Автомат");
        N30->SetCaption("+ПОЛУАВТОМАТ!");
        N31->SetCaption("Ручной");
    }
    if (Game.GameType == Manual) {
        N29->SetCaption("Автомат");
        N30->SetCaption("Полуавтомат");
        N31->SetCaption("+РУЧНОЙ!");
    }
}

void TForm1::RefreshPictures() {
    if (Game.GraphicMode == 1.0) {
        // Five changes per cell, in this order, so a cell goes from one picture to the next
        // within one paint.
        ForCellsHolding(Empty, [](const Cell& c) {
            c.EmptyPicture->Show();
            c.EmptyPicture->SetTop(c.Top);
            c.EmptyPicture->SetLeft(c.Left);
            c.CrossPicture->Hide();
            c.NoughtPicture->Hide();
        });
        ForCellsHolding(Cross, [](const Cell& c) {
            c.EmptyPicture->Hide();
            c.CrossPicture->SetTop(c.Top);
            c.CrossPicture->SetLeft(c.Left);
            c.CrossPicture->Show();
            c.NoughtPicture->Hide();
        });
        ForCellsHolding(Nought, [](const Cell& c) {
            c.EmptyPicture->Hide();
            c.NoughtPicture->SetTop(c.Top);
            c.NoughtPicture->SetLeft(c.Left);
            c.CrossPicture->Hide();
            c.NoughtPicture->Show();
        });
    }
    if (Game.GraphicMode == 0.0) {
        for (const Cell& c : Cells)
            c.EmptyPicture->Hide();
        for (const Cell& c : Cells)
            c.CrossPicture->Hide();
        for (const Cell& c : Cells)
            c.NoughtPicture->Hide();
    }
}

void TForm1::Announce(Result result) {
    struct Announcement {
        const AnsiString* sound;
        const char* message;
    };
    const Announcement a = result == Result::Win ? Announcement{&SoundWin, "ВЫ ПОБЕДИЛИ!"}
                           : result == Result::Loss ? Announcement{&SoundLoss, "ВЫ ПРОИГРАЛИ!"}
                                                    : Announcement{&SoundDraw, "НИЧЬЯ!"};
    Timer1->SetEnabled(false);
    if (result == Result::Win)
        Game.Wins += 1.0;
    if (result == Result::Loss)
        Game.Losses += 1.0;
    if (Game.SoundOn == 1.0)
        PlayResultSound(*a.sound);
    Form3->Label1->SetCaption(a.message);
    Form3->Edit1->SetText(FloatToStr(Game.Wins));
    Form3->Edit2->SetText(FloatToStr(Game.Losses));
    Form3->ShowModal();
}

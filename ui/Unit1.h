// The main window: the board as nine text cells and as pictures, the pop-up menu through
// which every command is given, the three media players and the 10 ms monitor tick.
// One class in several files, one concern each: the controls and menu as loaded (Unit1.cpp),
// the moves and game commands (Unit1Moves.cpp), the tick (Unit1Tick.cpp), sound requests and
// music commands (Unit1Sound.cpp), the window's key handler (Unit1Keys.cpp), the glitch drawing
// (Unit1Glitch.cpp), the help and about texts (Unit1Help.cpp).
#pragma once

#include "game/Lines.h"
#include "game/Sounds.h"
#include "game/State.h"
#include "vcl/Forms.h"
#include "vcl/Gdi.h"

#include <array>
#include <optional>

// The window holds its controls by pointer; each file of it includes the classes it uses.
class TEdit;
class TImage;
class TMediaPlayer;
class TMenuItem;
class TPopupMenu;
class TTimer;

// How a screen reader names cell n holding `mark`: its number, its place and its mark.
AnsiString CellAccessibleName(int n, CellMark mark);

class TForm1 : public TForm {
public:
    explicit TForm1(TApplication* owner);
    ~TForm1() override;

    // Controls, in the order the window declares them.
    TEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit9;
    TTimer* Timer1;
    TImage *Image1, *Image2, *Image3, *Image4, *Image5, *Image6, *Image7, *Image8, *Image9;
    TImage *Image11, *Image12, *Image13, *Image14, *Image15, *Image16, *Image17, *Image18, *Image19;
    TImage *Image20, *Image21, *Image22, *Image23, *Image24, *Image25, *Image26, *Image27, *Image28;
    TMediaPlayer *MediaPlayer1, *MediaPlayer2;
    TPopupMenu* PopupMenu1;
    TMenuItem *N1, *N2, *N3, *N4, *N5, *N6, *N7, *N12, *N13, *N14, *N01, *N8, *N9, *N10, *N15, *N16,
        *N17, *swy1, *a1, *b1, *c1, *d1, *e1, *f1, *g1, *h1, *j1;
    TMenuItem *N02, *N03, *N04, *N05, *N06, *N07, *N08, *N09, *N010, *N011;
    TMediaPlayer* MediaPlayer3;
    TMenuItem *N18, *N19, *N20, *N21, *N22, *N23, *N24, *N25, *N27, *N28, *N29, *N30, *N31, *N32,
        *N33, *N34, *N35, *N36;

    // Handlers.
    void Edit1Click(TObject* Sender);
    void Edit2Click(TObject* Sender);
    void Edit3Click(TObject* Sender);
    void Edit4Click(TObject* Sender);
    void Edit5Click(TObject* Sender);
    void Edit6Click(TObject* Sender);
    void Edit7Click(TObject* Sender);
    void Edit8Click(TObject* Sender);
    void Edit9Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void Image1Click(TObject* Sender);
    void Image2Click(TObject* Sender);
    void Image3Click(TObject* Sender);
    void Image4Click(TObject* Sender);
    void Image5Click(TObject* Sender);
    void Image6Click(TObject* Sender);
    void Image7Click(TObject* Sender);
    void Image8Click(TObject* Sender);
    void Image9Click(TObject* Sender);
    void N1Click(TObject* Sender);
    void N4Click(TObject* Sender);
    void N5Click(TObject* Sender);
    void N6Click(TObject* Sender);
    void N7Click(TObject* Sender);
    void FormCreate(TObject* Sender);
    void N9Click(TObject* Sender);
    void N10Click(TObject* Sender);
    void N19Click(TObject* Sender);
    void N20Click(TObject* Sender);
    void N21Click(TObject* Sender);
    void N22Click(TObject* Sender);
    void N29Click(TObject* Sender);
    void N30Click(TObject* Sender);
    void N31Click(TObject* Sender);
    void N33Click(TObject* Sender);
    void N34Click(TObject* Sender);
    void FormDblClick(TObject* Sender);
    void FormMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void N36Click(TObject* Sender);
    void FormKeyDown(TObject* Sender, Word& Key, TShiftState Shift);

    // Playing from the keyboard: the window's keys after FormKeyDown has had them, and Enter
    // and the arrows in a text cell.
    void BoardKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
    void EditKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
    // The cell under the keyboard's highlight on the graphic board, while it is shown.
    int HighlightedCell = 5;

    // The game, as the handlers and the tick see it.
    GameState Game;
    // Set once a music key has opened and started its piece: "плей" then plays it again.
    double MusicPlayFlag = 0.0;

    // The glitch drawing: on or off, and the pen made on the last glitch move.
    double GlitchMode = 0.0;
    std::int32_t GlitchToggle = 0;
    HPEN GlitchPen = nullptr;
    HGDIOBJ DisplacedPen = nullptr;

    // Sound requests; a file that cannot be played is reported once the handler is done.
    void PlayEffect(AnsiString name);
    void PlayResultSound(AnsiString name);
    void PlayMusic(AnsiString name);
    void CrossSound();
    void NoughtSound();

    // The controls of one cell, and where its pictures stand when shown.
    struct Cell {
        TEdit* Edit;
        TImage* EmptyPicture;
        TImage* CrossPicture;
        TImage* NoughtPicture;
        TMenuItem* Debug;
        int Top, Left;
    };
    std::array<Cell, 9> Cells{};

private:
    template <class F> void ForCellsHolding(CellMark mark, F action) const {
        for (int n = 1; n <= 9; ++n)
            if (Game.Board[n] == mark)
                action(Cells[static_cast<std::size_t>(n - 1)]);
    }
    void CellClick(int n);
    // What the last tick showed: the game, and the count of control changes after it.
    struct Shown {
        GameState game;
        long changes;
    };
    std::optional<Shown> shown_;
    void RefreshTextCells();
    void RefreshMenu();
    void RefreshPictures();
    // What a screen reader hears: the cells' names, the checked choices, whose move it is and
    // the news of what changed since the last run.
    void RefreshSpeech();
    AnsiString TurnText() const;
    Board heardBoard_;
    AnsiString heardTurn_;
    // The text cell holding the focus (0 for none); where the focus goes from a cell just taken
    // when the player plays the text board with the keys (the last cell clicked was clicked
    // with Enter); an arrow key's move of the focus on the text board.
    bool enterPressed_ = false, textMoveByKey_ = false;
    int FocusedTextCell() const;
    void KeepTextCellFocus(int taken);
    void MoveTextCellFocus(int from, Word key);
    enum class Result { Win, Loss, Draw };
    void Announce(Result result);
    void PlayOn(TMediaPlayer* player, const AnsiString& name);

    // The components as the window loads them, each made with the window as its owner.
    void LoadControls();
    void LoadMenu();
};

extern TForm1* Form1;

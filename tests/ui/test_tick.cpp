// The monitor tick and the moves, driven through the real main window.
#include "fixture.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTest>

namespace {

// Makes the next random move start at `cell`, by drawing from the shared sequence.
void NextRandomStartsAt(int cell) {
    for (;;) {
        RandomSequence peek = SharedRandomSequence();
        if (peek.Next() % 9 + 1 == cell)
            return;
        RandomSource();
    }
}

} // namespace

using MonitorTick = GameTest;

TEST_F(MonitorTick, FirstTickShowsTheWholeBoardAndMenu) {
    Form1->Show();
    EXPECT_TRUE(Tick().empty());
    for (const auto& c : Form1->Cells) {
        EXPECT_TRUE(c.EmptyPicture->Visible());
        EXPECT_EQ(BoundsRect(c.EmptyPicture), QRect(c.Left, c.Top, 50, 50));
        EXPECT_FALSE(c.CrossPicture->Visible());
        EXPECT_FALSE(c.NoughtPicture->Visible());
        EXPECT_EQ(c.Edit->Text(), " ");
        EXPECT_TRUE(c.Edit->Enabled());
        EXPECT_EQ(c.Debug->Caption(), "0");
    }
    EXPECT_EQ(Form1->Cells[4].Left, 70);
    EXPECT_EQ(Form1->Cells[8].Top, 130);
    EXPECT_EQ(Form1->N011->Caption(), "0");
    EXPECT_EQ(Form1->N14->Caption(), "0");
    EXPECT_EQ(Form1->N01->Caption(), "0");
    EXPECT_EQ(Form1->N19->Caption(), "Есть");
    EXPECT_EQ(Form1->N20->Caption(), "+Нет!");
    EXPECT_EQ(Form1->N29->Caption(), "+АВТОМАТ!");
    EXPECT_EQ(Form1->N30->Caption(), "Полуавтомат");
    EXPECT_EQ(Form1->N31->Caption(), "Ручной");
    EXPECT_EQ(Form1->N10->Caption(), "Нет ");
    // The pictures are on the surface where the tick put them: a navy frame, a white inside.
    ProcessEvents();
    const QImage& surface = SurfaceImage(Form1);
    EXPECT_EQ(surface.pixelColor(130 + 1, 70 + 1), QColor(0, 0, 128));
    EXPECT_EQ(surface.pixelColor(130 + 25, 70 + 25), QColor(Qt::white));
    EXPECT_EQ(surface.pixelColor(65, 65), ToQColor(clBtnFace));
}

TEST_F(MonitorTick, CrossInCellFiveInGraphicMode) {
    Form1->Game.GameType = SemiAutomatic; // no reply, to see the cross alone
    Tick();
    Form1->Edit5Click(Form1->Edit5);
    EXPECT_TRUE(Form1->Image5->Visible()) << "nothing changes on screen before the tick";
    Tick();
    EXPECT_FALSE(Form1->Image5->Visible());
    EXPECT_TRUE(Form1->Image15->Visible());
    EXPECT_EQ(BoundsRect(Form1->Image15), QRect(70, 70, 50, 50));
    EXPECT_FALSE(Form1->Image24->Visible());
    EXPECT_EQ(Form1->Edit5->Text(), "X");
    EXPECT_FALSE(Form1->Edit5->Enabled());
    EXPECT_EQ(Form1->N06->Caption(), "1");
    EXPECT_EQ(Form1->N011->Caption(), "1");
    EXPECT_EQ(Form1->N30->Caption(), "+ПОЛУАВТОМАТ!");
}

TEST_F(MonitorTick, ResultsCountsAndMenuCounts) {
    struct Case {
        const char* board;
        const char* message;
        const char* wins;
        const char* losses;
    } cases[] = {
        {"XXX.OO...", "ВЫ ПОБЕДИЛИ!", "1", "0"},
        {"OOOXX.X..", "ВЫ ПРОИГРАЛИ!", "1", "1"},
        {"XOXXOOOXX", "НИЧЬЯ!", "1", "1"},
        {"XXXOXOOXO", "ВЫ ПОБЕДИЛИ!", "2", "1"}, // the ninth mark completes a line: no draw
        {"XXXOOO...", "ВЫ ПОБЕДИЛИ!", "3", "1"}, // both lines: the crosses' line wins it alone
        {"XXXXOOXOO", "ВЫ ПОБЕДИЛИ!", "4", "1"}, // two cross lines at once count once
    };
    std::string menuWins = "0";
    for (const Case& c : cases) {
        SetBoard(c.board);
        const auto shown = Tick();
        ASSERT_EQ(shown.size(), 1u) << c.board;
        EXPECT_EQ(shown[0].message, c.message) << c.board;
        EXPECT_EQ(shown[0].wins, c.wins) << c.board;
        EXPECT_EQ(shown[0].losses, c.losses) << c.board;
        EXPECT_FALSE(Form1->Timer1->Enabled()) << "a finished game stops the tick";
        EXPECT_EQ(Form1->N14->Caption(), menuWins) << "the menu keeps the count from before";
        Form1->N1Click(Form1->N1);
        EXPECT_TRUE(Form1->Timer1->Enabled());
        EXPECT_TRUE(Tick().empty());
        EXPECT_EQ(Form1->N14->Caption(), c.wins);
        EXPECT_EQ(Form1->N01->Caption(), c.losses);
        menuWins = c.wins;
    }
    EXPECT_EQ(Form1->Game.Wins, 4.0);
    EXPECT_EQ(Form1->Game.Losses, 1.0);
    // The results window's message stands white on black in a box as wide as itself.
    const QPalette pal = Widget(Form3->Label1)->palette();
    EXPECT_EQ(pal.color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(pal.color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_TRUE(Widget(Form3->Label1)->autoFillBackground());
    EXPECT_EQ(Form3->Label1->Width(), Widget(Form3->Label1)->sizeHint().width());
}

TEST_F(MonitorTick, LastMarkShowsInTextModeBeforeTheWindowOpensButNotInGraphicMode) {
    for (double graphic : {0.0, 1.0}) {
        Form1->N1Click(Form1->N1);
        if (graphic == 1.0)
            Form1->N4Click(Form1->N4);
        else
            Form1->N5Click(Form1->N5);
        Form1->Game.GameType = Manual;
        SetBoard("XX.OO....");
        Tick();
        bool textShown = false, pictureShown = true;
        WhileModal([&] {
            textShown = Form1->Edit3->Text() == "X";
            pictureShown = Form1->Image13->Visible();
        });
        Form1->Edit3Click(Form1->Edit3);
        Form1->Timer1->SetEnabled(true);
        Dispatch([] { Form1->Timer1Timer(Form1->Timer1); });
        StopWatchingModal();
        EXPECT_TRUE(textShown) << graphic;
        EXPECT_FALSE(pictureShown) << graphic;
        EXPECT_EQ(Form1->Image13->Visible(), graphic == 1.0) << "shown once the window closed";
    }
}

TEST_F(MonitorTick, TypedTextIsReplacedAndTextModeHidesAllPictures) {
    Tick();
    Form1->N5Click(Form1->N5);
    EXPECT_TRUE(Form1->Image1->Visible()) << "the pictures stay until the next tick";
    Form1->Edit2->SetFocus();
    QTest::keyClick(LineEdit(Form1->Edit2), Qt::Key_Q);
    EXPECT_NE(Form1->Edit2->Text(), " ");
    EXPECT_EQ(Form1->Game.Board[2], Empty);
    Tick();
    EXPECT_EQ(Form1->Edit2->Text(), " ");
    EXPECT_EQ(LineEdit(Form1->Edit2)->text(), " ");
    for (const auto& c : Form1->Cells)
        EXPECT_FALSE(c.EmptyPicture->Visible() || c.CrossPicture->Visible() ||
                     c.NoughtPicture->Visible());
}

// A screen reader writes a cell's text through its accessible interface (what AT-SPI's
// SetTextContents does); the tick and "Новая игра" replace it as they replace typed text.
TEST_F(MonitorTick, TextSetByAScreenReaderIsReplacedLikeTypedText) {
    struct Case {
        const char* what;
        TEdit* TForm1::*cell;
        std::function<void()> after;
        const char* shown;
    } cases[] = {
        {"an empty cell, then a tick", &TForm1::Edit2, [this] { Tick(); }, " "},
        {"an empty cell, then a new game", &TForm1::Edit2, [] { Form1->N1Click(Form1->N1); }, " "},
        {"a taken cell, then a tick", &TForm1::Edit1, [this] { Tick(); }, "X"},
    };
    for (const Case& c : cases) {
        Form1->N1Click(Form1->N1);
        Form1->N5Click(Form1->N5);
        Form1->Game.GameType = SemiAutomatic;
        Form1->Edit1Click(Form1->Edit1);
        Tick();
        TEdit* cell = Form1->*c.cell;
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(LineEdit(cell));
        ASSERT_NE(reader, nullptr);
        ASSERT_NE(reader->editableTextInterface(), nullptr);
        reader->editableTextInterface()->replaceText(0, reader->textInterface()->characterCount(),
                                                     "abc");
        ASSERT_EQ(LineEdit(cell)->text(), "abc") << c.what;
        EXPECT_EQ(cell->Text(), "abc") << c.what << ": the game sees what is shown";
        c.after();
        EXPECT_EQ(LineEdit(cell)->text().toStdString(), c.shown) << c.what;
        EXPECT_EQ(cell->Text(), c.shown) << c.what;
    }
}

// One table for the events of each game type and turn.
TEST_F(MonitorTick, GameTypesAndTurns) {
    enum Event { ClickCell4, ComputerMoveCommand, NewGame };
    struct Case {
        double gameType, noughtToMove;
        const char* board;
        Event event;
        const char* after; // the board afterwards; '?' where the computer's random nought goes
        double noughtAfter;
    } cases[] = {
        {Automatic, 0.0, ".........", ClickCell4, "...XO....", 0.0},
        {Automatic, 0.0, ".........", ComputerMoveCommand, "....O....", 0.0},
        {Automatic, 0.0, "X...O....", ComputerMoveCommand, "X...O....", 0.0},
        {Automatic, 1.0, "X........", ClickCell4, "X........", 1.0},
        {Automatic, 1.0, "X........", ComputerMoveCommand, "X........", 1.0},
        {SemiAutomatic, 0.0, ".........", ClickCell4, "...X.....", 1.0},
        {SemiAutomatic, 1.0, "X........", ClickCell4, "X........", 1.0},
        {SemiAutomatic, 1.0, "X........", ComputerMoveCommand, "X...O....", 0.0},
        {SemiAutomatic, 0.0, ".........", ComputerMoveCommand, "....O....", 0.0},
        {SemiAutomatic, 0.0, "X...O....", ComputerMoveCommand, "X...O....", 0.0},
        {Manual, 0.0, ".........", ClickCell4, "...X.....", 1.0},
        {Manual, 1.0, "X........", ClickCell4, "X..O.....", 0.0},
        {Manual, 0.0, ".........", ComputerMoveCommand, ".........", 0.0},
        {Manual, 1.0, "X........", ComputerMoveCommand, "X........", 1.0},
        {Manual, 1.0, "XO.X.....", NewGame, ".........", 0.0},
        {Automatic, 1.0, "XO.X.....", NewGame, ".........", 0.0},
    };
    for (const Case& c : cases) {
        SetBoard(c.board);
        Form1->Game.GameType = c.gameType;
        Form1->Game.NoughtToMove = c.noughtToMove;
        NextRandomStartsAt(5);
        switch (c.event) {
        case ClickCell4:
            Form1->Edit4Click(Form1->Edit4);
            break;
        case ComputerMoveCommand:
            Form1->N6Click(Form1->N6);
            break;
        case NewGame:
            Form1->N1Click(Form1->N1);
            break;
        }
        EXPECT_EQ(BoardText(Form1->Game.Board), c.after)
            << "game type " << c.gameType << ", turn " << c.noughtToMove << ", " << c.board;
        EXPECT_EQ(Form1->Game.NoughtToMove, c.noughtAfter) << c.board;
    }
    EXPECT_EQ(Form1->Game.Wins + Form1->Game.Losses, 0.0);
}

TEST_F(MonitorTick, AfterAFinishedGameCellsStillChangeTheStateUnseen) {
    SetBoard("XX.OO....");
    Form1->Game.GameType = Manual;
    Form1->Edit3Click(Form1->Edit3); // completes the top row
    ASSERT_EQ(Tick().size(), 1u);
    ASSERT_FALSE(Form1->Timer1->Enabled());
    // The empty picture of cell 6 still stands and still takes clicks.
    Form1->Show();
    ProcessEvents();
    ASSERT_TRUE(Form1->Image6->Visible());
    QTest::mouseClick(Widget(Form1), Qt::LeftButton, {}, BoundsRect(Form1->Image6).center());
    EXPECT_EQ(Form1->Game.Board[6], Nought);
    EXPECT_TRUE(Form1->Image6->Visible()) << "the screen keeps what it showed";
    EXPECT_EQ(Form1->N07->Caption(), "0");
    Form1->N31Click(Form1->N31);
    Form1->N29Click(Form1->N29);
    EXPECT_EQ(Form1->N29->Caption(), "Автомат") << "markers wait for the next tick";
    EXPECT_EQ(Form1->N31->Caption(), "+РУЧНОЙ!");
    Form1->N1Click(Form1->N1);
    EXPECT_EQ(BoardText(Form1->Game.Board), ".........");
    Tick();
    EXPECT_EQ(Form1->N29->Caption(), "+АВТОМАТ!");
    EXPECT_TRUE(Form1->Image6->Visible());
    EXPECT_EQ(Form1->Edit3->Text(), " ");
}

TEST_F(MonitorTick, AutomaticWinningCrossStillGetsTheComputersReply) {
    SetBoard("XX.OO....");
    NextRandomStartsAt(9);
    Form1->Edit3Click(Form1->Edit3);
    // The line rule takes 6, completing the noughts' middle row after the crosses' top row.
    EXPECT_EQ(BoardText(Form1->Game.Board), "XXXOOO...");
    const auto shown = Tick();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "ВЫ ПОБЕДИЛИ!");
    EXPECT_EQ(Form1->Game.Wins, 1.0);
    EXPECT_EQ(Form1->Game.Losses, 0.0);
}

TEST_F(MonitorTick, NinthCrossInAutomaticLeavesNothingForTheComputer) {
    SetBoard("XOXXOOO.X");
    Form1->Edit8Click(Form1->Edit8);
    EXPECT_EQ(BoardText(Form1->Game.Board), "XOXXOOOXX");
    EXPECT_EQ(Form1->Game.NoughtToMove, 0.0);
    const auto shown = Tick();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "НИЧЬЯ!");
}

TEST_F(MonitorTick, SettingsChangeNothingButTheirValue) {
    SetBoard("X...O....");
    Form1->Game.NoughtToMove = 1.0;
    const GameState before = Form1->Game;
    Form1->N10Click(Form1->N10);
    EXPECT_EQ(Form1->Game.Intelligence, 0.0);
    Form1->N9Click(Form1->N9);
    Form1->N30Click(Form1->N30);
    Form1->N29Click(Form1->N29);
    Form1->N19Click(Form1->N19);
    Form1->N20Click(Form1->N20);
    EXPECT_EQ(Form1->Game, before);
    Form1->N31Click(Form1->N31);
    EXPECT_EQ(Form1->Game.GameType, Manual);
    Form1->Edit9Click(Form1->Edit9);
    EXPECT_EQ(Form1->Game.Board[9], Nought) << "Manual goes on from the turn it found";
}

// A still board costs the tick nothing, yet whatever else changes on screen is put right at the
// next run, as when every value is written every time.
TEST_F(MonitorTick, PutsRightWhatOthersChangedOnAStillBoard) {
    Tick();
    Tick();
    Form1->N29->SetCaption("Автомат");
    Form1->Image5->Hide();
    Form1->Edit7->SetEnabled(false);
    Tick();
    EXPECT_EQ(Form1->N29->Caption(), "+АВТОМАТ!");
    EXPECT_TRUE(Form1->Image5->Visible());
    EXPECT_TRUE(Form1->Edit7->Enabled());
    Form1->Game.Board[1] = Nought; // a state change with no control change
    Tick();
    EXPECT_EQ(Form1->N02->Caption(), "2");
    EXPECT_TRUE(Form1->Image20->Visible());
}

// The tick rests while nothing can change: the timer stays on but stops waking the game, and
// whatever a player does next (a click, a menu command, typing) wakes it so that its next run,
// within one interval, shows the change.
TEST_F(MonitorTick, RestsOnAStillBoardAndWakesForWhatAPlayerDoes) {
    HoldTimers(false); // the real timer, as the event loop fires it
    int runs = 0;
    const TNotifyEvent tick = Form1->Timer1->OnTimer;
    Form1->Timer1->OnTimer = [&](TObject* s) {
        ++runs;
        tick(s);
    };
    Form1->Show();
    const auto restsAgain = [] {
        return QTest::qWaitFor([] { return NextFiringIn(*Form1->Timer1) == -1; }, 5000);
    };
    // After a long rest: due within the tick's interval, and the first run shows the change.
    const auto longRest = [&] {
        ASSERT_TRUE(restsAgain());
        QTest::qWait(1000);
        EXPECT_EQ(NextFiringIn(*Form1->Timer1), -1) << "nothing wakes a still board";
    };
    const auto wokenWithinATick = [&](const char* what) {
        const int next = NextFiringIn(*Form1->Timer1);
        EXPECT_GE(next, 0) << what << ": the tick still rests";
        EXPECT_LE(next, 10) << what;
        const int before = runs;
        EXPECT_TRUE(QTest::qWaitFor([&] { return runs > before; }, 1000)) << what;
    };
    QWidget* screen = Widget(Form1);

    longRest();
    EXPECT_TRUE(Form1->Timer1->Enabled()) << "resting is not switching off";

    // A click on a picture: the cross is on the screen after the next run.
    QTest::mouseClick(screen, Qt::LeftButton, {}, BoundsRect(Form1->Image5).center());
    wokenWithinATick("a click");
    EXPECT_EQ(
        screen->grab(BoundsRect(Form1->Image15)).toImage().convertToFormat(QImage::Format_RGB32),
        Picture(Form1->Image15));
    longRest();

    // A menu command: the text board, its cell 5 showing the cross.
    Action(Form1->N5)->trigger();
    wokenWithinATick("a menu command");
    EXPECT_TRUE(LineEdit(Form1->Edit5)->isVisible());
    EXPECT_EQ(LineEdit(Form1->Edit5)->text().toStdString(), "X");
    longRest();

    // Typing into an empty cell: the tick puts its mark back.
    int empty = 1;
    while (Form1->Game.Board[empty] != Empty)
        ++empty;
    TEdit* typed = Form1->Cells[static_cast<std::size_t>(empty - 1)].Edit;
    QLineEdit* cell = LineEdit(typed);
    ASSERT_TRUE(typed->Enabled());
    cell->setFocus();
    QTest::sendKeyEvent(QTest::Click, cell, Qt::Key_Z, QString("Z"), Qt::NoModifier);
    ASSERT_EQ(cell->text().toStdString(), " Z");
    wokenWithinATick("typing");
    EXPECT_EQ(cell->text().toStdString(), " ");
    EXPECT_TRUE(restsAgain());
}

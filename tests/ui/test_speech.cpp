// What a player who listens hears of the game, asked in-process: each move's news and whose move
// it is, the cells by place and mark, the checked choices in the menu, the results read whole,
// and the keys that bring the focus where it is heard: the arrows and Enter on the text board,
// Escape and the button's focus in the help window, the highlight gone with the board it was on.
#include "fixture.h"

#include "vcl/Accessible.h"

#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <string>
#include <vector>

using vcl::testing::AccessibilityRecorder;
using vcl::testing::Action;
using vcl::testing::LineEdit;

namespace {

void Press(Qt::Key key) {
    QTest::keyClick(Widget(Form1)->windowHandle(), key);
}

} // namespace

class Speech : public GameTest {
protected:
    void SetUp() override {
        InstallAccessibility(); // as the program does at start-up, before its windows
        GameTest::SetUp();
        Form1->Show();
        Tick();
        ProcessEvents();
    }
    // The news told since the last call, in order.
    std::vector<std::string> News() {
        ProcessEvents();
        std::vector<std::string> told;
        for (const auto& e : heard_.Events(QAccessible::ObjectShow))
            if (e.role == QAccessible::Notification)
                told.push_back(e.name.toStdString());
        heard_.Clear();
        return told;
    }
    AccessibilityRecorder heard_;
};

// A game of each type, one after another: each move told with the computer's reply and whose
// move is next, the window reading whose move it is; a new game told, a still board not.
TEST_F(Speech, EachMoveIsToldWithTheReplyAndWhoseMoveItIs) {
    using Told = std::vector<std::string>;
    auto move = [&](int cell) {
        Form1->Cells[static_cast<std::size_t>(cell - 1)].EmptyPicture->Click();
        Tick();
    };
    // Where the computer's nought went since the board was `before`.
    auto reply = [](const Board& before) {
        for (int n = 1; n <= 9; ++n)
            if (before[n] == Empty && Form1->Game.Board[n] == Nought)
                return std::to_string(n);
        return std::string("none");
    };

    Board before = Form1->Game.Board;
    move(5);
    EXPECT_EQ(News(), Told{"Клетка 5: крестик. Компьютер: клетка " + reply(before) + ", нолик."});
    EXPECT_EQ(Form1->AccessibleDescription(), "") << "the automatic game says no turn";

    // A new game of another type, told as it starts.
    auto newGame = [&](void (TForm1::*type)(TObject*)) {
        Form1->N1Click(Form1->N1);
        (Form1->*type)(nullptr);
        Tick();
        return News();
    };
    EXPECT_EQ(newGame(&TForm1::N30Click), Told{"Новая игра. Ваш ход."});
    move(5);
    EXPECT_EQ(News(), Told{"Клетка 5: крестик. Ход компьютера."});
    EXPECT_EQ(Form1->AccessibleDescription(), "Ход компьютера.");
    before = Form1->Game.Board;
    Form1->N6Click(Form1->N6);
    Tick();
    EXPECT_EQ(News(), Told{"Компьютер: клетка " + reply(before) + ", нолик. Ваш ход."});

    EXPECT_EQ(newGame(&TForm1::N31Click), Told{"Новая игра. Ход крестиков."});
    move(5);
    EXPECT_EQ(News(), Told{"Клетка 5: крестик. Ход ноликов."});
    move(1);
    EXPECT_EQ(News(), Told{"Клетка 1: нолик. Ход крестиков."});
    EXPECT_EQ(Form1->AccessibleDescription(), "Ход крестиков.");
    Tick();
    EXPECT_EQ(News(), Told{}) << "told again on a still board";
    // The last move of a game says no turn: no one moves after it.
    move(2);
    move(4);
    News();
    move(8);
    EXPECT_EQ(News(), Told{"Клетка 8: крестик."});
    EXPECT_EQ(Form1->AccessibleDescription(), "");
}

// The cells read by number, place and mark: the pictures as buttons, pressable while empty, and
// the text cells as the tick writes them.
TEST_F(Speech, CellsReadByPlaceAndMark) {
    SetBoard("X.O......");
    Tick();
    auto* surface = QAccessible::queryAccessibleInterface(Widget(Form1));
    std::vector<std::string> buttons;
    for (int i = 0; i < surface->childCount(); ++i) {
        QAccessibleInterface* child = surface->child(i);
        if (child->role() == QAccessible::Button && !child->state().invisible)
            buttons.push_back(child->text(QAccessible::Name).toStdString() +
                              (child->state().disabled ? " (unavailable)" : ""));
    }
    EXPECT_EQ(buttons, (std::vector<std::string>{
                           "Клетка 2, вверху посередине: пусто",
                           "Клетка 4, посередине слева: пусто",
                           "Клетка 5, в центре: пусто",
                           "Клетка 6, посередине справа: пусто",
                           "Клетка 7, внизу слева: пусто",
                           "Клетка 8, внизу посередине: пусто",
                           "Клетка 9, внизу справа: пусто",
                           "Клетка 1, вверху слева: крестик (unavailable)",
                           "Клетка 3, вверху справа: нолик (unavailable)",
                       }));
    EXPECT_EQ(Form1->Edit1->AccessibleName(), "Клетка 1, вверху слева: крестик");
    EXPECT_EQ(Form1->Edit3->AccessibleName(), "Клетка 3, вверху справа: нолик");
    EXPECT_EQ(Form1->Edit9->AccessibleName(), "Клетка 9, внизу справа: пусто");
}

// The choices in force read checked: the items whose caption shows the "+" marker, the
// intelligence and the board; and choosing one does not toggle what is read.
TEST_F(Speech, TheChoicesInForceReadChecked) {
    auto checked = [] {
        std::string s;
        for (TMenuItem* item : {Form1->N29, Form1->N30, Form1->N31, Form1->N19, Form1->N20,
                                Form1->N9, Form1->N10, Form1->N4, Form1->N5})
            s += Action(item)->isChecked() ? '+' : '.';
        return s;
    };
    EXPECT_EQ(checked(), "+...++.+.");
    Action(Form1->N31)->trigger();
    Action(Form1->N19)->trigger();
    Action(Form1->N10)->trigger();
    Action(Form1->N5)->trigger();
    ProcessEvents();
    EXPECT_EQ(checked(), "+...++.+.") << "read checked before the tick showed the choice";
    Tick();
    EXPECT_EQ(checked(), "..++..+.+");
    Action(Form1->N5)->trigger(); // chosen again: still the one in force
    ProcessEvents();
    Tick();
    EXPECT_EQ(checked(), "..++..+.+");
}

// The results window reads as a dialog whose message says both counts, each count box read by
// its label.
TEST_F(Speech, TheResultsReadWhole) {
    Form1->Game.Losses = 2.0;
    SetBoard("XXX.OO...");
    std::string read, role;
    std::vector<std::string> labels;
    Tick([&] {
        read = Form3->Label1->AccessibleName();
        auto* window = QAccessible::queryAccessibleInterface(Widget(Form3));
        role = window->role() == QAccessible::Dialog ? "dialog" : "other";
        for (TEdit* edit : {Form3->Edit1, Form3->Edit2})
            for (const auto& [label, relation] :
                 QAccessible::queryAccessibleInterface(LineEdit(edit))
                     ->relations(QAccessible::Label))
                labels.push_back(label->text(QAccessible::Name).toStdString());
    });
    EXPECT_EQ(read, "ВЫ ПОБЕДИЛИ! Побед 1, Поражений 2");
    EXPECT_EQ(role, "dialog");
    EXPECT_EQ(labels, (std::vector<std::string>{"Побед", "Поражений"}));
}

// On the text board the arrows move the focus as the highlight moves on the pictures: from the
// centre at the first, stopping at the edges, and over the taken cells, which take no focus.
TEST_F(Speech, ArrowsMoveTheFocusOverTheTextBoard) {
    Form1->N5Click(Form1->N5);
    SetBoard(".X.......");
    Tick();
    ProcessEvents();
    auto focused = [] {
        for (int n = 1; n <= 9; ++n)
            if (Form1->Cells[static_cast<std::size_t>(n - 1)].Edit->Focused())
                return n;
        return 0;
    };
    struct Step {
        Qt::Key key;
        int cell;
    } steps[] = {{Qt::Key_Left, 5},  {Qt::Key_Left, 4},  {Qt::Key_Left, 4}, {Qt::Key_Up, 1},
                 {Qt::Key_Right, 3}, {Qt::Key_Right, 3}, {Qt::Key_Down, 6}, {Qt::Key_Down, 9},
                 {Qt::Key_Down, 9},  {Qt::Key_Left, 8},  {Qt::Key_Up, 5},   {Qt::Key_Up, 5}};
    for (const Step& s : steps) {
        Press(s.key);
        EXPECT_EQ(focused(), s.cell) << "after key " << s.key;
    }
    EXPECT_EQ(BoardText(Form1->Game.Board), ".X.......");
    EXPECT_FALSE(Form1->FocusFrameShown());
}

// A move made with Enter on the text board leaves the focus on the next empty cell, in the
// order Tab goes; one made with the mouse leaves it with the window, as before.
TEST_F(Speech, EnterOnATextCellLeavesTheFocusOnTheNextEmptyOne) {
    Form1->N5Click(Form1->N5);
    Form1->Game.GameType = Manual;
    SetBoard(".......OX");
    Tick();
    ProcessEvents();
    Form1->Edit7->SetFocus();
    QTest::keyClick(LineEdit(Form1->Edit7), Qt::Key_Return);
    Tick();
    ProcessEvents();
    EXPECT_EQ(Form1->Game.Board[7], Cross);
    EXPECT_TRUE(Form1->Edit1->Focused()) << "past the taken 8 and 9, round to 1";
    QTest::mouseClick(LineEdit(Form1->Edit2), Qt::LeftButton, {}, QPoint(5, 5));
    Tick();
    ProcessEvents();
    EXPECT_EQ(Form1->Game.Board[2], Nought);
    EXPECT_EQ(Form1->FocusedControl(), nullptr);
}

// The highlight belongs to the board it was shown on: a change of board takes it away, so Enter
// after a trip to the text board and back acts on no cell.
TEST_F(Speech, AChangeOfBoardTakesTheHighlightAway) {
    Press(Qt::Key_Right);
    ASSERT_TRUE(Form1->FocusFrameShown());
    Form1->N5Click(Form1->N5);
    EXPECT_FALSE(Form1->FocusFrameShown());
    Form1->N4Click(Form1->N4);
    Tick();
    Press(Qt::Key_Return);
    Tick();
    EXPECT_EQ(BoardText(Form1->Game.Board), ".........");
}

// Every showing of the help window starts on its button, with its focus ring, whatever the last
// one left; Escape closes it from anywhere, as the button does.
TEST_F(Speech, HelpStartsOnItsButtonAndEscapeClosesIt) {
    struct Seen {
        bool buttonFocused = false, ring = false, upAfterEscape = true;
    };
    std::vector<Seen> seen;
    for (int showing = 0; showing < 3; ++showing) {
        QTimer::singleShot(0, [&] {
            Seen s;
            s.buttonFocused = Form2->FocusedControl() == Form2->Button1;
            s.ring = Widget(Form2)->testAttribute(Qt::WA_KeyboardFocusChange);
            // The memo focused, as the last showing might have left it, then Escape there.
            Form2->Memo1->SetFocus();
            QTest::keyClick(vcl::testing::Editor(Form2->Memo1), Qt::Key_Escape);
            s.upAfterEscape = Form2->Visible();
            seen.push_back(s);
            if (Form2->Visible())
                Form2->Close();
        });
        if (showing == 1)
            Form1->N33Click(Form1->N33);
        else
            Form1->N34Click(Form1->N34);
    }
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen) {
        EXPECT_TRUE(s.buttonFocused);
        EXPECT_TRUE(s.ring);
        EXPECT_FALSE(s.upAfterEscape);
    }
    EXPECT_EQ(Form2->Memo1->Lines().size(), 12u) << "Escape typed into the text";
}

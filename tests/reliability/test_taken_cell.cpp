// A cell that already holds a mark takes no move. The tick hides a taken cell's empty picture,
// but a screen reader can press the picture twice before the tick runs: the second press must
// change nothing, in every game type.
#include "game_window.h"
#include "vcl/Accessible.h"
#include "vcl/Testing.h"

#include <QAccessible>
#include <QAccessibleActionInterface>

#include <algorithm>
#include <string>

using namespace reliability;

namespace {

// A screen reader's press on the picture under the middle of cell n, as it arrives: through
// the accessible action, carried out once the event loop has run.
void Press(int n) {
    const TImage* picture = Form1->Cells[static_cast<std::size_t>(n - 1)].EmptyPicture;
    const QPoint middle = Widget(Form1)->mapToGlobal(BoundsRect(picture).center());
    QAccessibleInterface* surface = QAccessible::queryAccessibleInterface(Widget(Form1));
    ASSERT_NE(surface, nullptr);
    QAccessibleInterface* under = surface->childAt(middle.x(), middle.y());
    ASSERT_NE(under, nullptr);
    ASSERT_NE(under->actionInterface(), nullptr);
    under->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

struct Case {
    const char* type;
    TMenuItem* TForm1::*command;
    const char* board; // after the two presses on cell 5 and the tick
    double noughtToMove;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.type;
}

class TakenCell : public GameWindowTest, public testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        InstallAccessibility(); // as the program does at start-up
        GameWindowTest::SetUp();
    }
};

TEST_P(TakenCell, SecondPressBeforeTheTickChangesNothing) {
    const Case& c = GetParam();
    Action(Form1->*c.command)->trigger();
    Form1->Timer1->SetEnabled(false);  // the test gives the ticks
    Form1->Timer1Timer(Form1->Timer1); // the pictures of an empty board
    Press(5);
    Press(5);
    QApplication::processEvents();
    Form1->Timer1Timer(Form1->Timer1);

    std::string board = BoardText(Form1->Game.Board);
    if (std::string(c.type) == "Automatic") {
        // The computer's one nought falls on the first free cell of its line rule or at
        // random: only how many there are is fixed.
        EXPECT_EQ(std::count(board.begin(), board.end(), 'O'), 1) << board;
        board.erase(std::remove(board.begin(), board.end(), 'O'), board.end());
        board.erase(std::remove(board.begin(), board.end(), '.'), board.end());
        EXPECT_EQ(board, "X");
    } else {
        EXPECT_EQ(board, c.board);
    }
    EXPECT_EQ(Form1->Cells[4].Edit->Text(), "X");
    EXPECT_EQ(Form1->Game.NoughtToMove, c.noughtToMove);
}

INSTANTIATE_TEST_SUITE_P(GameTypes, TakenCell,
                         testing::Values(Case{"Automatic", &TForm1::N29, "", 0.0},
                                         Case{"SemiAutomatic", &TForm1::N30, "....X....", 1.0},
                                         Case{"Manual", &TForm1::N31, "....X....", 1.0}),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.type);
                         });

} // namespace

// A whole game from the keyboard: the highlight that the arrow keys move over the graphic
// board, Enter and Space there and Enter in a text cell doing what a click does, and Escape on
// the results window; with the mouse nothing of it shows.
#include "fixture.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// The keys as the window system hands them over: to the window that has the keyboard, which
// passes them to its focused control or takes them itself.
void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(Widget(Form1)->windowHandle(), key, mods);
}

QImage Grab() {
    return Widget(Form1)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

using vcl::testing::Contrast;

QRect PicturePlace(int cell) {
    const auto& c = Form1->Cells[static_cast<std::size_t>(cell - 1)];
    return {c.Left, c.Top, 50, 50};
}

// Where the window on screen differs from its surface: the highlight, which is drawn over the
// surface and never into it.
std::vector<QPoint> HighlightPixels() {
    const QImage shown = Grab();
    const QImage& kept = SurfaceImage(Form1);
    std::vector<QPoint> differ;
    for (int y = 0; y < kept.height(); ++y)
        for (int x = 0; x < kept.width(); ++x)
            if (shown.pixel(x, y) != kept.pixel(x, y))
                differ.emplace_back(x, y);
    return differ;
}

// The cell whose picture the highlight is drawn over, 0 for none; -1 when what differs lies
// across cells or outside the pictures.
int HighlightedCellSeen() {
    const std::vector<QPoint> pixels = HighlightPixels();
    if (pixels.empty())
        return 0;
    for (int cell = 1; cell <= 9; ++cell)
        if (std::all_of(pixels.begin(), pixels.end(),
                        [&](QPoint p) { return PicturePlace(cell).contains(p); }))
            return cell;
    return -1;
}

} // namespace

class Keyboard : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Form1->Show();
        Tick();
        ProcessEvents();
    }
    // The highlight brought to a cell with the arrow keys, from the centre where it starts.
    void HighlightCell(int cell) {
        Form1->HideFocusFrame();
        Press(Qt::Key_Down);
        const int row = (cell - 1) / 3, column = (cell - 1) % 3;
        for (int r = 1; r != row; r += row > 1 ? 1 : -1)
            Press(row > 1 ? Qt::Key_Down : Qt::Key_Up);
        for (int c = 1; c != column; c += column > 1 ? 1 : -1)
            Press(column > 1 ? Qt::Key_Right : Qt::Key_Left);
    }
};

TEST_F(Keyboard, ArrowsMoveTheHighlightFromTheCentreAndStopAtTheEdges) {
    struct Case {
        std::vector<Qt::Key> keys;
        std::vector<int> cells; // seen after each key
    } cases[] = {
        {{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}, {5, 6, 6}},
        {{Qt::Key_Left, Qt::Key_Left, Qt::Key_Left}, {5, 4, 4}},
        {{Qt::Key_Up, Qt::Key_Up, Qt::Key_Left, Qt::Key_Left}, {5, 2, 1, 1}},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Right}, {5, 8, 8, 9, 9}},
        {{Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Right, Qt::Key_Up}, {5, 2, 2, 3, 3}},
        {{Qt::Key_Left, Qt::Key_Left, Qt::Key_Down, Qt::Key_Down}, {5, 4, 7, 7}},
    };
    for (const Case& c : cases) {
        Form1->HideFocusFrame();
        ProcessEvents();
        ASSERT_EQ(HighlightedCellSeen(), 0);
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            Press(c.keys[i]);
            EXPECT_EQ(HighlightedCellSeen(), c.cells[i]) << "key " << i << " of " << c.cells.back();
        }
    }
    // With Alt or Ctrl held the arrows are someone else's.
    Form1->HideFocusFrame();
    Press(Qt::Key_Right, Qt::AltModifier);
    Press(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(HighlightedCellSeen(), 0);
}

// Enter or Space on the highlighted picture, and Enter on a focused text cell, leave the game
// exactly as a left click on that picture or cell does, random draws included: in each game
// type and turn, on a taken cell, and after a game has ended.
TEST_F(Keyboard, EnterAndSpaceDoWhatAClickDoes) {
    struct Case {
        const char* what;
        double gameType, noughtToMove;
        const char* board;
        int cell;
        const char* after; // the board a click leaves
    } cases[] = {
        {"automatic", Automatic, 0.0, ".........", 5, nullptr}, // the computer's reply at random
        {"automatic, the computer blocks", Automatic, 0.0, "X...O....", 2, "XXO.O...."},
        {"automatic, the noughts' turn left over", Automatic, 1.0, ".........", 5, "........."},
        {"semi-automatic", SemiAutomatic, 0.0, "....O....", 1, "X...O...."},
        {"semi-automatic, waiting for the computer", SemiAutomatic, 1.0, "X...O....", 2,
         "X...O...."},
        {"manual, a cross", Manual, 0.0, "X...O....", 9, "X...O...X"},
        {"manual, a nought", Manual, 1.0, "X...O...X", 3, "X.O.O...X"},
        {"a taken cell", Manual, 0.0, "X...O....", 5, "X...O...."},
        // Three crosses: the game ends at the tick, and the empty cells still take clicks.
        {"after the game ended", Manual, 1.0, "XXXOO....", 7, "XXXOO.O.."},
    };
    struct Way {
        const char* what;
        bool graphic;
        std::function<void(int cell)> act;
    };
    const Way click = {"graphic, a click", true, [](int cell) {
                           QTest::mouseClick(Widget(Form1), Qt::LeftButton, {},
                                             PicturePlace(cell).center());
                       }};
    const Way textClick = {"text, a click", false, [](int cell) {
                               QTest::mouseClick(LineEdit(Form1->Cells[cell - 1].Edit),
                                                 Qt::LeftButton, {}, QPoint(5, 5));
                           }};
    const Way ways[] = {
        {"graphic, Return", true,
         [this](int cell) {
             HighlightCell(cell);
             Press(Qt::Key_Return);
         }},
        {"graphic, Space", true,
         [this](int cell) {
             HighlightCell(cell);
             Press(Qt::Key_Space);
         }},
        {"graphic, the keypad's Enter", true,
         [this](int cell) {
             HighlightCell(cell);
             Press(Qt::Key_Enter, Qt::KeypadModifier);
         }},
        {"text, Return in the focused cell", false,
         [](int cell) {
             TEdit* edit = Form1->Cells[cell - 1].Edit;
             if (edit->Enabled()) // a taken cell takes no focus
                 edit->SetFocus();
             Press(Qt::Key_Return);
         }},
    };
    const RandomSequence start = SharedRandomSequence();
    auto play = [&](const Case& c, const Way& way) {
        SharedRandomSequence() = start;
        Form1->N1Click(Form1->N1);
        Form1->Game.Wins = Form1->Game.Losses = 0.0;
        Form1->HideFocusFrame();
        if (QWidget* focused = Widget(Form1)->focusWidget())
            focused->clearFocus();
        if (way.graphic)
            Form1->N4Click(Form1->N4);
        else
            Form1->N5Click(Form1->N5);
        Form1->Game.GameType = c.gameType;
        Form1->Game.NoughtToMove = c.noughtToMove;
        SetBoard(c.board);
        Tick();
        ProcessEvents();
        way.act(c.cell);
        return std::pair{Form1->Game, SharedRandomSequence()};
    };
    for (const Case& c : cases)
        for (const Way& way : ways) {
            const auto byKey = play(c, way);
            const auto byClick = play(c, way.graphic ? click : textClick);
            EXPECT_TRUE(byKey.first == byClick.first && byKey.second == byClick.second)
                << c.what << ", " << way.what << ": " << BoardText(byKey.first.Board) << " "
                << byKey.first.NoughtToMove << " by key, " << BoardText(byClick.first.Board) << " "
                << byClick.first.NoughtToMove << " by a click";
            if (c.after) {
                EXPECT_EQ(BoardText(byKey.first.Board), c.after) << c.what << ", " << way.what;
            } else {
                EXPECT_EQ(byKey.first.Board[c.cell], Cross) << c.what << ", " << way.what;
                EXPECT_NE(BoardText(byKey.first.Board).find('O'), std::string::npos);
            }
        }
}

TEST_F(Keyboard, SpaceInATextCellTypesAndMovesNot) {
    Form1->N5Click(Form1->N5);
    Tick();
    ProcessEvents();
    Form1->Edit4->SetFocus();
    QTest::keyClick(LineEdit(Form1->Edit4), Qt::Key_Space);
    QTest::keyClick(LineEdit(Form1->Edit4), Qt::Key_7);
    EXPECT_EQ(BoardText(Form1->Game.Board), ".........");
    EXPECT_EQ(Form1->Edit4->Text(), "  7");
    // Nor do the arrows draw anything over a board of text cells: they give the focus to one.
    LineEdit(Form1->Edit4)->clearFocus();
    Press(Qt::Key_Right);
    EXPECT_FALSE(Form1->FocusFrameShown());
    EXPECT_TRUE(Form1->Edit5->Focused());
    EXPECT_EQ(BoardText(Form1->Game.Board), ".........");
}

// Until the first arrow key the window shows just what it shows today: the surface as drawn.
// The highlight changes no pixel of the surface, and once it goes the window is as it was,
// glitch lines and all. A mouse press on the window takes it away.
TEST_F(Keyboard, TheHighlightIsDrawnOverTheSurfaceAndLeavesItAsItWas) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Tab, Qt::Key_Escape, Qt::Key_F1})
        Press(key);
    EXPECT_EQ(Grab(), SurfaceImage(Form1)) << "drawn before any arrow key";
    EXPECT_EQ(BoardText(Form1->Game.Board), ".........");

    // Lines across the centre cell, then the highlight over them.
    Form1->N36Click(Form1->N36);
    for (int i = 0; i < 6; ++i)
        Form1->FormMouseMove(Form1, 0, 0, 0);
    Form1->N36Click(Form1->N36);
    const QImage withLines = SurfaceImage(Form1).copy();
    const QImage before = Grab();
    ASSERT_EQ(before, withLines);
    Press(Qt::Key_Up);
    EXPECT_EQ(HighlightedCellSeen(), 5);
    EXPECT_EQ(SurfaceImage(Form1), withLines) << "the highlight was drawn into the surface";

    struct Case {
        const char* what;
        std::function<void()> press;
    } presses[] = {
        {"a click on the bare window",
         [] { QTest::mouseClick(Widget(Form1), Qt::LeftButton, {}, QPoint(100, 200)); }},
        {"a right click on a picture",
         [] {
             QTimer::singleShot(0, [] {
                 if (QWidget* menu = QApplication::activePopupWidget())
                     menu->close();
             });
             QTest::mouseClick(Widget(Form1), Qt::RightButton, {}, PicturePlace(1).center());
         }},
    };
    for (const Case& c : presses) {
        Press(Qt::Key_Right);
        ASSERT_NE(HighlightedCellSeen(), 0) << c.what;
        c.press();
        ProcessEvents();
        EXPECT_EQ(Grab(), before) << c.what;
    }
    // A click on a picture makes the move, and the highlight is gone with it.
    Press(Qt::Key_Left);
    QTest::mouseClick(Widget(Form1), Qt::LeftButton, {}, PicturePlace(4).center());
    EXPECT_EQ(HighlightedCellSeen(), 0);
    EXPECT_EQ(Form1->Game.Board[4], Cross);
    // Whoever takes up the mouse no longer needs the highlight; the next arrow starts at the
    // centre again.
    Press(Qt::Key_Down);
    EXPECT_EQ(HighlightedCellSeen(), 5);
    // It is drawn only over a shown picture (in text mode the tick hides them all).
    Form1->Image5->Hide();
    EXPECT_EQ(HighlightedCellSeen(), 0);
    Form1->Image5->Show();
    EXPECT_EQ(HighlightedCellSeen(), 5);
}

// The highlight reads at 3:1 or more against each of the three pictures, pixel by pixel
// against what it covers, and covers nothing outside the picture.
TEST_F(Keyboard, TheHighlightStandsOutAgainstEveryPicture) {
    SetBoard("XO.......");
    Tick();
    HighlightCell(3);
    const QPoint origin3 = PicturePlace(3).topLeft();
    std::vector<QPoint> ring; // within a picture
    for (QPoint p : HighlightPixels()) {
        ASSERT_TRUE(PicturePlace(3).contains(p)) << p.x() << "," << p.y();
        ring.push_back(p - origin3);
    }
    ASSERT_GT(ring.size(), 100u);
    for (int cell : {1, 2, 3}) {
        const TImage* shown = cell == 1   ? Form1->Image11
                              : cell == 2 ? Form1->Image21
                                          : Form1->Image3;
        ASSERT_TRUE(shown->Visible());
        HighlightCell(cell);
        const QImage screen = Grab();
        const QImage& picture = Picture(shown);
        std::set<QRgb> covered;
        double least = 21;
        for (QPoint p : ring) {
            const QPoint at = PicturePlace(cell).topLeft() + p;
            covered.insert(picture.pixel(p));
            least = std::min(least, Contrast(screen.pixelColor(at), picture.pixelColor(p)));
        }
        EXPECT_GE(least, 3.0) << shown->Name;
        // Over the cross and the nought the ring crosses the mark as well as the white.
        EXPECT_EQ(covered.size(), cell == 3 ? 1u : 2u) << shown->Name;
    }
}

// Escape closes the results window as its close button does, whichever box holds the focus;
// other keys leave it up, and typing into its boxes stays as it was.
TEST_F(Keyboard, EscapeClosesTheResultsWindow) {
    struct Case {
        const char* what;
        std::function<QObject*()> receiver;
    } cases[] = {
        {"the wins box focused", [] { return LineEdit(Form3->Edit1); }},
        {"the losses box focused",
         [] {
             Form3->Edit2->SetFocus();
             return LineEdit(Form3->Edit2);
         }},
        {"no box focused",
         [] {
             Form3->Edit1->SetEnabled(false);
             Form3->Edit2->SetEnabled(false);
             return Widget(Form3)->windowHandle();
         }},
    };
    for (Qt::Key closing : {Qt::Key_Escape, Qt::Key_Return})
        for (const Case& c : cases) {
            SetBoard("XXX.OO...");
            Form1->N1Click(Form1->N1);
            SetBoard("XXX.OO...");
            bool upAfterOtherKeys = false, upAfterClosing = true;
            QTimer::singleShot(0, [&] {
                QObject* receiver = c.receiver();
                auto press = [receiver](Qt::Key key) {
                    if (auto* w = qobject_cast<QWidget*>(receiver))
                        QTest::keyClick(w, key);
                    else
                        QTest::keyClick(static_cast<QWindow*>(receiver), key);
                };
                for (Qt::Key key : {Qt::Key_Space, Qt::Key_A, Qt::Key_F1})
                    press(key);
                upAfterOtherKeys = Form3->Visible() && Form3->Modal();
                press(closing);
                upAfterClosing = Form3->Visible();
                if (upAfterClosing)
                    Widget(Form3)->close(); // so that the test goes on
            });
            vcl::testing::FireTimer(*Form1->Timer1);
            EXPECT_TRUE(upAfterOtherKeys) << c.what;
            EXPECT_FALSE(upAfterClosing) << c.what << ", key " << closing;
            EXPECT_FALSE(Form3->Visible()) << c.what;
            EXPECT_EQ(Form1->Game.Wins, 1.0) << c.what;
            Form3->Edit1->SetEnabled(true);
            Form3->Edit2->SetEnabled(true);
            Form1->Game.Wins = 0.0;
        }
    EXPECT_TRUE(errors.empty());
}

// A screen reader hears each cell the highlight comes to, by its name and its mark, and after a
// move, once the tick shows the cross, what the cell holds now.
TEST_F(Keyboard, AScreenReaderHearsTheHighlightedCell) {
    AccessibilityRecorder heard;
    auto focusHeard = [&] {
        ProcessEvents();
        std::vector<std::string> said;
        for (const auto& e : heard.Events(QAccessible::Focus))
            said.push_back((e.name + " " + e.description).trimmed().toStdString());
        heard.Clear();
        return said;
    };
    Form1->Game.GameType = Manual;
    Press(Qt::Key_Up);
    Press(Qt::Key_Right);
    EXPECT_EQ(focusHeard(), (std::vector<std::string>{"Клетка 5, в центре: пусто",
                                                      "Клетка 6, посередине справа: пусто"}));
    Press(Qt::Key_Space);
    EXPECT_EQ(focusHeard(), std::vector<std::string>{}) << "heard before the tick showed it";
    Tick();
    EXPECT_EQ(focusHeard(), std::vector<std::string>{"Клетка 6, посередине справа: крестик"});
    Press(Qt::Key_Left);
    Press(Qt::Key_Return);
    Tick();
    EXPECT_EQ(focusHeard(),
              (std::vector<std::string>{"Клетка 5, в центре: пусто", "Клетка 5, в центре: нолик"}));
    // The window reads whose move it is.
    QTest::mouseClick(Widget(Form1), Qt::LeftButton, {}, QPoint(100, 200));
    EXPECT_EQ(focusHeard(), std::vector<std::string>{"Крестики-Нолики Ход крестиков."});
}

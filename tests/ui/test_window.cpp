#include "fixture.h"
#include "vcl/MediaPlayer.h"

#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {
QPoint CentreOf(const TControl* c) {
    return BoundsRect(c).center();
}
} // namespace

using MainWindow = GameTest;

TEST_F(MainWindow, AsLoadedAndCreated) {
    EXPECT_EQ(Form1->Caption(), "Крестики-Нолики");
    EXPECT_EQ(Widget(Form1)->windowTitle().toStdString(), "Крестики-Нолики");
    EXPECT_EQ(Form1->Left(), 292);
    EXPECT_EQ(Form1->Top(), 128);
    // Created in graphic mode: the window's outer size, the text cells hidden.
    EXPECT_EQ(Form1->Width(), 208);
    EXPECT_EQ(Form1->Height(), 228);
    EXPECT_EQ(Form1->Game.GraphicMode, 1.0);
    EXPECT_EQ(Form1->BorderStyle(), TFormBorderStyle::bsSingle);
    EXPECT_EQ(Form1->BorderIcons(), 0u);
    const Qt::WindowFlags flags = Widget(Form1)->windowFlags();
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowSystemMenuHint));
    EXPECT_EQ(Form1->PopupMenu, Form1->PopupMenu1);
    EXPECT_EQ(Form1->Timer1->Interval(), 10u);

    const int lefts[3] = {16, 56, 96}, tops[3] = {8, 48, 88};
    for (int i = 0; i < 9; ++i) {
        const TEdit* e = Form1->Cells[static_cast<std::size_t>(i)].Edit;
        EXPECT_EQ(e->Name, "Edit" + std::to_string(i + 1));
        EXPECT_EQ(BoundsRect(e), QRect(lefts[i % 3], tops[i / 3], 21, 21)) << e->Name;
        EXPECT_EQ(e->TabOrder, i);
        EXPECT_FALSE(e->Visible());
        EXPECT_TRUE(e->Enabled());
        EXPECT_EQ(e->Text(), "");
    }
    // The pictures wait out of sight until the first tick places them.
    const int lefts1[9] = {20, 74, 130, 186, 242, 298, 354, 410, 466};
    const int lefts2[9] = {18, 74, 130, 186, 242, 298, 354, 410, 466};
    for (int i = 0; i < 9; ++i) {
        const auto& c = Form1->Cells[static_cast<std::size_t>(i)];
        EXPECT_EQ(c.EmptyPicture->Name, "Image" + std::to_string(i + 1));
        EXPECT_EQ(c.CrossPicture->Name, "Image" + std::to_string(i + 11));
        EXPECT_EQ(c.NoughtPicture->Name, "Image" + std::to_string(i + 20));
        EXPECT_EQ(BoundsRect(c.EmptyPicture), QRect(lefts1[i], 250, 50, 50));
        EXPECT_EQ(BoundsRect(c.CrossPicture), QRect(lefts2[i], 306, 50, 50));
        EXPECT_EQ(BoundsRect(c.NoughtPicture), QRect(lefts2[i], 362, 50, 50));
        for (const TImage* p : {c.EmptyPicture, c.CrossPicture, c.NoughtPicture}) {
            EXPECT_FALSE(p->Visible()) << p->Name;
            EXPECT_EQ(Picture(p).size(), QSize(50, 50)) << p->Name;
        }
    }
    EXPECT_EQ(Form1->MediaPlayer1->Top, -8);
    EXPECT_EQ(Form1->MediaPlayer3->TabOrder, 11);
    EXPECT_FALSE(Form1->MediaPlayer2->Visible);
}

TEST_F(MainWindow, DisplayModeCommands) {
    // The window changes its size twice: height first, then width.
    std::vector<QSize> sizes;
    struct Watch : QObject {
        std::vector<QSize>* sizes;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize)
                sizes->push_back(static_cast<QResizeEvent*>(e)->size());
            return false;
        }
    } watch;
    watch.sizes = &sizes;
    Form1->Show();
    ProcessEvents();
    Widget(Form1)->installEventFilter(&watch);

    Form1->N5Click(Form1->N5);
    ProcessEvents();
    EXPECT_EQ(Form1->Game.GraphicMode, 0.0);
    EXPECT_EQ(Form1->Width(), 144);
    EXPECT_EQ(Form1->Height(), 158);
    // The outer size includes the frame the window system reports.
    const QMargins m = FrameMargins(Form1);
    const QSize frame(m.left() + m.right(), m.top() + m.bottom());
    EXPECT_EQ(Widget(Form1)->frameGeometry().size(), QSize(144, 158));
    EXPECT_EQ(Widget(Form1)->size(), QSize(144, 158) - frame);
    EXPECT_EQ(QSize(Form1->ClientWidth(), Form1->ClientHeight()), QSize(144, 158) - frame);
    for (const auto& c : Form1->Cells)
        EXPECT_TRUE(Widget(c.Edit)->isVisible());
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], QSize(208, 158) - frame);
    EXPECT_EQ(sizes[1], QSize(144, 158) - frame);

    // Choosing the mode in force again changes nothing.
    sizes.clear();
    Form1->N5Click(Form1->N5);
    ProcessEvents();
    EXPECT_TRUE(sizes.empty());

    Form1->N4Click(Form1->N4);
    ProcessEvents();
    EXPECT_EQ(Form1->Game.GraphicMode, 1.0);
    EXPECT_EQ(Widget(Form1)->frameGeometry().size(), QSize(208, 228));
    for (const auto& c : Form1->Cells)
        EXPECT_FALSE(Widget(c.Edit)->isVisible());
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], QSize(144, 228) - frame);
    Widget(Form1)->removeEventFilter(&watch);
}

TEST_F(MainWindow, PictureClickIsACellClick) {
    Form1->Show();
    Tick();
    ProcessEvents();
    QTest::mouseClick(Widget(Form1), Qt::LeftButton, {}, CentreOf(Form1->Image5));
    EXPECT_EQ(Form1->Game.Board[5], Cross);
    EXPECT_EQ(Form1->Game.NoughtToMove, 0.0) << "the computer answered";
    Tick();
    // A click on the cross picture now standing there does nothing.
    const Board before = Form1->Game.Board;
    ASSERT_TRUE(Form1->Image15->Visible());
    QTest::mouseClick(Widget(Form1), Qt::LeftButton, {}, CentreOf(Form1->Image15));
    EXPECT_EQ(Form1->Game.Board, before);
    // The gap between pictures is the bare surface.
    QTest::mouseClick(Widget(Form1), Qt::LeftButton, {}, QPoint(65, 65));
    EXPECT_EQ(Form1->Game.Board, before);
}

TEST_F(MainWindow, TextCellClickIsACellClick) {
    Form1->N5Click(Form1->N5);
    Form1->Show();
    Tick();
    ProcessEvents();
    QTest::mouseClick(Widget(Form1->Edit1), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(Form1->Game.Board[1], Cross);
    Tick();
    EXPECT_FALSE(Widget(Form1->Edit1)->isEnabled());
    const Board before = Form1->Game.Board;
    QTest::mouseClick(Widget(Form1->Edit1), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(Form1->Game.Board, before) << "a disabled cell takes no click";
}

TEST_F(MainWindow, DoubleClickOnTheSurfaceHidesAndShowsTheWindow) {
    Form1->Show();
    Tick();
    ProcessEvents();
    int hides = 0, shows = 0;
    struct Watch : QObject {
        int *hides, *shows;
        bool eventFilter(QObject*, QEvent* e) override {
            *hides += e->type() == QEvent::Hide;
            *shows += e->type() == QEvent::Show;
            return false;
        }
    } watch;
    watch.hides = &hides;
    watch.shows = &shows;
    Widget(Form1)->installEventFilter(&watch);
    // Drawn on the surface: wiped by the repaint of the whole window.
    QImage& surface = SurfaceImage(Form1);
    surface.setPixelColor(65, 65, Qt::red);

    QTest::mouseDClick(Widget(Form1), Qt::LeftButton, {}, CentreOf(Form1->Image5));
    EXPECT_EQ(hides, 0) << "a picture takes the double click for itself";
    QTest::mouseDClick(Widget(Form1), Qt::LeftButton, {}, QPoint(65, 65));
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(Form1->Visible());
    EXPECT_NE(SurfaceImage(Form1).pixelColor(65, 65), QColor(Qt::red));
    Widget(Form1)->removeEventFilter(&watch);
}

TEST_F(MainWindow, StillBoardPaintsNothing) {
    Form1->Show();
    Tick();
    ProcessEvents();
    const long paints = PaintCount(Form1);
    long rewrites = 0;
    for (TMenuItem* item : {Form1->N011, Form1->N02, Form1->N14, Form1->N19, Form1->N29})
        rewrites += Rewrites(item);
    for (int i = 0; i < 50; ++i) {
        Tick();
        ProcessEvents();
    }
    EXPECT_EQ(PaintCount(Form1), paints);
    long after = 0;
    for (TMenuItem* item : {Form1->N011, Form1->N02, Form1->N14, Form1->N19, Form1->N29})
        after += Rewrites(item);
    EXPECT_EQ(after, rewrites) << "unchanged captions rebuild nothing";
    // A real change does repaint.
    Form1->Edit5Click(Form1->Edit5);
    Tick();
    ProcessEvents();
    EXPECT_GT(PaintCount(Form1), paints);
}

namespace {
// WCAG's relative luminance.
double Luminance(const QColor& c) {
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
using vcl::testing::Contrast;
// The darkest pixel inside a text cell's frame (its mark) and the cell's ground around it.
struct CellLook {
    QColor mark, ground;
};
CellLook LookOf(QWidget* cell) {
    const QImage image = cell->grab().toImage();
    CellLook look{Qt::white, image.pixelColor(image.width() / 2, 3)};
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 3; x < image.width() - 3; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (Luminance(c) < Luminance(look.mark))
                look.mark = c;
        }
    return look;
}
} // namespace

TEST_F(MainWindow, TakenCellsLookDisabledAndStayReadable) {
    Form1->N5Click(Form1->N5);
    Form1->Show();
    Form1->Game.GameType = Manual;
    Form1->Edit1Click(Form1->Edit1);
    Form1->Edit2Click(Form1->Edit2);
    Tick();
    Form1->Edit3->SetText("X"); // an enabled cell with a mark, to compare with
    ProcessEvents();
    const CellLook enabled = LookOf(Widget(Form1->Edit3));
    for (TEdit* taken : {Form1->Edit1, Form1->Edit2}) {
        ASSERT_FALSE(taken->Enabled()) << taken->Name;
        const CellLook look = LookOf(Widget(taken));
        EXPECT_GE(Contrast(look.mark, look.ground), 4.5)
            << taken->Name << ": " << look.mark.name().toStdString() << " on "
            << look.ground.name().toStdString();
        // Still unlike an enabled cell: grey marks on a grey ground.
        EXPECT_GT(Luminance(look.mark), Luminance(enabled.mark) + 0.05) << taken->Name;
        EXPECT_NE(look.ground, enabled.ground) << taken->Name;
    }
}

// The glitch drawing on the main window's surface.
#include "fixture.h"

#include <QExposeEvent>
#include <QTest>
#include <QWindow>

#include <cmath>

namespace {

struct Move {
    QColor colour; // of the pen made on this move
    QPoint end;
};

// What the next glitch move will draw, read ahead from a copy of the shared sequence.
Move PredictMove(RandomSequence& seq, int width, int height) {
    const int r = seq.Next() % 150, g = seq.Next() % 255, b = seq.Next() % 150;
    const int y = height == 0 ? 0 : seq.Next() % height;
    const int x = width == 0 ? 0 : seq.Next() % width;
    return {QColor(r, g, b), QPoint(x, y)};
}

int Draws(const RandomSequence& before) {
    RandomSequence seq = before;
    for (int n = 0; n < 100; ++n) {
        if (seq == SharedRandomSequence())
            return n;
        seq.Next();
    }
    return -1;
}

double DistanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    const double t = len2 == 0 ? 0 : std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0);
    const QPointF d = p - (a + t * ab);
    return std::hypot(d.x(), d.y());
}

} // namespace

class Glitch : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Form1->Show();
        Tick();
        ProcessEvents();
    }
    void MoveOverSurface() { Form1->FormMouseMove(Form1, 0, 0, 0); }
    QPoint Centre() const { return {Form1->ClientWidth() / 2, Form1->ClientHeight() / 2}; }
    // The pixels of the surface in the given colour.
    std::vector<QPoint> PixelsOf(const QColor& c) const {
        const QImage& s = SurfaceImage(Form1);
        std::vector<QPoint> out;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x)
                if (s.pixelColor(x, y) == c)
                    out.emplace_back(x, y);
        return out;
    }
};

TEST_F(Glitch, EachLineIsDrawnFromTheCentreInThePreviousMovesColour) {
    Form1->N36Click(Form1->N36);
    const int w = Form1->ClientWidth(), h = Form1->ClientHeight();
    RandomSequence ahead = SharedRandomSequence();
    const Move first = PredictMove(ahead, w, h);
    const Move second = PredictMove(ahead, w, h);
    MoveOverSurface();
    EXPECT_EQ(ToQColor(PenColor(reinterpret_cast<HGDIOBJ>(Form1->GlitchPen))), first.colour);
    EXPECT_TRUE(PixelsOf(first.colour).empty()) << "the first line uses the context's own pen";
    MoveOverSurface();
    const std::vector<QPoint> drawn = PixelsOf(first.colour);
    ASSERT_FALSE(drawn.empty());
    if (second.end != Centre()) {
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), Centre()), drawn.end());
    }
    for (QPoint p : drawn)
        EXPECT_LE(DistanceToSegment(p, Centre(), second.end), 1.0) << p.x() << "," << p.y();
    EXPECT_TRUE(PixelsOf(second.colour).empty()) << "the second move's pen waits for the third";
    for (const Move& m : {first, second}) {
        EXPECT_LT(m.colour.red(), 150);
        EXPECT_LT(m.colour.green(), 255);
        EXPECT_LT(m.colour.blue(), 150);
        EXPECT_TRUE(QRect(0, 0, w, h).contains(m.end));
    }
}

TEST_F(Glitch, PenCarriesOverWhileOffAndOffTakesNoNumbers) {
    Form1->N36Click(Form1->N36);
    MoveOverSurface();
    const RandomSequence before = SharedRandomSequence();
    RandomSequence ahead = before;
    const Move made = PredictMove(ahead, Form1->ClientWidth(), Form1->ClientHeight());
    MoveOverSurface();
    EXPECT_EQ(Draws(before), 5);
    Form1->N36Click(Form1->N36);
    EXPECT_EQ(Form1->GlitchMode, 0.0);
    const RandomSequence off = SharedRandomSequence();
    for (int i = 0; i < 10; ++i)
        MoveOverSurface();
    EXPECT_TRUE(SharedRandomSequence() == off);
    EXPECT_EQ(ToQColor(PenColor(reinterpret_cast<HGDIOBJ>(Form1->GlitchPen))), made.colour);
    Form1->N36Click(Form1->N36);
    MoveOverSurface();
    EXPECT_FALSE(PixelsOf(made.colour).empty()) << "the first line after on has the old colour";
}

TEST_F(Glitch, ZeroHeightTakesOneNumberFewer) {
    Form1->N36Click(Form1->N36);
    Form1->SetClientHeight(0);
    ASSERT_EQ(Form1->ClientHeight(), 0);
    const RandomSequence before = SharedRandomSequence();
    MoveOverSurface();
    EXPECT_EQ(Draws(before), 4);
}

TEST_F(Glitch, AtMostOnePenLivesBetweenMoves) {
    const int base = LivePens();
    Form1->N36Click(Form1->N36);
    for (int i = 0; i < 5000; ++i) {
        MoveOverSurface();
        ASSERT_LE(LivePens() - base, 1) << "after move " << i;
    }
    EXPECT_EQ(LivePens() - base, 1);
}

TEST_F(Glitch, MovesReachTheFormOnlyOverItsBareSurface) {
    Form1->N36Click(Form1->N36);
    QWidget* surface = Widget(Form1);
    RandomSequence before = SharedRandomSequence();
    QTest::mouseMove(surface, BoundsRect(Form1->Image5).center());
    ProcessEvents();
    EXPECT_TRUE(SharedRandomSequence() == before) << "a visible picture takes the move";
    QTest::mouseMove(surface, QPoint(65, 65));
    ProcessEvents();
    EXPECT_EQ(Draws(before), 5);
    // In text mode an enabled cell keeps the move for itself; a taken, disabled one does not.
    Form1->N5Click(Form1->N5);
    Form1->Game.Board[2] = Cross;
    Tick();
    ProcessEvents();
    before = SharedRandomSequence();
    QMouseEvent over(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(Widget(Form1->Edit1), &over);
    EXPECT_TRUE(SharedRandomSequence() == before);
    QMouseEvent overTaken(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Widget(Form1->Edit2), &overTaken);
    EXPECT_EQ(Draws(before), 5);
}

TEST_F(Glitch, RepaintsWipeTheLines) {
    Form1->N36Click(Form1->N36);
    const QRect cell5 = BoundsRect(Form1->Image5);
    // Find a line that reaches well beyond cell 5, where every line starts.
    QColor colour;
    for (;;) {
        MoveOverSurface();
        RandomSequence ahead = SharedRandomSequence();
        const Move next = PredictMove(ahead, Form1->ClientWidth(), Form1->ClientHeight());
        if (!cell5.adjusted(-8, -8, 8, 8).contains(next.end)) {
            colour = ToQColor(PenColor(reinterpret_cast<HGDIOBJ>(Form1->GlitchPen)));
            break;
        }
    }
    MoveOverSurface(); // draws its line in that colour
    Form1->N36Click(Form1->N36);
    ASSERT_FALSE(PixelsOf(colour).empty());
    // A picture shown again wipes the lines across its square, and only there.
    Form1->Game.Board[5] = Cross;
    Tick();
    Form1->N1Click(Form1->N1);
    Tick();
    const QImage& s = SurfaceImage(Form1);
    bool outsideKept = false;
    for (QPoint p : PixelsOf(colour)) {
        EXPECT_FALSE(cell5.contains(p));
        outsideKept |= !cell5.contains(p);
    }
    EXPECT_TRUE(outsideKept);
    EXPECT_EQ(s.pixelColor(cell5.left() + 1, cell5.top() + 1), QColor(0, 0, 128));
    // Another window passing over: the window system exposes that part and it is painted
    // afresh.
    const std::vector<QPoint> left = PixelsOf(colour);
    const QPoint far = *std::max_element(left.begin(), left.end(), [&](QPoint a, QPoint b) {
        return (a - Centre()).manhattanLength() < (b - Centre()).manhattanLength();
    });
    const QRect passedOver(far - QPoint(2, 2), QSize(5, 5));
    QExposeEvent exposed{QRegion(passedOver)};
    QApplication::sendEvent(Widget(Form1)->windowHandle(), &exposed);
    for (QPoint p : PixelsOf(colour))
        EXPECT_FALSE(passedOver.contains(p));
    EXPECT_FALSE(PixelsOf(colour).empty());
    // The double click hides and shows the window, which repaints all of it.
    Form1->FormDblClick(Form1);
    ProcessEvents();
    EXPECT_TRUE(PixelsOf(colour).empty());
}

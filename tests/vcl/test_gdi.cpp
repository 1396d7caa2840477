// Pens and lines on a form's client area: what a pen costs while it lives, which pen a context
// draws with, and which pixels a line covers.
#include "vcl/Forms.h"
#include "vcl/Gdi.h"
#include "vcl/Testing.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

using namespace vcl::testing;

namespace {

class Gdi : public testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<TApplication>();
        Application->Initialize();
        Application->CreateForm(form_);
        form_->SetClientWidth(60);
        form_->SetClientHeight(40);
        form_->Show();
        QApplication::processEvents();
        dc_ = GetDC(form_);
    }
    void TearDown() override {
        ReleaseDC(form_, dc_);
        app_.reset();
    }

    QColor At(int x, int y) { return SurfaceImage(form_).pixelColor(x, y); }

    TForm* form_ = nullptr;
    HDC dc_ = nullptr;

private:
    std::unique_ptr<TApplication> app_;
};

} // namespace

TEST_F(Gdi, PensLiveFromCreatePenToDeleteObject) {
    const int base = LivePens();
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(10, 200, 30));
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(LivePens(), base + 1);
    EXPECT_EQ(ToQColor(PenColor(reinterpret_cast<HGDIOBJ>(pen))), QColor(10, 200, 30));
    EXPECT_EQ(CreatePen(PS_SOLID, -1, clBlack), nullptr);
    EXPECT_EQ(LivePens(), base + 1) << "a pen that cannot be made is not counted";
    EXPECT_EQ(DeleteObject(pen), 1);
    EXPECT_EQ(LivePens(), base);
}

TEST_F(Gdi, SelectObjectHandsBackThePenItReplaced) {
    HPEN red = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
    const HGDIOBJ own = SelectObject(dc_, red);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(ToQColor(PenColor(own)), QColor(Qt::black)) << "the context's own pen is black";
    EXPECT_EQ(SelectObject(dc_, own), reinterpret_cast<HGDIOBJ>(red));
    const int live = LivePens();
    EXPECT_EQ(DeleteObject(own), 0) << "the context's own pen is not freed";
    EXPECT_EQ(LivePens(), live);
    EXPECT_EQ(DeleteObject(red), 1);
}

TEST_F(Gdi, LineToDrawsUpToButNotIncludingItsEnd) {
    HPEN green = CreatePen(PS_SOLID, 0, RGB(0, 255, 0));
    const HGDIOBJ own = SelectObject(dc_, green);
    POINT previous{-1, -1};
    MoveToEx(dc_, 5, 10, &previous);
    EXPECT_EQ(previous.x, 0);
    EXPECT_EQ(previous.y, 0);
    LineTo(dc_, 25, 10);
    for (int x = 5; x < 25; ++x)
        EXPECT_EQ(At(x, 10), QColor(0, 255, 0)) << x;
    EXPECT_NE(At(25, 10), QColor(0, 255, 0));
    EXPECT_NE(At(4, 10), QColor(0, 255, 0));
    // The end becomes the position the next line starts from.
    SelectObject(dc_, own);
    LineTo(dc_, 25, 30);
    EXPECT_EQ(At(25, 10), QColor(Qt::black));
    EXPECT_EQ(At(25, 29), QColor(Qt::black));
    DeleteObject(green);
}

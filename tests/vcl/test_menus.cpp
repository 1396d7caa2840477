// The pop-up menu: where it opens on a form, and what a caption written again costs.
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"
#include "vcl/Testing.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace vcl::testing;

namespace {

// A form with a text box and a two-command pop-up menu of its own.
class PopupMenu : public testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<TApplication>();
        Application->Initialize();
        Application->CreateForm(form_);
        form_->SetClientWidth(144);
        form_->SetClientHeight(120);
        edit_ = new TEdit(form_);
        edit_->SetBounds(56, 48, 21, 21);
        menu_ = new TPopupMenu(form_);
        newGame_ = menu_->Items().Add("N1", "Новая игра");
        newGame_->OnClick = [](TObject*) {};
        menu_->Items().Add("N7", "Выход");
        form_->PopupMenu = menu_;
        form_->Show();
        ProcessEvents();
    }
    void TearDown() override { app_.reset(); }

    static void ProcessEvents() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    TForm* form_ = nullptr;
    TEdit* edit_ = nullptr;
    TPopupMenu* menu_ = nullptr;
    TMenuItem* newGame_ = nullptr;

private:
    std::unique_ptr<TApplication> app_;
};

} // namespace

TEST_F(PopupMenu, OpensAtThePointerOrAtTheClientCorner) {
    QWidget* surface = Widget(form_);
    QMenu* menu = Menu(menu_);
    auto openWith = [&](QWidget* target, QContextMenuEvent::Reason reason, QPoint local) {
        menu->hide();
        QContextMenuEvent event(reason, local, target->mapToGlobal(local));
        QApplication::sendEvent(target, &event);
        ProcessEvents();
    };
    openWith(surface, QContextMenuEvent::Mouse, QPoint(120, 30));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), surface->mapToGlobal(QPoint(120, 30)));
    // On a text box: it takes the focus, then the form opens its own menu, never the box's.
    QWidget* cell = Widget(edit_);
    QTest::mousePress(cell, Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_TRUE(cell->hasFocus());
    openWith(cell, QContextMenuEvent::Mouse, QPoint(3, 3));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), cell->mapToGlobal(QPoint(3, 3)));
    EXPECT_EQ(qobject_cast<QMenu*>(QApplication::activePopupWidget()), menu);
    // From the keyboard: at the top-left corner of the client area.
    openWith(cell, QContextMenuEvent::Keyboard, QPoint(3, 3));
    EXPECT_EQ(menu->pos(), surface->mapToGlobal(QPoint(0, 0)));
    menu->hide();
    QTest::keyClick(cell, Qt::Key_Menu);
    ProcessEvents();
    EXPECT_TRUE(menu->isVisible()) << "the context-menu key";
    EXPECT_EQ(menu->pos(), surface->mapToGlobal(QPoint(0, 0)));
    menu->hide();
    cell->clearFocus();
    QTest::keyClick(surface, Qt::Key_F10, Qt::ShiftModifier);
    ProcessEvents();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), surface->mapToGlobal(QPoint(0, 0)));
    menu->hide();
}

TEST_F(PopupMenu, UnchangedCaptionRebuildsNothing) {
    const long before = Rewrites(newGame_);
    newGame_->SetCaption("Новая игра");
    EXPECT_EQ(Rewrites(newGame_), before);
    newGame_->SetCaption("+НОВАЯ ИГРА!");
    EXPECT_EQ(Rewrites(newGame_), before + 1);
    EXPECT_EQ(Action(newGame_)->text().toStdString(), "+НОВАЯ ИГРА!");
}

// A checked item is checked for a screen reader only: the menu looks as it did with no item
// checked or checkable, and choosing the item leaves the state as the game set it.
TEST_F(PopupMenu, ACheckedItemLooksAsItDidAndStaysAsSet) {
    QMenu* menu = Menu(menu_);
    auto drawn = [&] {
        menu->popup(QPoint(10, 10));
        ProcessEvents();
        const QImage image = menu->grab().toImage();
        menu->hide();
        ProcessEvents();
        return image;
    };
    const QImage plain = drawn();
    newGame_->SetAccessibleChecked(true);
    EXPECT_TRUE(Action(newGame_)->isCheckable());
    EXPECT_TRUE(Action(newGame_)->isChecked());
    EXPECT_EQ(drawn(), plain) << "a check mark drawn";
    Action(newGame_)->trigger();
    EXPECT_TRUE(Action(newGame_)->isChecked()) << "toggled by the choice";
    newGame_->SetAccessibleChecked(false);
    EXPECT_FALSE(Action(newGame_)->isChecked());
    EXPECT_EQ(drawn(), plain) << "an empty check box drawn";
}

// What a screen reader is told about a form, asked in-process through Qt's accessibility
// interfaces: the pictures on the surface as children after the widgets, with their names,
// descriptions, places and visibility, their press action, the focus that the keyboard's
// highlight gives them, and nothing left of a picture gone.
#include "vcl/Accessible.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/Testing.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

using vcl::testing::Widget;

namespace {

// A form of the application's, with a text box and two pictures, all owned as the game owns them.
class AccessibleTest : public testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<TApplication>();
        Application->Initialize();
        InstallAccessibility();
        form_ = new TForm(app_.get());
        form_->SetLeft(100);
        form_->SetTop(50);
        form_->SetClientWidth(300);
        form_->SetClientHeight(200);
        edit_ = new TEdit(form_);
        edit_->SetBounds(200, 10, 21, 21);
        edit_->SetAccessibleName("Клетка 1");
        shown_ = Picture(10, 20, "Клетка 5", "X");
        shown_->Show();
        hidden_ = Picture(70, 20, "Клетка 6", "O");
        form_->Show();
        QCoreApplication::processEvents();
    }
    void TearDown() override { app_.reset(); }

    TImage* Picture(int left, int top, const char* name, const char* description) {
        auto* picture = new TImage(form_);
        picture->SetBounds(left, top, 50, 50);
        picture->SetAccessibleName(name);
        picture->SetAccessibleDescription(description);
        return picture;
    }

    QAccessibleInterface* Surface() const {
        return QAccessible::queryAccessibleInterface(Widget(form_));
    }
    QAccessibleInterface* ChildNamed(const QString& name, QAccessible::Role role) const {
        QAccessibleInterface* surface = Surface();
        for (int i = 0; i < surface->childCount(); ++i) {
            QAccessibleInterface* child = surface->child(i);
            if (child && child->role() == role && child->text(QAccessible::Name) == name)
                return child;
        }
        return nullptr;
    }

    std::unique_ptr<TApplication> app_;
    TForm* form_ = nullptr;
    TEdit* edit_ = nullptr;
    TImage* shown_ = nullptr;
    TImage* hidden_ = nullptr;
};

TEST_F(AccessibleTest, SurfaceListsItsPicturesAfterItsWidgets) {
    QAccessibleInterface* surface = Surface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->role(), QAccessible::Window);
    ASSERT_EQ(surface->childCount(), 3);
    EXPECT_EQ(surface->child(0)->object(), Widget(edit_));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(surface->indexOfChild(surface->child(i)), i);
    QAccessibleInterface* shown = surface->child(1);
    QAccessibleInterface* hidden = surface->child(2);
    EXPECT_EQ(shown->text(QAccessible::Name), "Клетка 5");
    EXPECT_EQ(shown->text(QAccessible::Description), "X");
    EXPECT_EQ(shown->role(), QAccessible::Graphic);
    EXPECT_EQ(shown->parent(), surface);
    EXPECT_FALSE(shown->state().invisible);
    EXPECT_EQ(hidden->text(QAccessible::Name), "Клетка 6");
    EXPECT_EQ(hidden->text(QAccessible::Description), "O");
    EXPECT_TRUE(hidden->state().invisible);
    // The same object each time it is asked for, so a reader can keep hold of it.
    EXPECT_EQ(surface->child(1), shown);
}

TEST_F(AccessibleTest, TextCellIsNamedAndReadsItsText) {
    edit_->SetText("X");
    QAccessibleInterface* edit = ChildNamed("Клетка 1", QAccessible::EditableText);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(QAccessible::Value), "X");
}

TEST_F(AccessibleTest, PictureFollowsItsPictureOnTheScreen) {
    QAccessibleInterface* picture = ChildNamed("Клетка 5", QAccessible::Graphic);
    ASSERT_NE(picture, nullptr);
    // The form stands at 100,50: its surface starts there or just inside a frame.
    const QPoint origin = Widget(form_)->mapToGlobal(QPoint(0, 0));
    ASSERT_GE(origin.x(), 100);
    ASSERT_GE(origin.y(), 50);
    EXPECT_EQ(picture->rect(), QRect(origin + QPoint(10, 20), QSize(50, 50)));
    shown_->SetBounds(130, 60, 50, 50);
    EXPECT_EQ(picture->rect(), QRect(origin + QPoint(130, 60), QSize(50, 50)));
    shown_->Hide();
    EXPECT_TRUE(picture->state().invisible);
    hidden_->Show();
    EXPECT_FALSE(ChildNamed("Клетка 6", QAccessible::Graphic)->state().invisible);
    shown_->SetAccessibleDescription("O");
    EXPECT_EQ(picture->text(QAccessible::Description), "O");
}

TEST_F(AccessibleTest, PointFindsTheShownPictureUnderIt) {
    const QPoint origin = Widget(form_)->mapToGlobal(QPoint(0, 0));
    QAccessibleInterface* surface = Surface();
    QAccessibleInterface* at = surface->childAt(origin.x() + 35, origin.y() + 45);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->text(QAccessible::Name), "Клетка 5");
    // Where only a hidden picture stands there is none.
    EXPECT_EQ(surface->childAt(origin.x() + 95, origin.y() + 45), nullptr);
    // A widget sits above the surface.
    shown_->SetBounds(190, 0, 50, 50);
    EXPECT_EQ(surface->childAt(origin.x() + 205, origin.y() + 15)->object(), Widget(edit_));
}

TEST_F(AccessibleTest, PressClicksAShownPictureOnceTheReaderHasItsAnswer) {
    int clicks = 0;
    shown_->OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, shown_);
        ++clicks;
    };
    hidden_->OnClick = [&](TObject*) { ADD_FAILURE() << "a hidden picture took a press"; };
    QAccessibleInterface* picture = ChildNamed("Клетка 5", QAccessible::Graphic);
    QAccessibleActionInterface* action = picture->actionInterface();
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);

    QAccessibleActionInterface* hiddenAction =
        ChildNamed("Клетка 6", QAccessible::Graphic)->actionInterface();
    EXPECT_TRUE(hiddenAction->actionNames().isEmpty());
    hiddenAction->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();

    // A picture that takes no clicks offers no press.
    shown_->OnClick = nullptr;
    EXPECT_TRUE(action->actionNames().isEmpty());
}

// While another window is modal the form takes no click, and so no press either: none offered,
// none carried out, also of a press asked for just before the modal window came up.
TEST_F(AccessibleTest, NoPressWhileAModalWindowIsUp) {
    int clicks = 0;
    shown_->OnClick = [&](TObject*) { ++clicks; };
    QAccessibleActionInterface* action =
        ChildNamed("Клетка 5", QAccessible::Graphic)->actionInterface();
    ASSERT_NE(action, nullptr);
    TForm dialog(app_.get());
    QStringList offered{"(not asked)"};
    int clicksWhileModal = -1;
    action->doAction(QAccessibleActionInterface::pressAction());
    QTimer::singleShot(0, [&] {
        offered = action->actionNames();
        action->doAction(QAccessibleActionInterface::pressAction());
        QCoreApplication::processEvents();
        clicksWhileModal = clicks;
        dialog.Close();
    });
    dialog.ShowModal();
    EXPECT_TRUE(offered.isEmpty()) << offered.join(", ").toStdString();
    EXPECT_EQ(clicksWhileModal, 0);
    EXPECT_EQ(clicks, 0);
    // Once the modal window has gone the press works again.
    ASSERT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    action->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
}

// The picture under the keyboard's highlight holds the focus: a reader hears of it as the
// highlight comes, moves or finds another picture shown in its place, and of the window once
// no picture holds it. Heard through the layer's recorder, with no reader on this platform.
TEST_F(AccessibleTest, TheHighlightedPictureHoldsTheFocus) {
    vcl::testing::AccessibilityRecorder heard;
    // Told once the change is done, from the event loop.
    auto focusHeard = [&] {
        QCoreApplication::processEvents();
        std::vector<std::string> names;
        for (const auto& e : heard.Events(QAccessible::Focus))
            names.push_back((e.name + "|" + e.description).toStdString());
        heard.Clear();
        return names;
    };
    auto focused = [&](const char* name) {
        QAccessibleInterface* picture = ChildNamed(name, QAccessible::Graphic);
        return picture->state().focused;
    };
    const TRect place5{10, 20, 60, 70}, place6{70, 20, 120, 70};
    hidden_->OnClick = [](TObject*) {};
    shown_->Hide();
    shown_->Show();
    EXPECT_EQ(focusHeard(), std::vector<std::string>{}) << "no highlight, no focus";

    form_->ShowFocusFrame(place5);
    EXPECT_EQ(form_->FocusedPicture(), shown_);
    EXPECT_EQ(focusHeard(), std::vector<std::string>{"Клетка 5|X"});
    EXPECT_TRUE(focused("Клетка 5"));
    EXPECT_EQ(Surface()->focusChild(), ChildNamed("Клетка 5", QAccessible::Graphic));
    form_->ShowFocusFrame(place5);
    EXPECT_EQ(focusHeard(), std::vector<std::string>{}) << "heard again where nothing moved";

    // Where no picture is shown the window holds the focus, until one is shown there.
    form_->ShowFocusFrame(place6);
    EXPECT_EQ(form_->FocusedPicture(), nullptr);
    EXPECT_EQ(focusHeard(), std::vector<std::string>{"|"});
    hidden_->Show();
    EXPECT_EQ(focusHeard(), std::vector<std::string>{"Клетка 6|O"});
    EXPECT_FALSE(ChildNamed("Клетка 5", QAccessible::Graphic)->state().focused);

    // Another picture in the highlighted place, the one there hidden first: the new one holds
    // the focus, as it reads now, and the moment between goes unheard.
    hidden_->Hide();
    shown_->SetBounds(70, 20, 50, 50);
    EXPECT_EQ(focusHeard(), std::vector<std::string>{"Клетка 5|X"});

    form_->HideFocusFrame();
    EXPECT_EQ(focusHeard(), std::vector<std::string>{"|"});
    EXPECT_EQ(form_->FocusedPicture(), nullptr);
    EXPECT_FALSE(focused("Клетка 5"));
}

TEST_F(AccessibleTest, PressOfAPictureThatWentDoesNothing) {
    bool clicked = false;
    shown_->OnClick = [&](TObject*) { clicked = true; };
    QAccessibleInterface* picture = ChildNamed("Клетка 5", QAccessible::Graphic);
    const QAccessible::Id id = QAccessible::uniqueId(picture);
    picture->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    delete shown_; // freed before its form, it leaves the form's keeping
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
    EXPECT_EQ(Surface()->childCount(), 2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(clicked);
}

} // namespace

// A picture read as a button: pressable while it takes clicks, unavailable otherwise.
TEST_F(AccessibleTest, APictureReadAsAButtonIsUnavailableWhileItTakesNoClick) {
    shown_->SetAccessibleRole(TAccessibleRole::Button);
    QAccessibleInterface* picture = ChildNamed("Клетка 5", QAccessible::Button);
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->state().disabled);
    shown_->OnClick = [](TObject*) {};
    EXPECT_FALSE(picture->state().disabled);
    EXPECT_FALSE(picture->actionInterface()->actionNames().isEmpty());
    EXPECT_FALSE(ChildNamed("Клетка 6", QAccessible::Graphic)->state().disabled)
        << "a graphic is no button to be unavailable";
}

// What a form tells a screen reader comes once the handler is done, after the focus it moved,
// from a notification named by the news and listed after the pictures; a hidden form tells
// nothing. The form's role and description are its own.
TEST_F(AccessibleTest, NewsIsToldAfterTheFocusByANotification) {
    vcl::testing::AccessibilityRecorder heard;
    form_->ShowFocusFrame(TRect{10, 20, 60, 70});
    form_->TellScreenReader("Клетка 5: крестик.");
    EXPECT_TRUE(heard.Events().empty()) << "told before the handler was done";
    QCoreApplication::processEvents();
    std::vector<std::string> told;
    for (const auto& e : heard.Events())
        told.push_back(std::to_string(e.type) + " " + std::to_string(e.role) + " " +
                       e.name.toStdString());
    const std::string focus = std::to_string(QAccessible::Focus) + " " +
                              std::to_string(QAccessible::Graphic) + " Клетка 5";
    const std::string news = std::to_string(QAccessible::ObjectShow) + " " +
                             std::to_string(QAccessible::Notification) + " Клетка 5: крестик.";
    EXPECT_EQ(told, (std::vector<std::string>{focus, news}));
    QAccessibleInterface* surface = Surface();
    ASSERT_EQ(surface->childCount(), 4);
    QAccessibleInterface* notification = surface->child(3);
    EXPECT_EQ(notification->role(), QAccessible::Notification);
    EXPECT_EQ(notification->text(QAccessible::Name), "Клетка 5: крестик.");
    EXPECT_EQ(surface->indexOfChild(notification), 3);
    EXPECT_EQ(notification->parent(), surface);

    heard.Clear();
    form_->Hide();
    form_->TellScreenReader("Компьютер: клетка 2, нолик.");
    QCoreApplication::processEvents();
    EXPECT_TRUE(heard.Events(QAccessible::ObjectShow).empty());

    EXPECT_EQ(surface->role(), QAccessible::Window);
    form_->SetAccessibleRole(TAccessibleRole::Dialog);
    form_->SetAccessibleDescription("Ход ноликов.");
    EXPECT_EQ(surface->role(), QAccessible::Dialog);
    EXPECT_EQ(surface->text(QAccessible::Description), "Ход ноликов.");
}

// A label reads its control by name once the control's widget is made, which a text box's
// waits for.
TEST_F(AccessibleTest, ALabelNamesItsControlOnceTheControlHasItsWidget) {
    TForm form(app_.get());
    auto* label = new TLabel(&form);
    label->SetCaption("Побед");
    auto* edit = new TEdit(&form);
    label->SetFocusControl(edit);
    form.Show();
    QCoreApplication::processEvents();
    const auto labels =
        QAccessible::queryAccessibleInterface(Widget(edit))->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->text(QAccessible::Name), "Побед");
}

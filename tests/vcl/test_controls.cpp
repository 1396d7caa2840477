// Controls whose widgets wait until they are needed: text boxes and memos keep what the game
// writes, and their widgets, made when the window shows them, a screen reader comes or a test
// asks, carry all of it, in the order the controls were made.
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/Testing.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vcl::testing;

namespace {

class WaitingWidgets : public testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<TApplication>();
        Application->Initialize();
        Application->CreateForm(form_);
    }
    void TearDown() override {
        QAccessible::setActive(false);
        app_.reset();
    }
    int MadeTextBoxes() const {
        return static_cast<int>(Widget(form_)->findChildren<QLineEdit*>().size());
    }
    // The controls that take the focus, in the order Tab goes through them from `first`.
    static std::vector<QWidget*> TabRound(QWidget* first) {
        std::vector<QWidget*> round{first};
        for (QWidget* w = first->nextInFocusChain(); w != first; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                round.push_back(w);
        return round;
    }

    TForm* form_ = nullptr;

private:
    std::unique_ptr<TApplication> app_;
};

} // namespace

TEST_F(WaitingWidgets, HiddenTextBoxesWaitAndTheirWidgetsCarryEverythingWritten) {
    auto* first = new TEdit(form_);
    auto* button = new TButton(form_);
    auto* second = new TEdit(form_);
    for (TEdit* edit : {first, second})
        edit->Hide();
    first->SetBounds(16, 8, 21, 21);
    first->SetText("X");
    first->SetEnabled(false);
    first->SetAccessibleName("Клетка 1");
    first->SetFont(TFont{"Arial", -19, clWindowText, DEFAULT_CHARSET});
    second->SetText(" ");

    form_->Show();
    EXPECT_EQ(MadeTextBoxes(), 0) << "a window that shows no text box makes none";
    EXPECT_EQ(first->Text(), "X");

    first->Show();
    ASSERT_EQ(MadeTextBoxes(), 2) << "the form's waiting controls are made together";
    QLineEdit* box = LineEdit(first);
    EXPECT_EQ(box->text().toStdString(), "X");
    EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(box->isVisibleTo(Widget(form_)));
    EXPECT_FALSE(LineEdit(second)->isVisibleTo(Widget(form_)));
    EXPECT_EQ(box->geometry(), QRect(16, 8, 21, 21));
    EXPECT_EQ(box->accessibleName().toStdString(), "Клетка 1");
    EXPECT_EQ(box->font().pixelSize(), 19);
    EXPECT_EQ(LineEdit(second)->text().toStdString(), " ");

    // Tab goes as the controls were made, though the button's widget came first.
    const std::vector<QWidget*> expected{box, Button(button), LineEdit(second)};
    EXPECT_EQ(TabRound(box), expected);

    // What the game writes afterwards goes straight to the widget.
    first->SetText("O");
    EXPECT_EQ(box->text().toStdString(), "O");
}

TEST_F(WaitingWidgets, AShownWindowFocusesItsFirstControlEvenWhenMadeLast) {
    auto* memo = new TMemo(form_);
    auto* button = new TButton(form_);
    memo->SetText("Memo1");
    memo->SetText("");
    memo->AddLine("первая");
    memo->AddLine("вторая");
    EXPECT_EQ(memo->Lines(), (std::vector<AnsiString>{"первая", "вторая"}));

    form_->Show();
    QPlainTextEdit* editor = Editor(memo);
    EXPECT_EQ(Widget(form_)->focusWidget(), editor) << "not the button, made before the memo";
    EXPECT_EQ(editor->toPlainText().toStdString(), "первая\nвторая");
    EXPECT_EQ(editor->textCursor().position(), 0) << "the caret starts at the top";
    EXPECT_EQ(TabRound(editor), (std::vector<QWidget*>{editor, Button(button)}));
    memo->AddLine("третья");
    EXPECT_EQ(memo->Lines(), (std::vector<AnsiString>{"первая", "вторая", "третья"}));
}

TEST_F(WaitingWidgets, AScreenReaderThatComesLaterFindsTheHiddenTextBoxes) {
    auto* edit = new TEdit(form_);
    edit->Hide();
    edit->SetText("X");
    form_->Show();
    ASSERT_EQ(MadeTextBoxes(), 0);
    QAccessible::setActive(true);
    ASSERT_EQ(MadeTextBoxes(), 1);
    EXPECT_EQ(LineEdit(edit)->text().toStdString(), "X");
    EXPECT_FALSE(LineEdit(edit)->isVisibleTo(Widget(form_)));
}

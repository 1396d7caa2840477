// The keys as handlers hear them: the codes the layer gives the keys, a form's own key event
// and its preview of its controls' keys, and a control's key event.
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/Testing.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vcl::testing;

namespace {

// A form with one text box, its keys noted as the form and the box hear them.
class Keys : public testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<TApplication>();
        Application->Initialize();
        Application->CreateForm(form_);
        form_->SetClientWidth(144);
        form_->SetClientHeight(120);
        edit_ = new TEdit(form_);
        edit_->SetBounds(56, 48, 40, 21);
        form_->OnKeyDown = [this](TObject* sender, Word& key, TShiftState shift) {
            EXPECT_EQ(sender, form_);
            heard.push_back("form " + std::to_string(key) + "/" + std::to_string(shift));
            if (key == formKeeps)
                key = 0;
        };
        edit_->OnKeyDown = [this](TObject* sender, Word& key, TShiftState) {
            EXPECT_EQ(sender, edit_);
            heard.push_back("edit " + std::to_string(key));
            if (key == editKeeps)
                key = 0;
        };
        form_->Show();
        QApplication::processEvents();
    }
    void TearDown() override { app_.reset(); }

    TForm* form_ = nullptr;
    TEdit* edit_ = nullptr;
    std::vector<std::string> heard;
    Word formKeeps = 0xFFFF, editKeeps = 0xFFFF;

private:
    std::unique_ptr<TApplication> app_;
};

} // namespace

TEST_F(Keys, EachKeyHasItsCode) {
    // The window itself holds the focus, and Tab finds no control to go to: the form hears
    // every key.
    edit_->SetEnabled(false);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        Word code;
        TShiftState shift;
    } cases[] = {
        {Qt::Key_Left, Qt::NoModifier, VK_LEFT, 0},
        {Qt::Key_Up, Qt::NoModifier, VK_UP, 0},
        {Qt::Key_Right, Qt::NoModifier, VK_RIGHT, 0},
        {Qt::Key_Down, Qt::KeypadModifier, VK_DOWN, 0},
        {Qt::Key_Return, Qt::NoModifier, VK_RETURN, 0},
        {Qt::Key_Enter, Qt::KeypadModifier, VK_RETURN, 0},
        {Qt::Key_Space, Qt::NoModifier, VK_SPACE, 0},
        {Qt::Key_Escape, Qt::NoModifier, VK_ESCAPE, 0},
        {Qt::Key_Tab, Qt::NoModifier, VK_TAB, 0},
        {Qt::Key_F1, Qt::NoModifier, VK_F1, 0},
        {Qt::Key_F12, Qt::ControlModifier, VK_F1 + 11, ssCtrl},
        {Qt::Key_F10, Qt::ShiftModifier, VK_F1 + 9, ssShift}, // no pop-up menu to open
        {Qt::Key_Menu, Qt::NoModifier, VK_APPS, 0},
        {Qt::Key_1, Qt::NoModifier, '1', 0},
        {Qt::Key_0, Qt::AltModifier, '0', ssAlt},
        {Qt::Key_7, Qt::KeypadModifier, VK_NUMPAD0 + 7, 0},
        {Qt::Key_Q, Qt::NoModifier, 'Q', 0},
        {Qt::Key_Home, Qt::NoModifier, 0, 0},
    };
    for (const Case& c : cases) {
        heard.clear();
        QTest::keyClick(Widget(form_)->windowHandle(), c.key, c.mods);
        // The modifiers come first, as keys of their own that have no code.
        ASSERT_FALSE(heard.empty()) << c.key;
        EXPECT_EQ(heard.back(), "form " + std::to_string(c.code) + "/" + std::to_string(c.shift))
            << c.key;
        EXPECT_EQ(heard.size(), c.mods == Qt::NoModifier || c.mods == Qt::KeypadModifier ? 1u : 2u);
    }
}

// Without preview the form hears nothing while its text box has the focus; with it the form
// hears first, then the box, and either can keep the key from the box.
TEST_F(Keys, AFormPreviewsItsControlsKeysOnlyWhenAsked) {
    QLineEdit* box = LineEdit(edit_);
    edit_->SetFocus();
    struct Case {
        bool preview;
        Word formKeeps, editKeeps;
        std::vector<std::string> heard;
        const char* text;
    } cases[] = {
        {false, 0xFFFF, 0xFFFF, {"edit 65"}, "a"},
        {true, 0xFFFF, 0xFFFF, {"form 65/0", "edit 65"}, "a"},
        {true, 'A', 0xFFFF, {"form 65/0"}, ""},
        {false, 0xFFFF, 'A', {"edit 65"}, ""},
    };
    for (const Case& c : cases) {
        edit_->SetText("");
        form_->KeyPreview = c.preview;
        formKeeps = c.formKeeps;
        editKeeps = c.editKeeps;
        heard.clear();
        QTest::keyClick(box, Qt::Key_A);
        EXPECT_EQ(heard, c.heard) << c.preview << " " << c.formKeeps << " " << c.editKeeps;
        EXPECT_EQ(edit_->Text(), c.text);
    }
    // A key the box leaves alone goes on to the form's window, which does not hear it again.
    form_->KeyPreview = true;
    formKeeps = editKeeps = 0xFFFF;
    heard.clear();
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(heard, (std::vector<std::string>{"form 27/0", "edit 27"}));
}

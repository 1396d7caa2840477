// The one way into the handlers and the error box: what a handler's error shows, what reaches
// the program's entry, the full stop rule, and the numbers as the error texts write them.
#include "vcl/Dispatch.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/Testing.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct ErrorBox {
    std::string caption, text;
};

// The application object with a title and one form, error boxes recorded instead of shown.
class DispatchTest : public testing::Test {
protected:
    void SetUp() override {
        app_ = std::make_unique<TApplication>();
        Application->Initialize();
        Application->SetTitle("Крестики-Нолики");
        Application->OnErrorBox = [this](const AnsiString& caption, const AnsiString& text) {
            errors.push_back({caption, text});
        };
        Application->CreateForm(form_);
    }
    void TearDown() override { app_.reset(); }

    std::vector<ErrorBox> errors;
    TForm* form_ = nullptr;

private:
    std::unique_ptr<TApplication> app_;
};

} // namespace

TEST(ErrorBox, FullStopRule) {
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"Нет файла.", "Нет файла."},
        {"Стоп!", "Стоп!"},
        {"конец ", "конец "},
        {"буква", "буква."},
        {"letter", "letter."},
        {"No MCI device open", "No MCI device open."},
        {"(скобка)", "(скобка)"},
        {"вопрос?", "вопрос?."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorBoxText(c.message), c.shown) << '"' << c.message << '"';
}

TEST_F(DispatchTest, HandlerErrorsReachTheErrorBoxAndTheApplicationGoesOn) {
    Application->OnErrorBox = nullptr; // the real box this time
    std::string caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle().toStdString();
        text = box->text().toStdString();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    auto* menu = new TPopupMenu(form_);
    TMenuItem* item = menu->Items().Add("N5", "Выключен");
    item->OnClick = [](TObject*) { throw EMCIDeviceError("No MCI device open"); };
    vcl::testing::Action(item)->trigger();
    EXPECT_EQ(caption, "Крестики-Нолики");
    EXPECT_EQ(text, "No MCI device open.");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, 1);

    // Anything that is not the game's own error shows an empty box.
    Application->OnErrorBox = [this](const AnsiString& c, const AnsiString& t) {
        errors.push_back({c, t});
    };
    Dispatch([] { throw std::runtime_error("boom"); });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "");
}

TEST_F(DispatchTest, FailuresReachingTheEntryShowTheirBoxAndEndWithCodeZero) {
    EXPECT_EQ(RunEntry([] { throw Exception("Нет окна"); }), 0);
    EXPECT_EQ(RunEntry([] { throw 42; }), 0);
    EXPECT_EQ(RunEntry([] {}), 0);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].caption, "Крестики-Нолики");
    EXPECT_EQ(errors[0].text, "Нет окна.");
    EXPECT_EQ(errors[1].text, "");
}

namespace {
// A window that looks at its own reference while it is being created.
struct Probe : TForm {
    explicit Probe(TApplication* a) : TForm(a) {
        OnCreate = [this](TObject*) { seenSelf = Self == this; };
    }
    static inline Probe* Self = nullptr;
    bool seenSelf = false;
};
} // namespace

TEST_F(DispatchTest, FormReferenceIsSetBeforeItsCreationHandlerRuns) {
    Application->CreateForm(Probe::Self);
    EXPECT_TRUE(Probe::Self->seenSelf);
    EXPECT_EQ(Application->MainForm(), form_) << "the first form made stays the main form";
}

TEST(NumbersAsText, GeneralFormatWithoutTrailingZeros) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{0.0, "0"},
                 {1.0, "1"},
                 {12.0, "12"},
                 {-3.0, "-3"},
                 {0.5, "0.5"},
                 {2.25, "2.25"},
                 {1e15, "1E+15"},
                 {123456789012345.0, "123456789012345"},
                 {1.0 / 3, "0.333333333333333"}};
    for (const Case& c : cases)
        EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
    EXPECT_EQ(IntToStr(2), "2");
}

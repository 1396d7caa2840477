// The pop-up menu, the results window and the help and about window.
#include "fixture.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

struct MenuRow {
    int level;
    const char* name;
    const char* caption;
    enum Kind { Submenu, Command, Separator, Display } kind;
};

const MenuRow kMenu[] = {
    {1, "N16", "Игра", MenuRow::Submenu},
    {2, "N1", "Новая игра", MenuRow::Command},
    {2, "N6", "Ход компьютеру", MenuRow::Command},
    {2, "N27", "-", MenuRow::Separator},
    {2, "N12", "Победы:", MenuRow::Submenu},
    {3, "N14", "0", MenuRow::Display},
    {2, "N13", "Поражения:", MenuRow::Submenu},
    {3, "N01", "0", MenuRow::Display},
    {2, "N28", "Тип игры", MenuRow::Submenu},
    {3, "N29", "Автомат", MenuRow::Command},
    {3, "N30", "Полуавтомат", MenuRow::Command},
    {3, "N31", "Ручной", MenuRow::Command},
    {2, "N35", "-", MenuRow::Separator},
    {2, "N34", "Помощь", MenuRow::Command},
    {1, "N15", "Настройки", MenuRow::Submenu},
    {2, "N8", "Интеллект", MenuRow::Submenu},
    {3, "N9", "Есть", MenuRow::Command},
    {3, "N10", "Нет ", MenuRow::Command},
    {2, "N3", "Графический режим", MenuRow::Submenu},
    {3, "N4", "Включен", MenuRow::Command},
    {3, "N5", "Выключен", MenuRow::Command},
    {3, "N36", "Глюк", MenuRow::Command},
    {2, "N25", "-", MenuRow::Separator},
    {2, "N18", "Звук", MenuRow::Submenu},
    {3, "N19", "Есть", MenuRow::Command},
    {3, "N20", "Нет", MenuRow::Command},
    {2, "N2", "Музыка", MenuRow::Submenu},
    {3, "N21", "стоп", MenuRow::Command},
    {3, "N22", "плей", MenuRow::Command},
    {2, "N24", "-", MenuRow::Separator},
    {2, "N17", "Отладка", MenuRow::Submenu},
    {3, "swy1", "swy", MenuRow::Submenu},
    {4, "N011", "0", MenuRow::Display},
    {3, "a1", "a", MenuRow::Submenu},
    {4, "N02", "0", MenuRow::Display},
    {3, "b1", "b", MenuRow::Submenu},
    {4, "N03", "0", MenuRow::Display},
    {3, "c1", "c", MenuRow::Submenu},
    {4, "N04", "0", MenuRow::Display},
    {3, "d1", "d", MenuRow::Submenu},
    {4, "N05", "0", MenuRow::Display},
    {3, "e1", "e", MenuRow::Submenu},
    {4, "N06", "0", MenuRow::Display},
    {3, "f1", "f", MenuRow::Submenu},
    {4, "N07", "0", MenuRow::Display},
    {3, "g1", "g", MenuRow::Submenu},
    {4, "N08", "0", MenuRow::Display},
    {3, "h1", "h", MenuRow::Submenu},
    {4, "N09", "0", MenuRow::Display},
    {3, "j1", "j", MenuRow::Submenu},
    {4, "N010", "0", MenuRow::Display},
    {1, "N23", "-", MenuRow::Separator},
    {1, "N33", "О программе..", MenuRow::Command},
    {1, "N32", "-", MenuRow::Separator},
    {1, "N7", "Выход", MenuRow::Command},
};

void Flatten(TMenuItem* item, int level, std::vector<std::pair<int, TMenuItem*>>& out) {
    for (int i = 0; i < item->Count(); ++i) {
        out.emplace_back(level, item->Items(i));
        Flatten(item->Items(i), level + 1, out);
    }
}

} // namespace

using PopupMenu = GameTest;

TEST_F(PopupMenu, TreeAsLoaded) {
    std::vector<std::pair<int, TMenuItem*>> items;
    Flatten(&Form1->PopupMenu1->Items(), 1, items);
    ASSERT_EQ(items.size(), std::size(kMenu));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuRow& row = kMenu[i];
        auto [level, item] = items[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(level, row.level);
        EXPECT_EQ(item->Name, row.name);
        EXPECT_EQ(item->Caption(), row.caption);
        EXPECT_EQ(item->Count() > 0, row.kind == MenuRow::Submenu);
        EXPECT_EQ(item->IsSeparator(), row.kind == MenuRow::Separator);
        EXPECT_EQ(Action(item)->isSeparator(), row.kind == MenuRow::Separator);
        EXPECT_EQ(static_cast<bool>(item->OnClick), row.kind == MenuRow::Command);
        EXPECT_EQ(Action(item)->text().toStdString(),
                  row.kind == MenuRow::Separator ? "" : row.caption);
        EXPECT_TRUE(Action(item)->isEnabled());
        EXPECT_FALSE(Action(item)->isCheckable());
        EXPECT_TRUE(Action(item)->shortcut().isEmpty());
    }
}

// What each command runs, seen through what it changes.
TEST_F(PopupMenu, CommandsRunTheirHandlers) {
    struct Case {
        TMenuItem* TForm1::*item;
        std::function<bool()> done;
    } cases[] = {
        {&TForm1::N31, [] { return Form1->Game.GameType == Manual; }},
        {&TForm1::N30, [] { return Form1->Game.GameType == SemiAutomatic; }},
        {&TForm1::N29, [] { return Form1->Game.GameType == Automatic; }},
        {&TForm1::N10, [] { return Form1->Game.Intelligence == 0.0; }},
        {&TForm1::N9, [] { return Form1->Game.Intelligence == 1.0; }},
        {&TForm1::N19, [] { return Form1->Game.SoundOn == 1.0; }},
        {&TForm1::N20, [] { return Form1->Game.SoundOn == 0.0; }},
        {&TForm1::N5, [] { return Form1->Game.GraphicMode == 0.0; }},
        {&TForm1::N4, [] { return Form1->Game.GraphicMode == 1.0; }},
        {&TForm1::N36, [] { return Form1->GlitchMode == 1.0; }},
        {&TForm1::N6, [] { return !Form1->Game.Board.AllEmpty(); }},
        {&TForm1::N1, [] { return Form1->Game.Board.AllEmpty(); }},
        {&TForm1::N7, [] { return Application->Terminated(); }},
    };
    for (const Case& c : cases) {
        Action(Form1->*c.item)->trigger();
        EXPECT_TRUE(c.done()) << (Form1->*c.item)->Name;
    }
    // Display and submenu items run nothing.
    const GameState before = Form1->Game;
    for (TMenuItem* item :
         {Form1->N14, Form1->N01, Form1->N011, Form1->N010, Form1->N12, Form1->N17})
        Action(item)->trigger();
    EXPECT_EQ(Form1->Game, before);
    // Nor do the display mode, intelligence or glitch commands touch a caption.
    Tick();
    std::vector<std::string> captions;
    std::vector<std::pair<int, TMenuItem*>> items;
    Flatten(&Form1->PopupMenu1->Items(), 1, items);
    for (auto& [level, item] : items)
        captions.push_back(item->Caption());
    Form1->N36Click(Form1->N36);
    Form1->N5Click(Form1->N5);
    Form1->N10Click(Form1->N10);
    Tick();
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].second->Caption(), captions[i]);
}

using ResultsWindow = GameTest;

TEST_F(ResultsWindow, AsDesigned) {
    EXPECT_EQ(Form3->Caption(), "Результаты игры");
    EXPECT_EQ(Form3->Left(), 390);
    EXPECT_EQ(Form3->Top(), 189);
    EXPECT_EQ(Form3->Width(), 310);
    EXPECT_EQ(Form3->Height(), 209);
    EXPECT_EQ(Form3->BorderStyle(), TFormBorderStyle::bsSizeable);
    EXPECT_EQ(Form3->BorderIcons(), biSystemMenu | biMinimize | biMaximize);
    EXPECT_FALSE(Form3->Visible());
    struct Row {
        TControl* control;
        QRect bounds;
        const char* text;
    } rows[] = {
        {Form3->Label2, QRect(56, 56, 0, 0), "Побед"},
        {Form3->Label3, QRect(32, 96, 0, 0), "Поражений"},
        {Form3->Edit1, QRect(144, 56, 121, 34), "Edit1"},
        {Form3->Edit2, QRect(144, 96, 121, 34), "Edit2"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.control->Left(), r.bounds.left()) << r.text;
        EXPECT_EQ(r.control->Top(), r.bounds.top()) << r.text;
        if (r.bounds.width()) {
            EXPECT_EQ(BoundsRect(r.control), r.bounds) << r.text;
        }
    }
    EXPECT_EQ(Form3->Label2->Caption(), "Побед");
    EXPECT_EQ(Form3->Edit2->Text(), "Edit2");
    EXPECT_EQ(Form3->Label1->Left(), 104);
    EXPECT_EQ(Form3->Label1->Top(), 16);
    EXPECT_EQ(Form3->Label1->Font().Name, "Arial");
    EXPECT_EQ(Form3->Label1->Font().Height, -19);
    EXPECT_EQ(Form3->Edit1->Font().Name, "Comic Sans MS");
    // The font as the shown window has it.
    Form3->Show();
    EXPECT_EQ(LineEdit(Form3->Edit1)->font().pixelSize(), 19);
    Form3->Hide();
    EXPECT_FALSE(LineEdit(Form3->Edit1)->isReadOnly());
}

TEST_F(ResultsWindow, TypedCountsChangeNothingAndAreGoneNextTime) {
    Form1->Game.GameType = Manual;
    for (int n : {1, 4, 2, 5})
        Form1->Cells[static_cast<std::size_t>(n - 1)].Edit->Click();
    Form1->Edit3->Click();
    Tick([] {
        Form3->Edit1->SetFocus();
        QTest::keyClick(LineEdit(Form3->Edit1), Qt::Key_7);
    });
    EXPECT_EQ(Form3->Edit1->Text(), "17");
    EXPECT_EQ(Form1->Game.Wins, 1.0);
    Form1->N1Click(Form1->N1);
    for (int n : {1, 4, 2, 5, 9, 6})
        Form1->Cells[static_cast<std::size_t>(n - 1)].Edit->Click();
    const auto shown = Tick();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "ВЫ ПРОИГРАЛИ!");
    EXPECT_EQ(shown[0].wins, "1");
    EXPECT_EQ(shown[0].losses, "1");
}

using HelpWindow = GameTest;

namespace {
const std::vector<std::string> kHelp = {
    "Жмыкайте по полям, чтобы ставить кресты в авто- ",
    "и полуавтоматическом режимах, и ставить нолики ",
    "в  ручном    режиме.Чтобы переключать звук, нажмите ",
    "вкл/выкл в меню Настройки-Звук. Для выбора музыки ",
    "нажимайте клавиши 1-9 на клавиатуре.в меню ",
    "Настройки-Музыка. Для переключения интеллекта ",
    "(своего или машинного) воспользуйтесь меню Настройки",
    "-Интеллект.Для переключения графических режимов ",
    " воспользуй-тесь меню Настройки-Граф.режим.",
    "Для переключения режима игры зайдите в меню Игра-Тип игры. ",
    "Назначение функций Новая игра и Ход компьютеру ",
    "понятно из названия :). УДАЧИ!",
};
} // namespace

TEST_F(HelpWindow, AsDesigned) {
    EXPECT_EQ(Form2->BorderStyle(), TFormBorderStyle::bsSingle);
    EXPECT_EQ(Form2->ClientWidth(), 420);
    EXPECT_EQ(Form2->ClientHeight(), 212);
    EXPECT_EQ(Form2->Left(), 320);
    EXPECT_EQ(Form2->Top(), 172);
    EXPECT_EQ(BoundsRect(Form2->Memo1), QRect(0, 8, 417, 169));
    EXPECT_EQ(BoundsRect(Form2->Button1), QRect(176, 184, 75, 25));
    EXPECT_EQ(Form2->Button1->Caption(), "Усвоил");
    QPushButton* button = Button(Form2->Button1);
    EXPECT_FALSE(button->isDefault() || button->autoDefault());
    QPlainTextEdit* memo = Editor(Form2->Memo1);
    EXPECT_FALSE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The caption bar asks for the class library's default buttons and the window menu.
    const Qt::WindowFlags flags = Widget(Form2)->windowFlags();
    for (Qt::WindowType hint : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
        EXPECT_TRUE(flags & hint) << hint;
    EXPECT_FALSE(Form2->Visible());
    // Its client size is what it was made with, also once the frame is known.
    Form2->Show();
    ProcessEvents();
    ASSERT_NE(FrameMargins(Form2), QMargins()) << "the offscreen platform reports a frame";
    EXPECT_EQ(Widget(Form2)->size(), QSize(420, 212));
    EXPECT_EQ(Form2->Width(), 420 + FrameMargins(Form2).left() + FrameMargins(Form2).right());
    Form2->Hide();
}

TEST_F(HelpWindow, EachCommandShowsOnlyItsOwnText) {
    struct Seen {
        std::string caption;
        std::vector<std::string> lines;
    };
    std::vector<Seen> seen;
    WhileModal([&] {
        seen.push_back({Form2->Caption(), Form2->Memo1->Lines()});
        EXPECT_EQ(Editor(Form2->Memo1)->verticalScrollBar()->value(), 0) << "read from the top";
        // Whatever the user types is gone at the next showing.
        Form2->Memo1->SetFocus();
        QTest::keyClick(Editor(Form2->Memo1), Qt::Key_Return);
        QTest::keyClick(Editor(Form2->Memo1), Qt::Key_Z);
    });
    Form1->N34Click(Form1->N34);
    Form1->N33Click(Form1->N33);
    Form1->N34Click(Form1->N34);
    StopWatchingModal();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].caption, "ПОМОЩЬ");
    EXPECT_EQ(seen[0].lines, kHelp);
    EXPECT_EQ(seen[1].caption, "О Программе");
    ASSERT_EQ(seen[1].lines.size(), 5u);
    EXPECT_EQ(seen[1].lines[0], "Эта программа написана:");
    EXPECT_EQ(seen[1].lines[1].substr(0, 3), "\t\t ");
    EXPECT_GT(seen[1].lines[1].size(), 3u);
    EXPECT_EQ(seen[1].lines[2], "Дизайн от:");
    EXPECT_EQ(seen[1].lines[3].substr(0, 3), "\t\t ");
    EXPECT_EQ(seen[1].lines[4], "\t\t\t\tверсия 3.5");
    EXPECT_EQ(seen[2].lines, kHelp);
    EXPECT_FALSE(Form2->Visible());
}

TEST_F(HelpWindow, UsvoilClosesItAndTheTickGoesOnMeanwhile) {
    vcl::testing::HoldTimers(false); // the real timer, firing in the help window's loop
    ASSERT_TRUE(Form1->Timer1->Enabled());
    Form1->Game.GameType = SemiAutomatic;
    Form1->Edit1->Click();
    bool shownWhileOpen = false;
    QTimer::singleShot(50, [&] {
        shownWhileOpen = Form1->Edit1->Text() == "X";
        QTest::mouseClick(Button(Form2->Button1), Qt::LeftButton);
    });
    Form1->N34Click(Form1->N34);
    EXPECT_TRUE(shownWhileOpen) << "ticks run while the help is up";
    EXPECT_FALSE(Form2->Visible());
}

// From the keyboard: the caret starts at the top where the view is, Tab goes on to "Усвоил",
// and Space or Enter there closes the window.
TEST_F(HelpWindow, KeyboardReadsTheTextAndClosesTheWindow) {
    for (Qt::Key closing : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        int caret = -1, scrolled = -1;
        bool buttonFocused = false, closedByKey = false;
        std::string text;
        QTimer::singleShot(0, [&] {
            QPlainTextEdit* memo = Editor(Form2->Memo1);
            QWindow* window = Widget(Form2)->windowHandle();
            Form2->Memo1->SetFocus();
            caret = memo->textCursor().position();
            QTest::keyClick(window, Qt::Key_Right);
            scrolled = memo->verticalScrollBar()->value();
            QTest::keyClick(window, Qt::Key_Tab);
            buttonFocused = Widget(Form2)->focusWidget() == Widget(Form2->Button1);
            text = Form2->Memo1->Text();
            Form2->Button1->SetFocus();
            QTest::keyClick(window, closing);
            closedByKey = !Form2->Visible();
            if (!closedByKey)
                Form2->Close();
        });
        Form1->N34Click(Form1->N34);
        const std::string key = QKeySequence(closing).toString().toStdString();
        EXPECT_EQ(caret, 0) << key;
        EXPECT_EQ(scrolled, 0) << key << ": the first key scrolled the view";
        EXPECT_TRUE(buttonFocused) << key;
        EXPECT_EQ(text.find('\t'), std::string::npos) << key << ": Tab typed into the text";
        EXPECT_TRUE(closedByKey) << key;
    }
}

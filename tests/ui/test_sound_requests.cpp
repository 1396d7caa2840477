// The game's sound requests: who asks for which file, the music keys and commands, and what a
// file that cannot be played leaves behind: an error box once the handler is done, and the
// game going on as if the sound had played.
#include "fixture.h"
#include "tests/audio/fixtures.h"
#include "tests/checks.h"
#include "vcl/MediaPlayer.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <string>

namespace {

// A short sine as a WAV file.
void WriteWav(const std::string& name, double seconds) {
    sound_fixtures::WriteFile(name, sound_fixtures::Wav({{600.0, seconds}}));
}

} // namespace

class SoundRequests : public GameTest {
protected:
    void SetUp() override {
        folder_ = std::make_unique<test_checks::ScratchFolder>("kn-sound");
        GameTest::SetUp();
    }
    void TearDown() override {
        GameTest::TearDown();
        folder_.reset();
    }
    // Runs a handler as the window would, noting the board at the moment each box shows.
    std::vector<std::string> boardsAtBoxes;
    void Run(const std::function<void()>& handler) {
        Application->OnErrorBox = [this](const AnsiString& caption, const AnsiString& text) {
            errors.push_back({caption, text});
            boardsAtBoxes.push_back(BoardText(Form1->Game.Board));
        };
        Dispatch(handler);
    }
    std::unique_ptr<test_checks::ScratchFolder> folder_;
};

// Every caller of a sound, with the file missing: the box names the file, comes once the
// handler has finished, and the handler's other steps all ran.
TEST_F(SoundRequests, MissingFilesAreReportedAndTheGameGoesOn) {
    Form1->N19Click(Form1->N19);
    struct Case {
        const char* what;
        std::function<void()> before, handler;
        const char* file;
        std::function<bool()> wentOn;
    } cases[] = {
        {"automatic cross", [] {}, [] { Form1->Edit1Click(Form1->Edit1); }, "05.wav",
         [] {
             return Form1->Game.Board[1] == Cross &&
                    BoardText(Form1->Game.Board).find('O') != std::string::npos &&
                    Form1->Game.NoughtToMove == 0.0;
         }},
        {"manual cross",
         [] {
             Form1->N1Click(Form1->N1);
             Form1->Game.GameType = Manual;
         },
         [] { Form1->Edit2Click(Form1->Edit2); }, "05.wav",
         [] { return Form1->Game.Board[2] == Cross && Form1->Game.NoughtToMove == 1.0; }},
        {"manual nought", [] {}, [] { Form1->Edit3Click(Form1->Edit3); }, "06.wav",
         [] { return Form1->Game.Board[3] == Nought && Form1->Game.NoughtToMove == 0.0; }},
        {"computer opens",
         [] {
             Form1->N1Click(Form1->N1);
             Form1->Game.GameType = Automatic;
         },
         [] { Form1->N6Click(Form1->N6); }, "06.wav",
         [] {
             return BoardText(Form1->Game.Board).find('O') != std::string::npos &&
                    Form1->Game.NoughtToMove == 0.0;
         }},
        {"new game", [] { Form1->Timer1->SetEnabled(false); }, [] { Form1->N1Click(Form1->N1); },
         "04.wav",
         [] { return BoardText(Form1->Game.Board) == "........." && Form1->Timer1->Enabled(); }},
        {"music key", [] {},
         [] {
             Word key = '4';
             Form1->FormKeyDown(Form1, key, 0);
         },
         "4.mp3", [] { return !Form1->MediaPlayer3->IsOpen(); }},
    };
    for (const Case& c : cases) {
        errors.clear();
        boardsAtBoxes.clear();
        errors.clear();
        c.before();
        errors.clear(); // "Новая игра" in the preparation asks for its own sound
        boardsAtBoxes.clear();
        Run(c.handler);
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_EQ(errors[0].caption, "Крестики-Нолики");
        EXPECT_EQ(errors[0].text, test_checks::MissingFileMessage(c.file)) << c.what;
        EXPECT_TRUE(c.wentOn()) << c.what;
        EXPECT_EQ(boardsAtBoxes[0], BoardText(Form1->Game.Board))
            << c.what << ": the box comes after the handler";
    }
}

TEST_F(SoundRequests, MissingResultSoundStillShowsTheResultsWindow) {
    Form1->N19Click(Form1->N19);
    Form1->Game.GameType = Manual;
    for (int n : {1, 4, 2, 5})
        Form1->Cells[static_cast<std::size_t>(n - 1)].Edit->Click();
    errors.clear();
    Application->OnErrorBox = [this](const AnsiString& caption, const AnsiString& text) {
        errors.push_back({caption, text});
    };
    Form1->Edit3->Click();
    errors.clear();
    bool boxBeforeWindow = false;
    const auto shown = Tick([&] { boxBeforeWindow = !errors.empty(); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "ВЫ ПОБЕДИЛИ!");
    EXPECT_FALSE(boxBeforeWindow);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, test_checks::MissingFileMessage("02.mp3"));
    // The rest of the tick ran too: the pictures show the winning cross.
    EXPECT_TRUE(Form1->Image13->Visible());
}

TEST_F(SoundRequests, SoundOffAsksForNothing) {
    Form1->Game.GameType = Manual;
    for (int n : {1, 4, 2, 5, 3})
        Form1->Cells[static_cast<std::size_t>(n - 1)].Edit->Click();
    Tick();
    Form1->N1Click(Form1->N1);
    Form1->N6Click(Form1->N6);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(Form1->MediaPlayer1->IsOpen());
    EXPECT_FALSE(Form1->MediaPlayer2->IsOpen());
    // Music does not ask the sound setting.
    Word key = '1';
    Form1->FormKeyDown(Form1, key, 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, test_checks::MissingFileMessage("1.wav"));
}

TEST_F(SoundRequests, EffectsResultsAndMusicPlayOnTheirOwnPlayers) {
    for (const char* name : {"04.wav", "05.wav", "06.wav", "1.wav", "2.wav"})
        WriteWav(name, 5.0);
    Form1->N19Click(Form1->N19);
    Form1->Game.GameType = Manual;
    Form1->Edit1Click(Form1->Edit1);
    EXPECT_EQ(Form1->MediaPlayer1->FileName, "05.wav");
    EXPECT_TRUE(Form1->MediaPlayer1->IsPlaying());
    Form1->Edit2Click(Form1->Edit2);
    EXPECT_EQ(Form1->MediaPlayer1->FileName, "06.wav");
    Form1->N1Click(Form1->N1);
    EXPECT_EQ(Form1->MediaPlayer2->FileName, "04.wav");
    EXPECT_TRUE(Form1->MediaPlayer2->IsPlaying());
    Word key = '2';
    Form1->FormKeyDown(Form1, key, 0);
    EXPECT_EQ(Form1->MediaPlayer3->FileName, "2.wav");
    EXPECT_TRUE(Form1->MediaPlayer3->IsPlaying());
    EXPECT_TRUE(Form1->MediaPlayer1->IsPlaying() && Form1->MediaPlayer2->IsPlaying())
        << "the three players sound together";
    EXPECT_TRUE(errors.empty());
    // In Automatic the computer's reply is silent: only the cross's effect is asked for.
    Form1->N29Click(Form1->N29);
    Form1->MediaPlayer1->FileName.clear();
    Form1->Edit5Click(Form1->Edit5);
    EXPECT_EQ(Form1->MediaPlayer1->FileName, "05.wav");
}

TEST_F(SoundRequests, MusicCommands) {
    // "стоп" before any piece: no device open.
    Run([] { Form1->N21Click(Form1->N21); });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "No MCI device open.");
    // "плей" does nothing until a piece has been started by its key.
    Run([] { Form1->N22Click(Form1->N22); });
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(Form1->MusicPlayFlag, 0.0);

    WriteWav("3.wav", 5.0);
    Word key = '3';
    Form1->FormKeyDown(Form1, key, 0);
    EXPECT_EQ(Form1->MusicPlayFlag, 1.0);
    ASSERT_TRUE(Form1->MediaPlayer3->IsPlaying());
    Form1->N21Click(Form1->N21);
    EXPECT_TRUE(Form1->MediaPlayer3->IsPaused());
    Form1->N21Click(Form1->N21);
    EXPECT_TRUE(Form1->MediaPlayer3->IsPlaying());
    Form1->N21Click(Form1->N21);
    Form1->N22Click(Form1->N22);
    EXPECT_TRUE(Form1->MediaPlayer3->IsPlaying()) << "плей goes on with a paused piece";
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(SoundRequests, OnlyTheMainKeyboardDigitsChooseMusicAndOnlyWhileTheWindowHasTheFocus) {
    Form1->Show();
    ProcessEvents();
    QWidget* window = Widget(Form1);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* file; // nullptr: no music
    } cases[] = {
        {Qt::Key_1, Qt::NoModifier, "1.wav"},     {Qt::Key_9, Qt::NoModifier, "9.mid"},
        {Qt::Key_5, Qt::NoModifier, "5.mp3"},     {Qt::Key_0, Qt::NoModifier, nullptr},
        {Qt::Key_7, Qt::KeypadModifier, nullptr}, {Qt::Key_A, Qt::NoModifier, nullptr},
        {Qt::Key_F1, Qt::NoModifier, nullptr},
    };
    for (const Case& c : cases) {
        errors.clear();
        QTest::keyClick(window, c.key, c.mods);
        if (c.file) {
            ASSERT_EQ(errors.size(), 1u) << c.key;
            EXPECT_EQ(errors[0].text, test_checks::MissingFileMessage(c.file));
        } else {
            EXPECT_TRUE(errors.empty()) << c.key;
        }
    }
    // In text mode a focused cell takes the keys for itself.
    Form1->N5Click(Form1->N5);
    ProcessEvents();
    Form1->Edit1->SetFocus();
    errors.clear();
    QTest::keyClick(LineEdit(Form1->Edit1), Qt::Key_1);
    EXPECT_TRUE(errors.empty());
}

// The keys as the window system hands them over: to the window that has the keyboard, which
// passes them to its focused control or takes them itself.
namespace {
void PressOnWindow(Qt::Key key) {
    QTest::keyClick(Widget(Form1)->windowHandle(), key);
}
} // namespace

// Whatever a player did before, the digit keys choose music once no cell holds the focus, and
// a focused cell takes them in text mode.
TEST_F(SoundRequests, MusicKeysComeBackAfterMenusMovesAndModeSwitches) {
    struct Case {
        const char* what;
        std::function<void()> before;
        bool music; // false: the focused cell takes the key
    } cases[] = {
        {"menu closed with Down then Escape",
         [] {
             Form1->PopupMenu1->Popup(300, 200);
             PressOnWindow(Qt::Key_Down);
             PressOnWindow(Qt::Key_Escape);
         },
         true},
        {"menu command chosen with the keyboard",
         [] {
             Form1->PopupMenu1->Popup(300, 200);
             PressOnWindow(Qt::Key_Down);  // "Игра"
             PressOnWindow(Qt::Key_Right); // its submenu, "Новая игра" selected
             PressOnWindow(Qt::Key_Return);
         },
         true},
        {"a click on the window after a keyboard menu",
         [] {
             Form1->PopupMenu1->Popup(300, 200);
             PressOnWindow(Qt::Key_Down);
             PressOnWindow(Qt::Key_Escape);
             QTest::mouseClick(Widget(Form1), Qt::LeftButton, {}, QPoint(65, 65));
         },
         true},
        {"a move in text mode",
         [] {
             Form1->N5Click(Form1->N5);
             QTest::mouseClick(Widget(Form1->Edit1), Qt::LeftButton, {}, QPoint(5, 5));
         },
         true},
        {"a text cell clicked, then graphic mode",
         [] {
             Form1->N5Click(Form1->N5);
             Form1->Edit1->SetFocus();
             Form1->N4Click(Form1->N4);
         },
         true},
        {"the highlight moved with the arrows, a move with Enter",
         [] {
             PressOnWindow(Qt::Key_Right);
             PressOnWindow(Qt::Key_Up);
             PressOnWindow(Qt::Key_Return);
             PressOnWindow(Qt::Key_Left);
         },
         true},
        // After a move with Enter the next empty cell holds the focus, and the keys.
        {"a move with Enter in a text cell",
         [] {
             Form1->N5Click(Form1->N5);
             Form1->Edit3->SetFocus();
             QTest::keyClick(LineEdit(Form1->Edit3), Qt::Key_Return);
         },
         false},
        {"an empty text cell focused in text mode",
         [] {
             Form1->N5Click(Form1->N5);
             Form1->Edit2->SetFocus();
         },
         false},
    };
    for (const Case& c : cases) {
        Form1->N4Click(Form1->N4);
        Form1->N1Click(Form1->N1);
        Form1->Show();
        Tick();
        ProcessEvents();
        c.before();
        Tick();
        ProcessEvents();
        errors.clear();
        PressOnWindow(Qt::Key_1);
        EXPECT_EQ(errors.size(), c.music ? 1u : 0u) << c.what;
        if (c.music && errors.size() == 1) {
            EXPECT_EQ(errors[0].text, test_checks::MissingFileMessage("1.wav")) << c.what;
        }
        Form1->Hide();
        ProcessEvents();
    }
}

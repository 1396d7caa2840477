// A fresh game for each reliability test: the application object and the three windows, made in
// the game's own order on Qt's offscreen platform, in a working folder of its own that holds no
// media file unless the test puts one there. Error boxes are recorded instead of shown, and the
// modal windows are closed the way a player closes them.
#pragma once

#include "tests/checks.h"
#include "tests/ui/fixture.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace reliability {

// What a shown results window said.
struct ResultsShown {
    std::string message, wins, losses;
};

// A number from the environment, or the fallback when it is unset or unreadable.
inline long long EnvNumber(const char* name, long long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return end != nullptr && *end == '\0' ? value : fallback;
}

class GameWindowTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<test_checks::ScratchFolder>("kn-reliability");
        NewGame();
    }

    void TearDown() override {
        EndGame();
        folder_.reset();
    }

    // Starts the game afresh, as the program does at start-up.
    void NewGame() {
        EndGame();
        app_ = StartGame(errors);
        StartClosingModalWindows();
    }

    void EndGame() {
        app_.reset();
        closer_.reset();
        Form1 = nullptr;
        Form2 = nullptr;
        Form3 = nullptr;
    }

    // While a results or help window is shown modally it is noted and then closed as a player
    // closes it: the results window with the window's close button, the help window with its
    // "Усвоил" button. The close is posted when the window shows, so it comes as soon as the
    // window's own loop runs.
    void StartClosingModalWindows() {
        closer_ = std::make_unique<ModalCloser>(this);
        Widget(Form3)->installEventFilter(closer_.get());
        Widget(Form2)->installEventFilter(closer_.get());
    }

    const std::filesystem::path& Folder() const { return folder_->Path(); }

    std::vector<ErrorBox> errors;
    std::vector<ResultsShown> results;
    std::function<void()> whileResultsShown;
    long helpWindowsShown = 0;

private:
    class ModalCloser : public QObject {
    public:
        explicit ModalCloser(GameWindowTest* test) : test_(test) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show)
                QMetaObject::invokeMethod(
                    this, [this, watched] { Close(watched); }, Qt::QueuedConnection);
            return false;
        }

    private:
        void Close(QObject* watched) {
            if (Form3 && watched == Widget(Form3) && Form3->Modal() && Form3->Visible()) {
                test_->results.push_back(
                    {Form3->Label1->Caption(), Form3->Edit1->Text(), Form3->Edit2->Text()});
                if (test_->whileResultsShown)
                    test_->whileResultsShown();
                Widget(Form3)->close();
            }
            if (Form2 && watched == Widget(Form2) && Form2->Modal() && Form2->Visible()) {
                ++test_->helpWindowsShown;
                QTest::mouseClick(Widget(Form2->Button1), Qt::LeftButton);
            }
        }
        GameWindowTest* test_;
    };

    std::unique_ptr<TApplication> app_;
    std::unique_ptr<ModalCloser> closer_;
    std::unique_ptr<test_checks::ScratchFolder> folder_;
};

} // namespace reliability

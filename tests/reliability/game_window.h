// A fresh game for each reliability test: the application object and the three windows, made in
// the game's own order on Qt's offscreen platform, in a working folder of its own that holds no
// media file unless the test puts one there. Error boxes are recorded instead of shown, and the
// modal windows are closed the way a player closes them.
#pragma once

#include "tests/checks.h"
#include "tests/common/game.h"
#include "tests/common/modal.h"

#include <QApplication>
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
    // closes it.
    void StartClosingModalWindows() {
        closer_ = std::make_unique<ModalCloser>([this](TForm* shown) {
            if (shown == Form3) {
                results.push_back(
                    {Form3->Label1->Caption(), Form3->Edit1->Text(), Form3->Edit2->Text()});
                if (whileResultsShown)
                    whileResultsShown();
            } else {
                ++helpWindowsShown;
            }
        });
    }

    const std::filesystem::path& Folder() const { return folder_->Path(); }

    std::vector<ErrorBox> errors;
    std::vector<ResultsShown> results;
    std::function<void()> whileResultsShown;
    long helpWindowsShown = 0;

private:
    std::unique_ptr<TApplication> app_;
    std::unique_ptr<ModalCloser> closer_;
    std::unique_ptr<test_checks::ScratchFolder> folder_;
};

} // namespace reliability

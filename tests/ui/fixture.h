// A fresh game for each test: the application object and the three windows, made in the
// game's own order on Qt's offscreen platform, with error boxes recorded instead of shown.
#pragma once

#include "tests/common/game.h"
#include "tests/common/modal.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class GameTest : public testing::Test {
protected:
    void SetUp() override {
        // The tests run the tick themselves, one run at a time; the timer stays as the game
        // sets it.
        vcl::testing::HoldTimers(true);
        app_ = StartGame(errors);
    }
    void TearDown() override {
        app_.reset();
        vcl::testing::HoldTimers(false);
        Form1 = nullptr;
        Form2 = nullptr;
        Form3 = nullptr;
    }

    // Runs one tick as the timer would (none while the timer is off), closing any window it
    // shows modally and recording what that window said.
    struct Shown {
        std::string message, wins, losses;
    };
    // `whileShown` runs while the results window is up, before it is closed.
    std::vector<Shown> Tick(const std::function<void()>& whileShown = {}) {
        std::vector<Shown> shown;
        modalWatch_ = std::make_unique<ModalCloser>([&](TForm* window) {
            if (window != Form3)
                return;
            shown.push_back({Form3->Label1->Caption(), Form3->Edit1->Text(), Form3->Edit2->Text()});
            if (whileShown)
                whileShown();
        });
        vcl::testing::FireTimer(*Form1->Timer1);
        StopWatchingModal();
        return shown;
    }

    // Whenever the results or the help window is shown modally, `seen` runs and the window is
    // closed as a player closes it.
    void WhileModal(std::function<void()> seen) {
        modalWatch_ = std::make_unique<ModalCloser>([seen](TForm*) { seen(); });
    }
    void StopWatchingModal() { modalWatch_.reset(); }

    static void ProcessEvents() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    std::vector<ErrorBox> errors;

private:
    std::unique_ptr<TApplication> app_;
    std::unique_ptr<ModalCloser> modalWatch_;
};

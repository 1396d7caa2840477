// The one closer of the game's modal windows that every suite uses.
#pragma once

#include "tests/common/game.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QTest>

#include <functional>
#include <utility>

// While this lives, each time the results or the help window is shown modally, `seen` runs with
// the window up and then the window is closed as a player closes it: the results window with
// the window's close button, the help window with its "Усвоил" button. The close is posted when
// the window shows, so it comes as soon as the window's own loop runs.
class ModalCloser : public QObject {
public:
    using Seen = std::function<void(TForm* shown)>;
    explicit ModalCloser(Seen seen) : seen_(std::move(seen)) {
        Widget(Form3)->installEventFilter(this);
        Widget(Form2)->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            QMetaObject::invokeMethod(
                this, [this, watched] { Close(watched); }, Qt::QueuedConnection);
        return false;
    }

private:
    void Close(QObject* watched) {
        if (Form3 && watched == Widget(Form3) && Form3->Modal() && Form3->Visible()) {
            if (seen_)
                seen_(Form3);
            Widget(Form3)->close();
        }
        if (Form2 && watched == Widget(Form2) && Form2->Modal() && Form2->Visible()) {
            if (seen_)
                seen_(Form2);
            QTest::mouseClick(Widget(Form2->Button1), Qt::LeftButton);
        }
    }

    Seen seen_;
};

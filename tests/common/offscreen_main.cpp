// The widget tests run real windows with no display and no sound card.
#include "platform/Process.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {
// The offscreen platform notes every window hint it cannot carry out; in runs of millions of
// events those notes would bury the report.
QtMessageHandler g_qtDefault = nullptr;
void Quieter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith("This plugin does not support"))
        return;
    g_qtDefault(type, context, message);
}
} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    testing::InitGoogleTest(&argc, argv);
    g_qtDefault = qInstallMessageHandler(Quieter);
    platform::PrepareProcess();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

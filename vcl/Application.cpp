#include "vcl/Dispatch.h"
#include "vcl/Forms.h"
#include "vcl/detail/Qt.h"
#include "vcl/detail/X11.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

TApplication* Application = nullptr;

// The game reads no command line: Qt is given the program's name, and nothing else but the
// visual to paint on where Qt has to be told it (an 8-bit screen, a screen whose own visual Qt
// cannot paint on). One QApplication a process.
struct TApplication::Display {
    explicit Display(const std::string& visual) {
        if (!visual.empty())
            args = {"-visual", visual};
        args.insert(args.begin(), "krestiki-noliki");
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        argc = static_cast<int>(args.size());
        app = std::make_unique<QApplication>(argc, argv.data());
    }
    std::vector<std::string> args;
    std::vector<char*> argv;
    int argc = 0;
    std::unique_ptr<QApplication> app;
};

TApplication::TApplication() : TComponent(nullptr) {
    Application = this;
}

TApplication::~TApplication() {
    // The forms, last made first, while the display is still open.
    DestroyComponents();
    mainForm_ = nullptr;
    display_.reset();
    if (Application == this)
        Application = nullptr;
}

namespace {
// What Qt says while it opens the display is held back: when no display can be opened, one
// line says so instead of Qt's advice to reinstall, and the program ends with code 1 rather
// than aborting.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::vector<HeldMessage> g_heldMessages;

void WhileOpeningTheDisplay(QtMsgType type, const QMessageLogContext& context,
                            const QString& text) {
    if (type == QtFatalMsg) {
        std::fputs("krestiki-noliki: no display to open: set DISPLAY or WAYLAND_DISPLAY\n", stderr);
        std::_Exit(1);
    }
    g_heldMessages.push_back({type, context.category ? context.category : "", text});
}
} // namespace

void TApplication::Initialize() {
    if (QCoreApplication::instance())
        return;
    // The display is looked at before Qt opens it: which visual Qt is to paint on, and whether
    // it has none at all.
    const vcl::detail::DisplayLook display = vcl::detail::LookAtDisplay();
    if (display.x11 && !display.visual) {
        std::fprintf(stderr, "krestiki-noliki: the screen's depth (%d bits) is not supported\n",
                     display.depth);
        std::_Exit(1);
    }
    std::string visual;
    if (display.visual && display.visual->ask) {
        char id[16];
        std::snprintf(id, sizeof id, "0x%x", display.visual->id);
        visual = id;
    }
    const QtMessageHandler previous = qInstallMessageHandler(WhileOpeningTheDisplay);
    display_ = std::make_unique<Display>(visual);
    qInstallMessageHandler(previous);
    if (display.visual && display.visual->greys)
        vcl::detail::ShowGreysThroughColourMap(display.visual->id);
    vcl::detail::WatchWindowsDestroyedFromOutside();
    for (const HeldMessage& m : g_heldMessages)
        if (previous)
            previous(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.c_str()), m.text);
    g_heldMessages.clear();
}

// The title captions the error boxes. It is not Qt's display name, which Qt would append to
// every window's caption.
void TApplication::SetTitle(const AnsiString& title) {
    title_ = title;
}

void TApplication::SetIcon(const std::vector<AnsiString>& resources) {
    QIcon icon;
    for (const AnsiString& r : resources)
        if (const QImage image = vcl::detail::ReadResourceImage(r); !image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    QApplication::setWindowIcon(icon);
}

void TApplication::Run() {
    if (!mainForm_ || terminated_)
        return;
    mainForm_->Show();
    running_ = true;
    QApplication::exec();
    running_ = false;
    // The windows go from the screen at once, before anything they own is closed (the audio
    // device among it, which may take a while).
    for (QWidget* window : QApplication::topLevelWidgets())
        window->hide();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TApplication::Terminate() {
    terminated_ = true;
    if (running_)
        QCoreApplication::exit(0);
}

void TApplication::TerminateForLoss(const char* reason) {
    std::fprintf(stderr, "krestiki-noliki: %s\n", reason);
    exitCode_ = 1;
    terminated_ = true;
    if (running_)
        QCoreApplication::exit(1);
}

void TApplication::ShowException(const Exception& error) {
    const AnsiString text = ErrorBoxText(error.Message);
    if (OnErrorBox) {
        OnErrorBox(title_, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title_),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

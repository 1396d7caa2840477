// Start-up and shut-down: the title, the three windows in their order, the message loop.
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "vcl/Accessible.h"

#include <QCoreApplication>

// The version, readable in the executable itself (strings krestiki-noliki | grep version).
[[gnu::used]] static const char kVersionString[] =
    "Крестики-Нолики version " KN_VERSION " (" KN_VERSION_TEXT ")";

int main() {
    TApplication application;
    return RunEntry([] {
        Application->Initialize();
        // Before the first window, so that a screen reader finds the pictures on it.
        InstallAccessibility();
        QCoreApplication::setApplicationName("krestiki-noliki");
        QCoreApplication::setApplicationVersion(KN_VERSION);
        Application->SetTitle("Крестики-Нолики");
        Application->SetIcon({":/icon-32.png", ":/icon-128.png"});
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
        Application->CreateForm(Form3);
        Application->Run();
    });
}

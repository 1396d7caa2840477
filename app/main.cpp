// Start-up and shut-down: the title, the three windows in their order, the message loop.
#include "platform/Process.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "vcl/Accessible.h"
#include "vcl/Dispatch.h"
#include "vcl/MediaPlayer.h"

#include <QCoreApplication>

#include <cstdio>
#include <string_view>

// The version, readable in the executable itself (strings krestiki-noliki | grep version).
[[gnu::used]] static const char kVersionString[] =
    "Крестики-Нолики version " KN_VERSION " (" KN_VERSION_TEXT ")";

static const char kUsage[] =
    "Usage: krestiki-noliki [--help] [--version]\n"
    "Крестики-Нолики: noughts and crosses against the computer or a friend.\n"
    "Click an empty cell to put a cross there. Every command is in the menu that a\n"
    "right click in the window opens; from the keyboard Shift+F10 or the Menu key\n"
    "opens it, and the arrow keys and Enter choose in it. On the board of pictures\n"
    "the arrow keys move a frame over the cells and Enter or Space moves there; on\n"
    "the text board Tab goes to the next empty cell and Enter moves there.\n"
    "\n"
    "Sounds and music are media files looked up by bare name in the folder the game\n"
    "is started from: 01.mp3 02.mp3 03.mp3 04.wav 05.wav 06.wav, and for the music\n"
    "keys 1 to 9: 1.wav 2.wav 3.wav 4.mp3 5.mp3 6.mp3 7.mid 8.mid 9.mid. A name\n"
    "that is not there is looked for in the game's installed sounds folder\n"
    "(/usr/share/games/krestiki-noliki for the installed game) before it is reported\n"
    "in an error box. MIDI plays through the TimGM6mb soundfont\n"
    "(/usr/share/sounds/sf2/TimGM6mb.sf2) when it is installed.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status 0; 1 when there is no display to open, when another program\n"
    "destroys the main window, or on a screen the game cannot paint on.\n"
    "\n"
    "More in the manual: man 6 krestiki-noliki\n";

int main(int argc, char** argv) {
    // The two questions a desktop program answers on the command line; any other argument is
    // ignored.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("krestiki-noliki " KN_VERSION);
            return 0;
        }
    }
    platform::PrepareProcess();
    TApplication application;
    const int status = RunEntry([] {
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
        // The windows went when the loop ended; what still sounds fades out before the
        // players close the audio device with the windows' destruction.
        FadeOutSound();
    });
    return status != 0 ? status : application.ExitCode();
}

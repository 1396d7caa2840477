// The main window's keys: its one key handler, which hears a key only while the window itself
// holds the focus (a focused text cell keeps its keys).
#include "ui/Unit1.h"

#include "vcl/MediaPlayer.h"

// The digit keys 1 to 9 of the main keyboard choose a piece; every other key is passed on. A
// music key readies the audio for the sounds that follow even when its piece does not open.
void TForm1::FormKeyDown(TObject*, Word& Key, TShiftState) {
    if (Key >= 49 && Key <= 57) {
        PrepareAudio();
        PlayMusic(MusicFiles[static_cast<std::size_t>(Key - 49)]);
    }
}

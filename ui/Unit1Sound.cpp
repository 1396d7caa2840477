// Sound effects, result sounds and music. Each kind has a player of its own, so a request
// cuts off only the sound of its kind. A file that cannot be played is reported in the error
// box once the handler that asked for it is done; the game itself goes on.
#include "ui/Unit1.h"

#include "vcl/Dispatch.h"
#include "vcl/MediaPlayer.h"

void TForm1::PlayOn(TMediaPlayer* player, const AnsiString& name) {
    try {
        player->FileName = name;
        player->Open(); // closes what this player had open, cutting its sound off
        player->Play();
    } catch (const EMCIDeviceError& error) {
        ReportAfterHandler(error);
    }
}

void TForm1::PlayEffect(AnsiString name) {
    PlayOn(MediaPlayer1, name);
}
void TForm1::PlayResultSound(AnsiString name) {
    PlayOn(MediaPlayer2, name);
}

void TForm1::PlayMusic(AnsiString name) {
    PlayOn(MediaPlayer3, name);
    if (MediaPlayer3->IsOpen())
        MusicPlayFlag = 1.0;
}

void TForm1::CrossSound() {
    if (Game.SoundOn == 1.0)
        PlayEffect(SoundCross);
}

void TForm1::NoughtSound() {
    if (Game.SoundOn == 1.0)
        PlayEffect(SoundNought);
}

// "Есть" readies the audio now, so that the first move's sound starts as quickly as the rest.
void TForm1::N19Click(TObject*) {
    Game.SoundOn = 1.0;
    PrepareAudio();
}
void TForm1::N20Click(TObject*) {
    Game.SoundOn = 0.0;
}

// "стоп": pauses the music, or resumes it when paused.
void TForm1::N21Click(TObject*) {
    MediaPlayer3->Pause();
}

// "плей": plays the last piece on, from where it stands or again from its start.
void TForm1::N22Click(TObject*) {
    if (MusicPlayFlag == 1.0)
        MediaPlayer3->Play();
}

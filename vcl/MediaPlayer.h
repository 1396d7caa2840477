// The media player component: opens one sound file by name (FileName) and plays, pauses and
// resumes it, over the audio wing's player (audio/Player.h). The players of one program share
// one audio device and can sound at once.
#pragma once

#include "audio/Player.h"
#include "vcl/System.h"

#include <string>

// Where a player's sound goes: a mixer channel of its own, or the one music stream.
using TMediaOutput = audio::Output;
using audio::InstalledSoundsFolder;

class TMediaPlayer : public TComponent {
public:
    // With no owner (nullptr), whoever made the player frees it.
    TMediaPlayer(TComponent* owner, TMediaOutput output);
    ~TMediaPlayer() override;

    // The file the next Open opens (see audio::Player::Open for how a name is looked up).
    AnsiString FileName;

    // Closes what this player has open, then checks FileName from its content, opens it and
    // waits until it is loaded. On failure throws EMCIDeviceError with a message naming the
    // file, the folder it was looked for in and the reason, and leaves nothing open.
    void Open();
    // Starts the sound from where it stands. Throws EMCIDeviceError("No MCI device open") with
    // nothing open.
    void Play();
    // Pauses a playing sound and resumes a paused one. Throws EMCIDeviceError("No MCI device
    // open") with nothing open.
    void Pause();

    bool IsOpen() const { return player_.IsOpen(); }
    bool IsPlaying() const { return player_.IsPlaying(); }
    bool IsPaused() const { return player_.IsPaused(); }

    // Placement from the form's design; the player has no buttons, so nothing shows them.
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Visible = false;
    int TabOrder = 0;

private:
    audio::Player player_;
};

// Readies the audio system ahead of the first sound (audio::Prepare). False when no audio
// device opens.
inline bool PrepareAudio() {
    return audio::Prepare();
}

// Ends every player's sound with a short fade (audio::FadeOutEverySound): at the end of the
// program, before the players close.
inline void FadeOutSound() {
    audio::FadeOutEverySound();
}

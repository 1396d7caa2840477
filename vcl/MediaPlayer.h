// The media player: opens one sound file by name and plays, pauses and resumes it. It sits on
// SDL2_mixer; the players of one program share one audio device and can sound at once.
#pragma once

#include "vcl/System.h"

#include <memory>
#include <string>

// Where a player's sound goes. Every Channel player has a mixer channel of its own and holds a
// fully decoded sound, so what it opens is bounded in length; the MusicStream player streams
// its piece from the file through the mixer's one music stream, beside the channels.
enum class TMediaOutput { Channel, MusicStream };

// The folder the game's own sounds are installed in, as the build installs them next to the
// running program; empty when the program cannot tell where it runs from.
std::string InstalledSoundsFolder();

class TMediaPlayer : public TComponent {
public:
    // With no owner (nullptr), whoever made the player frees it.
    TMediaPlayer(TComponent* owner, TMediaOutput output);
    ~TMediaPlayer() override;

    // The file the next Open opens; a name is looked up like any relative path, and a bare file
    // name that is not there in the game's installed sounds (InstalledSoundsFolder) next.
    AnsiString FileName;

    // Closes the sound this player has open (it stops at once), then checks FileName from its
    // content (mediacheck/MediaCheck.h), opens it and waits until it is loaded. A Channel
    // player keeps the effect it decoded last: opened again from the same file, unchanged
    // since, it is checked again but not decoded again. On failure throws
    // EMCIDeviceError with a message naming the file, the folder it was looked for in and the
    // reason, and leaves the player with nothing open.
    void Open();
    // Starts the sound from where it stands: from the start after Open or once it has played to
    // its end, from where it was paused otherwise. Returns at once; a sound that fails to start
    // is not reported. Throws EMCIDeviceError("No MCI device open") with nothing open.
    void Play();
    // Pauses a playing sound and resumes a paused one; does nothing to one that has ended.
    // Throws EMCIDeviceError("No MCI device open") with nothing open.
    void Pause();

    bool IsOpen() const;
    bool IsPlaying() const; // sounding now: started, not paused, not yet ended
    bool IsPaused() const;

    // Placement from the form's design; the player has no buttons, so nothing shows them.
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Visible = false;
    int TabOrder = 0;

private:
    struct Sound;

    void Close();
    std::unique_ptr<Sound> Halt(); // stops the open sound and hands it over

    TMediaOutput output_;
    int channel_ = -1; // the mixer channel of a Channel player
    std::unique_ptr<Sound> sound_;
};

// Readies the audio system ahead of the first sound, so that it starts as quickly as the
// others: loads the libraries, chooses the driver (probing the hardware) and opens the device,
// which rests again if no sound follows. False when no audio device opens.
bool PrepareAudio();

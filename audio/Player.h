// A player of one sound file: opens it by name, checked from its content, and plays, pauses
// and resumes it. The players of one program share one audio device (audio/Device.h) and can
// sound at once. Nothing of SDL shows here.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace audio {

// Where a player's sound goes. Every Channel player has a mixer channel of its own and holds a
// fully decoded sound, so what it opens is bounded in length; the MusicStream player streams
// its piece from the file through the mixer's one music stream, beside the channels.
enum class Output { Channel, MusicStream };

// Why a file did not open, as the player tells it: its message names the file, the folder it
// was looked for in and the reason.
class OpenFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder the game's own sounds are installed in, as the build installs them next to the
// running program; empty when the program cannot tell where it runs from.
std::string InstalledSoundsFolder();

// Readies the audio system ahead of the first sound, so that it starts as quickly as the
// others: loads the libraries, chooses the driver (probing the hardware) and opens the device,
// which rests again if no sound follows. False when no audio device opens.
bool Prepare();

// Ends every sound with a short fade of the whole mix and waits until it has been mixed (a few
// hundredths of a second), so that what the players close next closes on silence: for the end
// of the program. Does nothing when nothing sounds.
void FadeOutEverySound();

class Player {
public:
    explicit Player(Output output);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    ~Player();

    // Closes the sound this player has open (it stops at once), then checks the file from its
    // content (mediacheck/MediaCheck.h), opens it and waits until it is loaded. A name is
    // looked up like any relative path, and a bare file name that is not there in the game's
    // installed sounds (InstalledSoundsFolder) next. The players keep the effects they decoded
    // from settled files side by side, within a budget, and why a settled file was refused: a
    // file opened again unchanged since is neither read nor decoded again. On failure throws
    // OpenFailure and leaves the player with nothing open.
    void Open(const std::string& name);
    // Starts the sound from where it stands: from the start after Open or once it has played to
    // its end, from where it was paused otherwise. Returns at once; a sound that fails to start
    // is not reported. Does nothing with nothing open.
    void Play();
    // Pauses a playing sound and resumes a paused one; does nothing to one that has ended, or
    // with nothing open.
    void Pause();

    bool IsOpen() const;
    bool IsPlaying() const; // sounding now: started, not paused, not yet ended
    bool IsPaused() const;

private:
    struct Sound;

    void Close();
    std::unique_ptr<Sound> Halt(); // stops the open sound and hands it over
    void PlayOnAfterRest();

    Output output_;
    int channel_ = -1; // the mixer channel of a Channel player
    std::unique_ptr<Sound> sound_;
};

} // namespace audio

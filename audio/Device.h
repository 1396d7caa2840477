// The one audio device that every media player shares: SDL's audio subsystem and the mixer on
// it. It opens at the first file a player opens (or when the game readies it), never before, so
// a game that plays nothing touches no sound hardware. Once nothing has sounded for a few
// seconds it rests, closed, because SDL's audio thread wakes the process for every buffer while
// the device is open, silent or not; the next sound opens it again. It closes for good when the
// last player is destroyed.
#pragma once

#include "audio/Library.h"

#include <chrono>
#include <cstdint>

namespace audio {

// Every player enrols when it is made and leaves when it is destroyed. A channel player gets a
// mixer channel that no other player uses, so its sound never cuts off another's.
int JoinWithChannel();
void JoinWithoutChannel();
void Leave(int channel); // the channel from JoinWithChannel, or -1

// Loads SDL and SDL_mixer unless they are loaded (LoadLibraries), then opens the device unless it
// is open, falling back to SDL's silent dummy driver when no real device opens, and makes sure the
// mixer has every enrolled player's channel. False when the libraries cannot be loaded or not even
// the dummy driver opens.
// A machine with no working device tries it once: every later opening goes to the dummy driver.
// What a player does next counts as sound: the device stays open for a few seconds after it.
bool OpenDevice();

// Whether the device is open now; while it rests, no channel or piece plays, and the mixer must
// not be asked about its channels (it has none).
bool DeviceOpen();

// Closes the device unless a channel is playing or paused, or a piece is playing. A paused piece
// rests with it and keeps its place (see PausedAtRest). The libraries, the decoders and every
// loaded effect stay (the device always opens in the same format, so effects fit it again);
// the pieces held with HoldPiece are freed first, but for a paused one that cannot be made
// again at its place (a MIDI piece: FluidSynth keeps its place in it). The event loop calls it
// a few seconds after the last sound ended or paused; it does nothing once the device is
// closed.
void Rest();

// A music piece that Rest frees (and sets to null) before closing the device: closing it closes
// the mixer's music decoders, and a piece made before may not play once they are opened again,
// so its player makes it again from its file. Let go of it before freeing it.
void HoldPiece(Mix_Music** piece);
void LetGoOfPiece(Mix_Music** piece);

// Starts the piece on the mixer's music stream, cutting off any other; false when it does not
// start. Pieces are started, paused and resumed only through these, so that the check for
// silence knows whether one may be sounding without asking the mixer, whose lock the audio
// thread holds while it renders a stretch of a piece.
// A MIDI piece is given the length of its events: FluidSynth goes on "playing" silence for
// seconds after its last note has died away, so the piece counts as over once the mix has
// gone quiet after that length.
bool PlayMusic(Mix_Music* piece, double midiSeconds = 0);
void PauseMusic();
void ResumeMusic();

// Whether the music stream holds a piece that is playing or paused; a MIDI piece that has gone
// quiet after its events is halted here and counts as ended.
bool MusicUnderWay();

// Whether the piece the player had paused rested with the device: it is still paused, and
// ResumeAfterRest plays it on from where it was. Forget when the player closes it.
bool PausedAtRest(const void* player);
void ForgetPausedAtRest(const void* player);
// Where it was, in seconds, when Rest freed the piece (to be made again); below 0 when Rest
// kept the piece, still at its place.
double PausedPosition(const void* player);
// With the device open again, starts the piece `seek` seconds in: false when it does not start.
bool ResumeAfterRest(const void* player, Mix_Music* piece, double seek);

// Ends whatever sounds with a short fade of the whole mix, and waits (briefly) until the fade
// has been mixed, so that the device closes on silence and not in the middle of a wave: for the
// end of the program, before its players go.
void FadeOutEverything();

// Which player's piece the mixer's single music stream holds: set by the player that starts
// it, so that the others do not take its state for theirs.
const void* MusicOwner();
void SetMusicOwner(const void* player);

} // namespace audio

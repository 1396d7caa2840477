// The one audio device that every media player shares: SDL's audio subsystem and the mixer on
// it. It opens at the first file a player opens (or when the game readies it), never before, so
// a game that plays nothing touches no sound hardware. Once nothing has sounded for a few
// seconds it rests, closed, because SDL's audio thread wakes the process for every buffer while
// the device is open, silent or not; the next sound opens it again. It closes for good when the
// last player is destroyed.
//
// SDL and SDL_mixer are not linked into the game: they and the forty-odd libraries behind them
// (decoders, FluidSynth, sound servers) would load at every start even for players who never
// turn sound on. They are loaded with dlopen() at the first Open and stay loaded from then on;
// everything calls them through the table that Sdl() returns.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

#include <chrono>
#include <cstdint>

namespace vcl::audio {

// The SDL and SDL_mixer functions the media player uses, as loaded from the shared libraries.
struct Functions {
    decltype(&SDL_SetHint) SetHint;
    decltype(&SDL_SetHintWithPriority) SetHintWithPriority;
    decltype(&SDL_ResetHint) ResetHint;
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_WasInit) WasInit;
    decltype(&SDL_Quit) Quit;
    decltype(&SDL_AllocRW) AllocRW;
    decltype(&SDL_FreeRW) FreeRW;
    decltype(&SDL_realloc) Realloc;
    decltype(&SDL_GetMemoryFunctions) GetMemoryFunctions;
    decltype(&SDL_SetMemoryFunctions) SetMemoryFunctions;
    decltype(&SDL_BuildAudioCVT) BuildAudioCVT;
    decltype(&SDL_GetNumAudioDrivers) GetNumAudioDrivers;
    decltype(&SDL_GetAudioDriver) GetAudioDriver;

    decltype(&Mix_Init) MixInit;
    decltype(&Mix_Quit) MixQuit;
    decltype(&Mix_OpenAudioDevice) OpenAudioDevice;
    decltype(&Mix_QuerySpec) QuerySpec;
    decltype(&Mix_CloseAudio) CloseAudio;
    decltype(&Mix_AllocateChannels) AllocateChannels;
    decltype(&Mix_LoadWAV_RW) LoadWAV_RW;
    decltype(&Mix_LoadMUS_RW) LoadMUS_RW;
    decltype(&Mix_FreeChunk) FreeChunk;
    decltype(&Mix_FreeMusic) FreeMusic;
    decltype(&Mix_PlayChannel) PlayChannel;
    decltype(&Mix_HaltChannel) HaltChannel;
    decltype(&Mix_Pause) Pause;
    decltype(&Mix_Resume) Resume;
    decltype(&Mix_Playing) Playing;
    decltype(&Mix_Paused) Paused;
    decltype(&Mix_PlayMusic) PlayMusic;
    decltype(&Mix_HookMusicFinished) HookMusicFinished;
    decltype(&Mix_SetSoundFonts) SetSoundFonts;
    decltype(&Mix_HaltMusic) HaltMusic;
    decltype(&Mix_PauseMusic) PauseMusic;
    decltype(&Mix_ResumeMusic) ResumeMusic;
    decltype(&Mix_PlayingMusic) PlayingMusic;
    decltype(&Mix_PausedMusic) PausedMusic;
};

// Every player enrols when it is made and leaves when it is destroyed. A channel player gets a
// mixer channel that no other player uses, so its sound never cuts off another's.
int JoinWithChannel();
void JoinWithoutChannel();
void Leave(int channel); // the channel from JoinWithChannel, or -1

// Loads SDL and SDL_mixer unless they are loaded, then opens the device unless it is open,
// falling back to SDL's silent dummy driver when no real device opens, and makes sure the mixer
// has every enrolled player's channel. False when the libraries cannot be loaded or not even
// the dummy driver opens. It also keeps the decoders that this thread runs next on this
// thread alone: FluidSynth would load a soundfont with an OpenMP thread per core.
// A machine with no working device tries it once: every later opening goes to the dummy driver.
// What a player does next counts as sound: the device stays open for a few seconds after it.
bool Open();

// Whether the device is open now; while it rests, no channel or piece plays, and the mixer must
// not be asked about its channels (it has none).
bool DeviceOpen();

// Closes the device unless a channel or the music stream is playing or paused (a paused piece
// keeps its place only while the device stays open). The libraries, the decoders and every
// loaded effect stay (the device always opens in the same format, so effects fit it again);
// the pieces held with HoldPiece are freed first. The event loop calls it a few seconds after
// the last sound ended; it does nothing once the device is closed.
void Rest();

// A music piece that Rest frees (and sets to null) before closing the device: closing it closes
// the mixer's music decoders, and a piece made before may not play once they are opened again,
// so its player makes it again from its file. Let go of it before freeing it.
void HoldPiece(Mix_Music** piece);
void LetGoOfPiece(Mix_Music** piece);

// While a guard lives, what SDL allocates on its thread counts against a number of bytes; once
// they are spent, every further allocation there fails, so the decoder at work gives up and
// its loader returns nothing. The guard knows no clock: whether a file decodes depends on the
// file alone, never on how busy the machine is. Guards do not nest.
class DecodeGuard {
public:
    explicit DecodeGuard(std::int64_t bytes);
    DecodeGuard(const DecodeGuard&) = delete;
    DecodeGuard& operator=(const DecodeGuard&) = delete;
    ~DecodeGuard();

    // Whether the bytes ran out.
    bool Reached() const { return reached_; }
    // Counts an allocation of SDL's on this thread; false when it must fail.
    bool Spend(std::size_t bytes);

private:
    std::int64_t left_;
    bool reached_ = false;
};

// The loaded functions; only valid once Open has succeeded, which every player that holds a
// sound has done.
const Functions& Sdl();

// Starts the piece on the mixer's music stream, cutting off any other; false when it does not
// start. Pieces are started only through this, so that the check for silence knows that one
// may be playing without asking the mixer, whose lock the audio thread holds while it renders
// a stretch of a piece.
bool PlayMusic(Mix_Music* piece);

// Which player's piece the mixer's single music stream holds: set by the player that starts
// it, so that the others do not take its state for theirs.
const void* MusicOwner();
void SetMusicOwner(const void* player);

} // namespace vcl::audio

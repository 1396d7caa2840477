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
#include <optional>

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

// While a guard lives, what SDL allocates on its thread counts against a number of bytes, a
// stretch of the thread's CPU time and a longer stretch of the clock's; once one is spent,
// every further allocation there fails, so the decoder at work gives up and its loader returns
// nothing. Guards do not nest. The times count from the first allocation, where decoding
// starts: loading a soundfont comes before it and is not the file's doing, and SDL 2.26's
// SDL_LoadFile_RW, which reads a MIDI file with that first allocation, writes through it
// unchecked. CPU time decides, so that a file is not refused because the machine was busy with
// something else; the clock's bounds the wait on a machine so busy that it would be long.
class DecodeGuard {
public:
    enum class Limit { None, Memory, Time };

    DecodeGuard(std::int64_t bytes, std::chrono::nanoseconds work, std::chrono::nanoseconds wait);
    DecodeGuard(const DecodeGuard&) = delete;
    DecodeGuard& operator=(const DecodeGuard&) = delete;
    ~DecodeGuard();

    Limit Reached() const { return reached_; }
    // Counts an allocation of SDL's on this thread; false when it must fail.
    bool Spend(std::size_t bytes);

private:
    std::int64_t left_;
    std::chrono::nanoseconds work_, wait_;
    // The thread's CPU time and the clock's at the first allocation.
    std::optional<std::chrono::nanoseconds> workStart_;
    std::chrono::steady_clock::time_point waitStart_;
    Limit reached_ = Limit::None;
};

// The loaded functions; only valid once Open has succeeded, which every player that holds a
// sound has done.
const Functions& Sdl();

// Which player's piece the mixer's single music stream holds: set by the player that starts
// it, so that the others do not take its state for theirs.
const void* MusicOwner();
void SetMusicOwner(const void* player);

} // namespace vcl::audio

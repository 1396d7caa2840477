// SDL and SDL_mixer, as the game calls them. They are not linked into the game: they and the
// forty-odd libraries behind them (decoders, FluidSynth, sound servers) would load at every
// start even for players who never turn sound on. They are loaded with dlopen() at the first
// sound and stay loaded from then on; everything calls them through the table Sdl() returns.
#pragma once

#include "mediacheck/MediaCheck.h"

#include <SDL.h>
#include <SDL_mixer.h>

namespace audio {

// Every function the game calls, once: F(library, member, symbol). The table below and its
// loading are both made from this list.
#define KN_AUDIO_FUNCTIONS(F)                                                                      \
    F(Sdl, SetHint, SDL_SetHint)                                                                   \
    F(Sdl, SetHintWithPriority, SDL_SetHintWithPriority)                                           \
    F(Sdl, ResetHint, SDL_ResetHint)                                                               \
    F(Sdl, InitSubSystem, SDL_InitSubSystem)                                                       \
    F(Sdl, QuitSubSystem, SDL_QuitSubSystem)                                                       \
    F(Sdl, WasInit, SDL_WasInit)                                                                   \
    F(Sdl, Quit, SDL_Quit)                                                                         \
    F(Sdl, AllocRW, SDL_AllocRW)                                                                   \
    F(Sdl, FreeRW, SDL_FreeRW)                                                                     \
    F(Sdl, Realloc, SDL_realloc)                                                                   \
    F(Sdl, GetMemoryFunctions, SDL_GetMemoryFunctions)                                             \
    F(Sdl, SetMemoryFunctions, SDL_SetMemoryFunctions)                                             \
    F(Sdl, BuildAudioCVT, SDL_BuildAudioCVT)                                                       \
    F(Mixer, MixInit, Mix_Init)                                                                    \
    F(Mixer, MixQuit, Mix_Quit)                                                                    \
    F(Mixer, OpenAudioDevice, Mix_OpenAudioDevice)                                                 \
    F(Mixer, QuerySpec, Mix_QuerySpec)                                                             \
    F(Mixer, CloseAudio, Mix_CloseAudio)                                                           \
    F(Mixer, AllocateChannels, Mix_AllocateChannels)                                               \
    F(Mixer, LoadWAV_RW, Mix_LoadWAV_RW)                                                           \
    F(Mixer, LoadMUS_RW, Mix_LoadMUS_RW)                                                           \
    F(Mixer, FreeChunk, Mix_FreeChunk)                                                             \
    F(Mixer, FreeMusic, Mix_FreeMusic)                                                             \
    F(Mixer, PlayChannel, Mix_PlayChannel)                                                         \
    F(Mixer, HaltChannel, Mix_HaltChannel)                                                         \
    F(Mixer, Pause, Mix_Pause)                                                                     \
    F(Mixer, Resume, Mix_Resume)                                                                   \
    F(Mixer, Playing, Mix_Playing)                                                                 \
    F(Mixer, Paused, Mix_Paused)                                                                   \
    F(Mixer, FadeInMusicPos, Mix_FadeInMusicPos)                                                   \
    F(Mixer, GetMusicPosition, Mix_GetMusicPosition)                                               \
    F(Mixer, HookMusicFinished, Mix_HookMusicFinished)                                             \
    F(Mixer, SetPostMix, Mix_SetPostMix)                                                           \
    F(Mixer, SetSoundFonts, Mix_SetSoundFonts)                                                     \
    F(Mixer, HaltMusic, Mix_HaltMusic)                                                             \
    F(Mixer, PauseMusic, Mix_PauseMusic)                                                           \
    F(Mixer, ResumeMusic, Mix_ResumeMusic)                                                         \
    F(Mixer, PlayingMusic, Mix_PlayingMusic)                                                       \
    F(Mixer, PausedMusic, Mix_PausedMusic)

// The functions as loaded from the shared libraries.
struct Functions {
#define KN_AUDIO_MEMBER(library, member, symbol) decltype(&symbol) member = nullptr;
    KN_AUDIO_FUNCTIONS(KN_AUDIO_MEMBER)
#undef KN_AUDIO_MEMBER
};

// Loads both libraries and every function of the list unless they are loaded; false when they
// are not installed (or lack a function), with nothing left loaded, so the next call tries
// again.
bool LoadLibraries();

// The loaded functions; only valid once LoadLibraries has succeeded, which every player that
// holds a sound has made sure of.
const Functions& Sdl();

// The functions of the libraries that SDL_mixer decodes Ogg Vorbis, Opus and FLAC with, for the
// checks of those files (mediacheck/Codecs.h): found through the mixer, which brought them in,
// so loading the libraries first. Null when they cannot be loaded.
const mediacheck::TCodecs* Codecs();

} // namespace audio

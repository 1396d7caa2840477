#include "vcl/Audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <vector>

namespace vcl::audio {
namespace {

constexpr int kFrequency = 44100;
constexpr int kOutputChannels = 2;
constexpr int kBufferFrames = 1024; // about 23 ms: a move's sound follows the click at once

struct Device {
    int players = 0;
    std::vector<bool> channelTaken;
    bool open = false;
    bool dummyForced = false;
    const void* musicOwner = nullptr;
};

Device& TheDevice() {
    static Device device;
    return device;
}

bool OpenMixer() {
    // SDL would otherwise catch SIGINT and SIGTERM and turn them into a quit event that this
    // program never reads, so Ctrl+C and a plain kill would no longer end the game.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    if (Mix_OpenAudio(kFrequency, MIX_DEFAULT_FORMAT, kOutputChannels, kBufferFrames) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void UndoDummyChoice(Device& device) {
    if (device.dummyForced) {
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        device.dummyForced = false;
    }
}

void CloseDevice(Device& device) {
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    UndoDummyChoice(device);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
    device.open = false;
    device.musicOwner = nullptr;
}

} // namespace

int JoinWithChannel() {
    Device& device = TheDevice();
    ++device.players;
    auto free = std::find(device.channelTaken.begin(), device.channelTaken.end(), false);
    if (free == device.channelTaken.end())
        free = device.channelTaken.insert(free, false);
    *free = true;
    return static_cast<int>(free - device.channelTaken.begin());
}

void JoinWithoutChannel() {
    ++TheDevice().players;
}

void Leave(int channel) {
    Device& device = TheDevice();
    if (channel >= 0)
        device.channelTaken[static_cast<std::size_t>(channel)] = false;
    if (--device.players == 0 && device.open)
        CloseDevice(device);
}

bool Open() {
    Device& device = TheDevice();
    if (!device.open) {
        // No sound card, or a desktop without a sound server: the dummy driver plays nothing,
        // but files still load, so they are checked and their errors reported as usual.
        if (!OpenMixer()) {
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
            device.dummyForced = true;
            if (!OpenMixer()) {
                UndoDummyChoice(device);
                return false;
            }
        }
        // The decoders the game's files need; Mix_Quit unloads them again when the device closes.
        Mix_Init(MIX_INIT_MP3 | MIX_INIT_MID);
        device.open = true;
    }
    const int needed = std::max<int>(MIX_CHANNELS, static_cast<int>(device.channelTaken.size()));
    if (Mix_AllocateChannels(-1) < needed)
        Mix_AllocateChannels(needed);
    return true;
}

const void* MusicOwner() {
    return TheDevice().musicOwner;
}

void SetMusicOwner(const void* player) {
    TheDevice().musicOwner = player;
}

} // namespace vcl::audio

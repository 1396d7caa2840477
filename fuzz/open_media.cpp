#include "fuzz/open_media.h"

#include "audio/Device.h"
#include "platform/Process.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

// How much of a piece is played, and how long mixing it may take at most: a piece that the
// machine mixes slower than it plays would stutter and hold the mixer's lock in the game.
constexpr int kPlaySeconds = 2;
constexpr auto kMostMixingTime = std::chrono::seconds(kPlaySeconds + 1);

struct Players {
    TMediaPlayer effect{nullptr, TMediaOutput::Channel};
    TMediaPlayer music{nullptr, TMediaOutput::MusicStream};
};

Players& ThePlayers() {
    // No sound card is needed: SDL's disk driver mixes into nothing, pausing 1 ms between
    // buffers (of 23 ms of sound), so a piece plays much faster than it would sound and the
    // driver idles cheaply between pieces. (Resting the device between inputs instead would
    // cost more than the playing: opening it again is slow, docs/reliability.md.)
    static const bool fast = (platform::PrepareProcess(), true) &&
                             setenv("SDL_AUDIODRIVER", "disk", 1) == 0 &&
                             setenv("SDL_DISKAUDIOFILE", "/dev/null", 1) == 0 &&
                             setenv("SDL_DISKAUDIODELAY", "1", 1) == 0;
    static Players players;
    (void)fast;
    return players;
}

std::atomic<long> g_mixedBytes{0};

void SDLCALL CountMixed(void*, Uint8*, int bytes) {
    g_mixedBytes += bytes;
}

// Mix_SetPostMix, from the mixer the player has loaded: the player's table has no use for it.
decltype(&Mix_SetPostMix) SetPostMix() {
    static const auto set = [] {
        void* mixer = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
        auto found =
            mixer != nullptr
                ? reinterpret_cast<decltype(&Mix_SetPostMix)>(dlsym(mixer, "Mix_SetPostMix"))
                : nullptr;
        if (found == nullptr) {
            std::fprintf(stderr, "fuzz: Mix_SetPostMix not found\n");
            std::abort();
        }
        return found;
    }();
    return set;
}

// Plays the opened piece for its first seconds, or to its end if sooner, then stops it.
void PlayAWhile(TMediaPlayer& player) {
    int rate = 0, channels = 0;
    Uint16 format = 0;
    if (!audio::DeviceOpen() || audio::Sdl().QuerySpec(&rate, &format, &channels) == 0)
        return;
    const long goal = long{kPlaySeconds} * rate * channels * SDL_AUDIO_BITSIZE(format) / 8;
    g_mixedBytes = 0;
    SetPostMix()(CountMixed, nullptr);
    const auto start = std::chrono::steady_clock::now();
    player.Play();
    while (g_mixedBytes < goal && player.IsPlaying())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto took = std::chrono::steady_clock::now() - start;
    SetPostMix()(nullptr, nullptr);
    audio::Sdl().HaltMusic(); // as the next Open would
    ++FuzzMediaTally().played;
    if (took > kMostMixingTime) {
        std::fprintf(stderr, "fuzz: %d s of the piece took %lld ms to mix\n", kPlaySeconds,
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        std::abort();
    }
}

// A folder of its own for each input, gone again before the next: libFuzzer ends its worker
// processes without running their destructors, which would leave a longer-lived one behind.
class InputFolder {
public:
    InputFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kn-fuzz-media-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    InputFolder(const InputFolder&) = delete;
    InputFolder& operator=(const InputFolder&) = delete;
    ~InputFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

FuzzTally& FuzzMediaTally() {
    static FuzzTally tally;
    return tally;
}

void OpenMediaBytes(const std::uint8_t* data, std::size_t size, const std::string& name,
                    TMediaOutput output) {
    Players& players = ThePlayers();
    const InputFolder folder;
    const std::string path = (folder.Path() / name).string();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    TMediaPlayer& player = output == TMediaOutput::Channel ? players.effect : players.music;
    player.FileName = path;
    try {
        player.Open();
        ++FuzzMediaTally().opened;
        if (output == TMediaOutput::MusicStream)
            PlayAWhile(player);
    } catch (const EMCIDeviceError&) {
        // The file is refused with a message; that is what a bad file must get.
        ++FuzzMediaTally().refused;
    }
}

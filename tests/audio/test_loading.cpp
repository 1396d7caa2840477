// SDL and SDL_mixer are loaded at the first Open, not when the game starts. This program does not
// link them (test_audio does), so whatever of them is mapped here the media player loaded. Each
// test runs in a child process of its own, which starts with nothing of SDL loaded.
#include "tests/audio/fixtures.h"
#include "tests/checks.h"
#include "vcl/MediaPlayer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using test_checks::ErrorOf;

namespace {

constexpr const char* kSdl = "libSDL2-2.0.so.0";
constexpr const char* kMixer = "libSDL2_mixer-2.0.so.0";

// The library dlopen() refuses to load, as if it were not installed; none when null.
const char* missingLibrary = nullptr;

bool IsLoaded(const char* library) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

// Runs the test's body in a forked child, in a scratch folder holding a short WAV, with SDL's
// silent dummy driver. The child reports its failures as usual and exits through exit(), so
// that LeakSanitizer looks at it too.
void InChild(const std::function<void()>& body) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        {
            const test_checks::ScratchFolder folder("sound-load");
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            sound_fixtures::WriteFile("move.wav", sound_fixtures::Wav({{600, 0.2}}));
            body();
        }
        std::exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are printed above";
}

} // namespace

// Stands in for the C library's dlopen() in this program, the media player's calls included,
// so that a test can take a library away.
extern "C" void* dlopen(const char* file, int mode) noexcept {
    using Dlopen = void* (*)(const char*, int);
    static const auto real = reinterpret_cast<Dlopen>(dlsym(RTLD_NEXT, "dlopen"));
    if (missingLibrary != nullptr && file != nullptr && (mode & RTLD_NOLOAD) == 0 &&
        std::string(file) == missingLibrary)
        return nullptr;
    return real(file, mode);
}

TEST(SoundLoading, LibrariesLoadAtTheFirstOpen) {
    InChild([] {
        ASSERT_FALSE(IsLoaded(kMixer)) << "loaded before main";
        TMediaPlayer effects(nullptr, TMediaOutput::Channel);
        TMediaPlayer music(nullptr, TMediaOutput::MusicStream);
        EXPECT_EQ(ErrorOf([&] { effects.Play(); }), "No MCI device open");
        EXPECT_EQ(ErrorOf([&] { music.Pause(); }), "No MCI device open");
        EXPECT_FALSE(effects.IsPlaying());
        EXPECT_FALSE(IsLoaded(kMixer)) << "loaded before any Open";
        EXPECT_FALSE(IsLoaded(kSdl)) << "loaded before any Open";

        effects.FileName = "move.wav";
        effects.Open();
        EXPECT_TRUE(effects.IsOpen());
        EXPECT_TRUE(IsLoaded(kMixer));
        effects.Play();
        EXPECT_TRUE(effects.IsPlaying());
    });
}

// Without SDL_mixer installed a sound fails to open as on a machine with no audio device, and
// nothing of SDL stays behind; once the library is there the next Open loads it.
TEST(SoundLoading, MissingLibraryMeansNoAudioDevice) {
    InChild([] {
        missingLibrary = kMixer;
        TMediaPlayer player(nullptr, TMediaOutput::Channel);
        player.FileName = "move.wav";
        EXPECT_EQ(ErrorOf([&] { player.Open(); }),
                  test_checks::OpenFailure("move.wav", "звуковое устройство недоступно"));
        EXPECT_FALSE(player.IsOpen());
        EXPECT_EQ(ErrorOf([&] { player.Play(); }), "No MCI device open");
        EXPECT_EQ(ErrorOf([&] { player.Pause(); }), "No MCI device open");
        EXPECT_FALSE(IsLoaded(kSdl)) << "SDL was left loaded";

        missingLibrary = nullptr;
        player.Open();
        EXPECT_TRUE(player.IsOpen());
    });
}

// The audio device at rest: closed once nothing sounds, so that none of SDL's threads wakes the
// game, and opened again by the next sound with nothing a player could notice.
#include "audio/Device.h"
#include "tests/audio/sound_test.h"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

using namespace sound_fixtures;
using namespace sound_test;

namespace {

// SDL's threads in this process: its audio thread, and the ALSA driver's hot-plug thread.
int SdlThreadsNow() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("SDLAudio") || name.starts_with("SDLHotplug"))
            ++count;
    }
    return count;
}

// A thread that SDL has joined can still be listed for a moment while its kernel task exits,
// so the count is taken again until it reaches none, within a generous bound.
int SdlThreads() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int count = SdlThreadsNow();
    while (count != 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = SdlThreadsNow();
    }
    return count;
}

// What SDL_mixer itself says: whether its device is open.
bool MixerOpen() {
    return Mix_QuerySpec(nullptr, nullptr, nullptr) != 0;
}

void ExpectResting() {
    EXPECT_FALSE(audio::DeviceOpen());
    EXPECT_FALSE(MixerOpen()) << "SDL_mixer's device is still open";
    EXPECT_EQ(SdlThreads(), 0) << "a thread of SDL's is left to wake the game";
}

// The audio thread held inside a buffer it mixes, with the mixer's lock, as FluidSynth holds
// it while it renders a busy stretch of a piece: it waits in the mixer's post-mix hook until
// it is let go.
class HeldMixing {
public:
    HeldMixing() { Mix_SetPostMix(Wait, this); }
    HeldMixing(const HeldMixing&) = delete;
    HeldMixing& operator=(const HeldMixing&) = delete;
    ~HeldMixing() {
        LetGo();
        Mix_SetPostMix(nullptr, nullptr);
    }

    bool WaitUntilHeld(std::chrono::seconds bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [this] { return held_; });
    }
    // Lets the audio thread go after `bound` unless Answered comes first; true when it had to.
    bool LetGoUnlessAnsweredWithin(std::chrono::seconds bound) {
        std::unique_lock lock(mutex_);
        const bool answered = changed_.wait_for(lock, bound, [this] { return answered_; });
        letGo_ = true;
        changed_.notify_all();
        return !answered;
    }
    void Answered() {
        std::lock_guard lock(mutex_);
        answered_ = true;
        changed_.notify_all();
    }
    void LetGo() {
        std::lock_guard lock(mutex_);
        letGo_ = true;
        changed_.notify_all();
    }

private:
    static void SDLCALL Wait(void* self, Uint8*, int) {
        auto& held = *static_cast<HeldMixing*>(self);
        std::unique_lock lock(held.mutex_);
        held.held_ = true;
        held.changed_.notify_all();
        held.changed_.wait(lock, [&held] { return held.letGo_; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false, letGo_ = false, answered_ = false;
};

class Resting : public SoundTest, public testing::WithParamInterface<TMediaOutput> {};

INSTANTIATE_TEST_SUITE_P(Outputs, Resting,
                         testing::Values(TMediaOutput::Channel, TMediaOutput::MusicStream),
                         [](const auto& info) { return std::string(OutputName(info.param)); });

} // namespace

// A sound that ended leaves the device free to rest; the player then reports it ended, leaves
// it be on Pause and plays it again from its start on Play (an effect from the samples it
// decoded before the rest, a piece made again from its file).
TEST_P(Resting, EndedSoundPlaysAgainFromItsStartAfterTheRest) {
    WriteFile("two-part.wav", Wav({{kStartHz, 0.5}, {kLaterHz, 0.3}}));
    TMediaPlayer player(nullptr, GetParam());
    player.FileName = "two-part.wav";
    player.Open();
    player.Play();
    ASSERT_TRUE(WaitUntilEnded(player));

    audio::Rest();
    ExpectResting();
    EXPECT_TRUE(player.IsOpen());
    EXPECT_FALSE(player.IsPlaying());
    player.Pause();
    EXPECT_FALSE(player.IsPaused()) << "Pause on an ended sound does nothing";
    EXPECT_FALSE(MixerOpen()) << "Pause on an ended sound opened the device";

    std::filesystem::remove(dir_ / "mixed.raw");
    player.Play();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_TRUE(audio::DeviceOpen());
    const auto mixed = Mixed();
    const auto heard = mixed.Listen(0);
    EXPECT_GT(Amplitude(heard, kStartHz), kPresent) << "played again from its start";
    EXPECT_LT(Amplitude(heard, kLaterHz), kAbsent);
}

// While a sound plays the device stays open; so it does while an effect waits paused, which then
// goes on from where it stood. (A paused piece rests: see PausedPiece below.)
TEST_P(Resting, PlayingSoundOrPausedEffectKeepsTheDeviceAndItsPlace) {
    WriteFile("two-part.wav", Wav({{kStartHz, 0.5}, {kLaterHz, 2.5}}));
    TMediaPlayer player(nullptr, GetParam());
    player.FileName = "two-part.wav";
    player.Open();
    const auto mixed = Mixed();
    const std::size_t start = mixed.Now();
    player.Play();
    audio::Rest();
    EXPECT_TRUE(MixerOpen()) << "rested while a sound played";
    ASSERT_GT(Amplitude(mixed.Listen(start + kIntoLaterPart), kLaterHz), kPresent);
    if (GetParam() == TMediaOutput::MusicStream)
        return;

    player.Pause();
    audio::Rest();
    EXPECT_TRUE(MixerOpen()) << "rested while a sound was paused";
    EXPECT_TRUE(player.IsPaused());
    player.Pause();
    const auto heard = mixed.ListenSoon();
    EXPECT_GT(Amplitude(heard, kLaterHz), kPresent) << "resumed where it was paused";
    EXPECT_LT(Amplitude(heard, kStartHz), kAbsent);
}

namespace {

// The two-part tone as a MIDI piece: a flute striking its start key eight times a second, then
// the key an octave up, so that a piece played on after a pause is heard at once in either part.
std::string TwoPartMidi() {
    constexpr std::uint32_t kEighth = 120, kHeld = 100; // at 480 ticks a beat, 120 a minute
    std::string events;
    events += {'\0', '\xC0', '\x49'}; // program 73, the flute
    auto strike = [&events](int key, int times) {
        for (int i = 0; i < times; ++i) {
            PutVarLen(events, kEighth - kHeld);
            events += {'\x90', static_cast<char>(key), '\x7F'};
            PutVarLen(events, kHeld);
            events += {'\x80', static_cast<char>(key), '\0'};
        }
    };
    strike(69, 4);  // 440 Hz, half a second
    strike(81, 20); // 880 Hz, two and a half seconds
    return MidiOfTracks({events});
}

// How the player goes on after the rest: "плей", "стоп" again, or a music key (a new Open).
enum class GoOn { Play, PauseAgain, OpenAgain };

struct PausedCase {
    const char* file;
    GoOn how;
};

class PausedPiece : public SoundTest, public testing::WithParamInterface<PausedCase> {};

INSTANTIATE_TEST_SUITE_P(PiecesAndWays, PausedPiece,
                         testing::Values(PausedCase{"two-part.wav", GoOn::Play},
                                         PausedCase{"two-part.wav", GoOn::PauseAgain},
                                         PausedCase{"two-part.wav", GoOn::OpenAgain},
                                         PausedCase{"two-part.mid", GoOn::Play},
                                         PausedCase{"two-part.mid", GoOn::PauseAgain},
                                         PausedCase{"two-part.mid", GoOn::OpenAgain}),
                         [](const testing::TestParamInfo<PausedCase>& info) {
                             const std::string file = info.param.file;
                             const char* how = info.param.how == GoOn::Play ? "Played"
                                               : info.param.how == GoOn::PauseAgain
                                                   ? "ResumedByPause"
                                                   : "OpenedAgain";
                             return file.substr(file.find('.') + 1) + how;
                         });

} // namespace

// A paused piece makes no sound, so the device rests with nothing sounding, as after an effect;
// the piece then plays on from where it was paused (WAV and MP3 started there again, MIDI kept
// at its place), or, opened again, from its start.
TEST_P(PausedPiece, RestsAndPlaysOnFromWhereItWas) {
    const PausedCase c = GetParam();
    if (std::string(c.file).ends_with(".mid"))
        WriteFile(c.file, TwoPartMidi());
    else
        WriteFile(c.file, Wav({{kStartHz, 0.5}, {kLaterHz, 2.5}}));
    TMediaPlayer player(nullptr, TMediaOutput::MusicStream);
    player.FileName = c.file;
    player.Open();
    const auto mixed = Mixed();
    const std::size_t start = mixed.Now();
    player.Play();
    ASSERT_GT(Amplitude(mixed.Listen(start + kIntoLaterPart), kLaterHz), kPresent);
    player.Pause();
    audio::Rest();
    ExpectResting();
    EXPECT_TRUE(player.IsPaused()) << "still paused at rest";
    EXPECT_FALSE(player.IsPlaying());

    // Another sound meanwhile opens the device, which rests again after it: the piece stays
    // paused where it was.
    WriteFile("short.wav", Wav({{600, 0.1}}));
    TMediaPlayer effect(nullptr, TMediaOutput::Channel);
    effect.FileName = "short.wav";
    effect.Open();
    effect.Play();
    ASSERT_TRUE(WaitUntilEnded(effect));
    audio::Rest();
    ExpectResting();
    EXPECT_TRUE(player.IsPaused());

    std::filesystem::remove(dir_ / "mixed.raw");
    switch (c.how) {
    case GoOn::Play:
        player.Play();
        break;
    case GoOn::PauseAgain:
        player.Pause();
        break;
    case GoOn::OpenAgain:
        player.Open();
        player.Play();
        break;
    }
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_FALSE(player.IsPaused());
    // From what is mixed next (a piece opened again was loaded while the device already ran);
    // the start's key is what tells them apart (the flute's start has the later key in it).
    const auto again = Mixed();
    const auto heard = again.Listen(again.Now(), 2 * kWindow);
    if (c.how == GoOn::OpenAgain) {
        EXPECT_GT(Amplitude(heard, kStartHz), kPresent) << "opened again, not from its start";
    } else {
        EXPECT_GT(Amplitude(heard, kLaterHz), kPresent) << "not on from where it was";
        EXPECT_LT(Amplitude(heard, kStartHz), kAbsent) << "from its start again";
    }
}

// The check for silence runs on the game's thread once a second while a sound plays: with a
// piece playing it answers at once, even while the audio thread is held inside its mixing (a
// watchdog lets the thread go after a while, so that a check that waits for it ends).
TEST_F(SoundTest, SilenceCheckDoesNotWaitForTheMixingOfAPiece) {
    WriteFile("1.wav", Wav({{kStartHz, 10}}));
    TMediaPlayer music(nullptr, TMediaOutput::MusicStream);
    music.FileName = "1.wav";
    music.Open();
    music.Play();
    bool waited = false;
    {
        HeldMixing held;
        ASSERT_TRUE(held.WaitUntilHeld(std::chrono::seconds(10)));
        std::thread watchdog(
            [&] { waited = held.LetGoUnlessAnsweredWithin(std::chrono::seconds(10)); });
        audio::Rest();
        held.Answered();
        watchdog.join();
    }
    EXPECT_FALSE(waited) << "the check for silence waited for the audio thread";
    EXPECT_TRUE(MixerOpen()) << "rested while a piece played";
}

// The game's three players after a rest: the effect and the result sound decoded before it
// play beside the music, each on its own.
TEST_F(SoundTest, EffectsLoadedBeforeTheRestSoundTogetherAfterIt) {
    WriteFile("05.wav", Wav({{600, 2}}));
    std::filesystem::copy_file(KN_MP3_FIXTURE, "02.mp3");
    WriteFile("1.wav", Wav({{1500, 2}}));
    TMediaPlayer effects(nullptr, TMediaOutput::Channel);
    TMediaPlayer results(nullptr, TMediaOutput::Channel);
    TMediaPlayer music(nullptr, TMediaOutput::MusicStream);
    for (auto [player, file] : {std::pair{&effects, "05.wav"}, {&results, "02.mp3"}}) {
        player->FileName = file;
        player->Open();
    }
    music.FileName = "1.wav";
    music.Open();
    audio::Rest();
    ExpectResting();

    std::filesystem::remove(dir_ / "mixed.raw");
    effects.Play();
    results.Play();
    music.Play();
    const auto heard = Mixed().ListenSoon();
    EXPECT_GT(Amplitude(heard, 600), kPresent) << "effect";
    EXPECT_GT(Amplitude(heard, 1000), kPresent) << "result sound";
    EXPECT_GT(Amplitude(heard, 1500), kPresent) << "music";
}

// With an event loop the device rests by itself a few seconds after the last sound ended, and
// the next sound opens it again.
TEST_F(SoundTest, EventLoopRestsTheDeviceAfterTheLastSound) {
    int argc = 1;
    char name[] = "test_sound";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    WriteFile("short.wav", Wav({{kStartHz, 0.3}}));
    TMediaPlayer player(nullptr, TMediaOutput::Channel);
    player.FileName = "short.wav";
    player.Open();
    player.Play();
    ASSERT_TRUE(MixerOpen());
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (MixerOpen() && std::chrono::steady_clock::now() < giveUp)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ExpectResting();

    std::filesystem::remove(dir_ / "mixed.raw");
    player.Play();
    EXPECT_GT(Amplitude(Mixed().ListenSoon(), kStartHz), kPresent);
}

// A machine whose audio device does not open pays for trying it once: after the rest the
// device opens straight on the silent dummy driver, even once the real one would work.
TEST_F(SoundTest, DeviceThatFailedIsNotTriedAgain) {
    const auto unreachable = dir_ / "not-yet" / "mixed.raw";
    setenv("SDL_DISKAUDIOFILE", unreachable.c_str(), 1);
    WriteFile("short.wav", Wav({{kStartHz, 0.3}}));
    TMediaPlayer player(nullptr, TMediaOutput::Channel);
    player.FileName = "short.wav";
    player.Open();
    EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");

    std::filesystem::create_directory(dir_ / "not-yet");
    audio::Rest();
    ExpectResting();
    player.Play();
    EXPECT_TRUE(MixerOpen());
    EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
    EXPECT_FALSE(std::filesystem::exists(unreachable)) << "the disk driver was tried again";
}

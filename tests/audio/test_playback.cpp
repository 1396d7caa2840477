// Playing, pausing and restarting, checked by listening to what the mixer really wrote.
#include "tests/audio/sound_test.h"

#include <chrono>
#include <cstddef>
#include <fstream>
#include <malloc.h>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// From AddressSanitizer's run-time library: the bytes of the blocks now allocated.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace sound_fixtures;
using namespace sound_test;

namespace {

// "two-part.wav": the two-part tone, half a second of its start.
void WriteTwoPart() {
    WriteFile("two-part.wav", Wav({{kStartHz, 0.5}, {kLaterHz, 2.5}}));
}

class EachOutput : public SoundTest, public testing::WithParamInterface<TMediaOutput> {};

INSTANTIATE_TEST_SUITE_P(Outputs, EachOutput,
                         testing::Values(TMediaOutput::Channel, TMediaOutput::MusicStream),
                         [](const auto& info) { return std::string(OutputName(info.param)); });

} // namespace

// Each format the game uses plays on each kind of player, and the tone in it comes out.
struct FormatCase {
    const char* file;
    double hz;
    TMediaOutput output;
};

void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.file << " on " << OutputName(c.output);
}

class Formats : public SoundTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(Formats, PlayedToneComesOut) {
    const FormatCase& c = GetParam();
    WriteFile("tone.wav", Wav({{600, 2}}));
    WriteFile("flute.mid", Midi(73, 69, 2)); // flute, A4 = 440 Hz
    std::filesystem::copy_file(KN_MP3_FIXTURE, "tone.mp3");

    TMediaPlayer player(nullptr, c.output);
    player.FileName = c.file;
    player.Open();
    EXPECT_TRUE(player.IsOpen());
    EXPECT_FALSE(player.IsPlaying()) << "Open must not start the sound";
    const auto mixed = Mixed();
    EXPECT_LT(Peak(mixed.ListenSoon()), kAbsent) << "silence before Play";

    player.Play();
    EXPECT_TRUE(player.IsPlaying());
    const auto heard = mixed.ListenSoon();
    EXPECT_GT(Amplitude(heard, c.hz), kPresent);
    EXPECT_LT(Amplitude(heard, 1.37 * c.hz), kAbsent) << "a pure tone, not noise";
}

INSTANTIATE_TEST_SUITE_P(WavMp3Midi, Formats,
                         testing::Values(FormatCase{"tone.wav", 600, TMediaOutput::Channel},
                                         FormatCase{"tone.wav", 600, TMediaOutput::MusicStream},
                                         FormatCase{"tone.mp3", 1000, TMediaOutput::Channel},
                                         FormatCase{"tone.mp3", 1000, TMediaOutput::MusicStream},
                                         FormatCase{"flute.mid", 440, TMediaOutput::Channel},
                                         FormatCase{"flute.mid", 440, TMediaOutput::MusicStream}),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             std::string name = info.param.file;
                             name = name.substr(name.find('.') + 1);
                             return name + (info.param.output == TMediaOutput::Channel ? "OnChannel"
                                                                                       : "AsMusic");
                         });

// MIDI plays through the soundfont the game's pieces are made for whenever it is installed,
// whatever the environment names (here a soundfont that is not there).
TEST_F(SoundTest, MidiPlaysThroughThePiecesSoundfont) {
    constexpr const char* kPiecesSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!std::filesystem::is_regular_file(kPiecesSoundfont))
        GTEST_SKIP() << "timgm6mb-soundfont is not installed";
    setenv("SDL_SOUNDFONTS", (dir_ / "missing.sf2").c_str(), 1);
    WriteFile("flute.mid", Midi(73, 69, 2));
    TMediaPlayer player(nullptr, TMediaOutput::MusicStream);
    player.FileName = "flute.mid";
    const std::string error = test_checks::ErrorOf([&] { player.Open(); });
    const std::string soundfonts = Mix_GetSoundFonts() != nullptr ? Mix_GetSoundFonts() : "";
    unsetenv("SDL_SOUNDFONTS");
    ASSERT_EQ(error, "(no EMCIDeviceError)");
    EXPECT_EQ(soundfonts, kPiecesSoundfont);
    EXPECT_TRUE(Mix_HasMusicDecoder("FLUIDSYNTH"));
    const auto mixed = Mixed();
    player.Play();
    EXPECT_GT(Amplitude(mixed.ListenSoon(), 440), kPresent);
}

namespace {
// The bytes the process's heap holds in allocated blocks now.
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}
} // namespace

// Every MIDI piece is played by a synthesizer of its own, made when it opens and freed with it:
// a piece opened again and again, each time on a new player, gives back what it took (the
// instrument library behind the synthesizer once kept a few kilobytes each time it was made
// with no other synthesizer alive).
TEST_F(SoundTest, MidiOpenedAgainAndAgainHoldsNoMoreMemory) {
    WriteFile("flute.mid", Midi(73, 69, 1));
    TMediaPlayer keepsTheDevice(nullptr, TMediaOutput::Channel);
    auto openOnce = [] {
        TMediaPlayer player(nullptr, TMediaOutput::MusicStream);
        player.FileName = "flute.mid";
        player.Open();
    };
    for (int i = 0; i < 5; ++i)
        openOnce();
    const std::size_t before = HeapInUse();
    constexpr int kOpens = 40;
    for (int i = 0; i < kOpens; ++i)
        openOnce();
    const std::size_t after = HeapInUse();
    EXPECT_LT(static_cast<double>(after) - static_cast<double>(before), kOpens * 512.0)
        << "bytes kept by " << kOpens << " MIDI opens";
}

// At the end of the program every sound fades out before the players close the device: what
// was last mixed falls away over a few hundredths of a second to silence, not cut in the middle
// of a wave.
TEST_F(SoundTest, TheEndFadesEverySoundOutBeforeThePlayersClose) {
    WriteFile("05.wav", Wav({{600, 5}}));
    WriteFile("1.wav", Wav({{1500, 5}}));
    {
        TMediaPlayer effect(nullptr, TMediaOutput::Channel);
        TMediaPlayer music(nullptr, TMediaOutput::MusicStream);
        for (auto [player, file] : {std::pair{&effect, "05.wav"}, {&music, "1.wav"}}) {
            player->FileName = file;
            player->Open();
            player->Play();
        }
        const auto mixed = Mixed();
        ASSERT_GT(Amplitude(mixed.ListenSoon(), 1500), kPresent);
        FadeOutSound();
        EXPECT_FALSE(effect.IsPlaying());
        EXPECT_FALSE(music.IsPlaying());
    }
    std::vector<double> heard;
    {
        std::ifstream file(dir_ / "mixed.raw", std::ios::binary);
        std::int16_t frame[2];
        while (file.read(reinterpret_cast<char*>(frame), sizeof frame))
            heard.push_back((frame[0] + frame[1]) / 65536.0);
    }
    std::size_t end = heard.size();
    while (end > 0 && std::abs(heard[end - 1]) < 1e-3)
        --end;
    constexpr std::size_t kMs = kRate / 1000;
    ASSERT_GT(end, 100 * kMs);
    EXPECT_GE(heard.size() - end, 256u) << "no silence after the last sound";
    const double before = Peak({heard.begin() + static_cast<long>(end - 100 * kMs),
                                heard.begin() + static_cast<long>(end - 50 * kMs)});
    const double last = Peak(
        {heard.begin() + static_cast<long>(end - 5 * kMs), heard.begin() + static_cast<long>(end)});
    EXPECT_GT(before, 0.1);
    EXPECT_LT(last, before / 2) << "the sound was cut off, not faded out";
}

// The game's three players: a move effect, a result sound and music sound together, and a new
// request on one player cuts off its own sound only.
TEST_F(SoundTest, EffectResultAndMusicSoundTogether) {
    WriteFile("05.wav", Wav({{600, 3}}));
    std::filesystem::copy_file(KN_MP3_FIXTURE, "02.mp3");
    WriteFile("7.mid", Midi(73, 69, 3));
    WriteFile("06.wav", Wav({{1500, 3}}));

    TMediaPlayer effects(nullptr, TMediaOutput::Channel);
    TMediaPlayer results(nullptr, TMediaOutput::Channel);
    TMediaPlayer music(nullptr, TMediaOutput::MusicStream);
    music.FileName = "7.mid";
    music.Open();
    music.Play();
    results.FileName = "02.mp3";
    results.Open();
    results.Play();
    effects.FileName = "05.wav";
    effects.Open();
    effects.Play();

    const auto mixed = Mixed();
    auto heard = mixed.ListenSoon();
    EXPECT_GT(Amplitude(heard, 600), kPresent) << "effect";
    EXPECT_GT(Amplitude(heard, 1000), kPresent) << "result sound";
    EXPECT_GT(Amplitude(heard, 440), kPresent) << "music";

    effects.FileName = "06.wav";
    effects.Open();
    heard = mixed.ListenSoon();
    EXPECT_LT(Amplitude(heard, 600), kAbsent) << "Open stops the player's previous sound";
    EXPECT_GT(Amplitude(heard, 1000), kPresent) << "the result sound goes on";
    EXPECT_GT(Amplitude(heard, 440), kPresent) << "the music goes on";

    effects.Play();
    heard = mixed.ListenSoon();
    EXPECT_GT(Amplitude(heard, 1500), kPresent);
    EXPECT_GT(Amplitude(heard, 1000), kPresent);
    EXPECT_GT(Amplitude(heard, 440), kPresent);
}

// Pause stops the sound where it stands and the next Pause, or Play, goes on from there;
// Play on a sound under way leaves it be.
TEST_P(EachOutput, PauseAndResumeGoOnFromWhereTheSoundStood) {
    WriteTwoPart();
    TMediaPlayer player(nullptr, GetParam());
    player.FileName = "two-part.wav";
    player.Open();
    const auto mixed = Mixed();
    const std::size_t start = mixed.Now();
    player.Play();
    auto heard = mixed.Listen(start + kIntoLaterPart);
    ASSERT_GT(Amplitude(heard, kLaterHz), kPresent);

    player.Play();
    heard = mixed.ListenSoon();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_GT(Amplitude(heard, kLaterHz), kPresent) << "Play while playing goes on";
    EXPECT_LT(Amplitude(heard, kStartHz), kAbsent) << "Play while playing must not restart";

    player.Pause();
    EXPECT_TRUE(player.IsPaused());
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_LT(Peak(mixed.ListenSoon()), kAbsent) << "paused";

    player.Pause();
    EXPECT_FALSE(player.IsPaused());
    EXPECT_TRUE(player.IsPlaying());
    heard = mixed.ListenSoon();
    EXPECT_GT(Amplitude(heard, kLaterHz), kPresent) << "a second Pause resumes";
    EXPECT_LT(Amplitude(heard, kStartHz), kAbsent) << "resumed, not restarted";

    player.Pause();
    EXPECT_LT(Peak(mixed.ListenSoon()), kAbsent) << "paused again";
    player.Play();
    EXPECT_TRUE(player.IsPlaying());
    heard = mixed.ListenSoon();
    EXPECT_GT(Amplitude(heard, kLaterHz), kPresent) << "Play resumes a paused sound";
    EXPECT_LT(Amplitude(heard, kStartHz), kAbsent) << "from where it was paused";
}

// Opening the same file again cuts the sound off and the next Play starts it afresh.
TEST_P(EachOutput, OpenOfTheSameFileAgainRestarts) {
    WriteTwoPart();
    TMediaPlayer player(nullptr, GetParam());
    player.FileName = "two-part.wav";
    player.Open();
    const auto mixed = Mixed();
    const std::size_t start = mixed.Now();
    player.Play();
    ASSERT_GT(Amplitude(mixed.Listen(start + kIntoLaterPart), kLaterHz), kPresent);

    player.Open();
    EXPECT_TRUE(player.IsOpen());
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_LT(Peak(mixed.ListenSoon()), kAbsent) << "Open stops the sound at once";

    player.Play();
    const auto heard = mixed.ListenSoon();
    EXPECT_GT(Amplitude(heard, kStartHz), kPresent) << "started from the beginning";
    EXPECT_LT(Amplitude(heard, kLaterHz), kAbsent);
}

// A sound that has played to its end stays open: Pause leaves it be, Play starts it again.
TEST_P(EachOutput, EndedSoundIgnoresPauseAndPlayStartsItAgain) {
    WriteFile("short.wav", Wav({{kStartHz, 0.3}}));
    TMediaPlayer player(nullptr, GetParam());
    player.FileName = "short.wav";
    player.Open();
    player.Play();
    ASSERT_TRUE(WaitUntilEnded(player));
    EXPECT_TRUE(player.IsOpen());

    player.Pause();
    EXPECT_FALSE(player.IsPaused()) << "Pause on an ended sound does nothing";
    EXPECT_FALSE(player.IsPlaying());
    const auto mixed = Mixed();
    EXPECT_LT(Peak(mixed.ListenSoon()), kAbsent);

    player.Play();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_GT(Amplitude(mixed.ListenSoon(), kStartHz), kPresent);
}

// Only the player that started the mixer's one music stream may pause it or call it its own.
TEST_F(SoundTest, MusicStreamBelongsToThePlayerThatStartedIt) {
    WriteTwoPart();
    WriteFile("other.wav", Wav({{1500, 3}}));
    TMediaPlayer first(nullptr, TMediaOutput::MusicStream);
    TMediaPlayer second(nullptr, TMediaOutput::MusicStream);
    first.FileName = "two-part.wav";
    first.Open();
    first.Play();
    second.FileName = "other.wav";
    second.Open();
    second.Play();
    EXPECT_FALSE(first.IsPlaying()) << "the second piece took the stream over";
    EXPECT_TRUE(second.IsPlaying());

    first.Pause();
    EXPECT_TRUE(second.IsPlaying()) << "pausing the first must not pause the second's piece";
    first.Open();
    EXPECT_TRUE(second.IsPlaying()) << "reopening the first must not stop the second's piece";
    EXPECT_GT(Amplitude(Mixed().ListenSoon(), 1500), kPresent);
}

// What the sound tests share: a scratch folder that is the current directory (media files go by
// bare name, as in the game), SDL's disk driver writing what was really mixed to a file there,
// and the means to read that file back and tell which tones sound in it.
#pragma once

#include "tests/audio/fixtures.h"
#include "tests/checks.h"
#include "vcl/MediaPlayer.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace sound_test {

// Amplitudes as a fraction of full scale. The tones are written at 0.25; MIDI through the
// soundfont comes out quieter but well above kPresent.
inline constexpr double kPresent = 0.02;
inline constexpr double kAbsent = 0.004;

// Frames to let pass after a command before listening: the mixer may have mixed a buffer or two
// ahead of it.
inline constexpr std::size_t kSettle = 4096;
inline constexpr std::size_t kWindow = 4096;

// A two-part tone, 440 Hz then 880 Hz, tells where a sound stands by what is heard: at its
// start or, kIntoLaterPart frames in, further on.
inline constexpr double kStartHz = 440;
inline constexpr double kLaterHz = 880;
inline constexpr std::size_t kIntoLaterPart = sound_fixtures::kRate * 7 / 10;

// The amplitude of the frequency in the samples, by the Goertzel filter over a Hann window.
inline double Amplitude(const std::vector<double>& samples, double hz) {
    const double n = static_cast<double>(samples.size());
    const double w = 2.0 * std::numbers::pi * hz / sound_fixtures::kRate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double hann =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
        windowSum += hann;
        const double s0 = samples[i] * hann + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / windowSum;
}

inline double Peak(const std::vector<double>& samples) {
    double peak = 0.0;
    for (double s : samples)
        peak = std::max(peak, std::abs(s));
    return peak;
}

// The file SDL's disk driver writes: every mixed frame, 16-bit stereo, in real time.
class MixedOutput {
public:
    explicit MixedOutput(std::filesystem::path path) : path_(std::move(path)) {}

    // The frame that the mixer writes next.
    std::size_t Now() const {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(path_, error);
        return error ? 0 : static_cast<std::size_t>(bytes / kFrameBytes);
    }

    // The frames from `from` on, the two channels averaged, waiting until they are written.
    // Returns fewer when the mixer stops writing (the test then fails on what it hears).
    std::vector<double> Listen(std::size_t from, std::size_t count = kWindow) const {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Now() < from + count && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream file(path_, std::ios::binary);
        file.seekg(static_cast<std::streamoff>(from * kFrameBytes));
        std::vector<std::int16_t> raw(count * 2);
        file.read(reinterpret_cast<char*>(raw.data()),
                  static_cast<std::streamsize>(raw.size() * 2));
        raw.resize(static_cast<std::size_t>(file.gcount()) / 2);
        std::vector<double> mono;
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
            mono.push_back((raw[i] + raw[i + 1]) / 65536.0);
        return mono;
    }

    // What sounds a little after now.
    std::vector<double> ListenSoon() const { return Listen(Now() + kSettle); }

private:
    static constexpr std::size_t kFrameBytes = 4;
    std::filesystem::path path_;
};

// Waits (with a generous limit) for a sound to play to its end.
inline bool WaitUntilEnded(const TMediaPlayer& player) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (player.IsPlaying() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !player.IsPlaying();
}

// The first and last frames louder than a tenth of the tones' amplitude.
inline std::pair<std::size_t, std::size_t> Audible(const std::vector<double>& samples) {
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 0.025) {
            first = std::min(first, i);
            last = i;
        }
    return {first, last};
}

inline const char* OutputName(TMediaOutput output) {
    return output == TMediaOutput::Channel ? "Channel" : "MusicStream";
}

// Each test runs in a fresh scratch folder with the disk driver; the device opens at the
// test's first Open and closes when its last player goes, so every test gets its own.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<test_checks::ScratchFolder>("sound-test");
        dir_ = folder_->Path();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir_ / "mixed.raw").c_str(), 1);
    }

    void TearDown() override {
        folder_.reset();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }

    // The disk driver writes in the mixer's own format; the analysis reads 16-bit stereo.
    MixedOutput Mixed() const {
        int rate = 0, channels = 0;
        Uint16 format = 0;
        EXPECT_EQ(Mix_QuerySpec(&rate, &format, &channels), 1) << "no audio device open";
        EXPECT_EQ(rate, sound_fixtures::kRate);
        EXPECT_EQ(format, AUDIO_S16LSB);
        EXPECT_EQ(channels, 2);
        return MixedOutput(dir_ / "mixed.raw");
    }

    // Plays the file in the role to its end, mixed as fast as the disk driver can, and
    // returns all that was mixed (the device closes with the test's last player).
    std::vector<double> PlayedToItsEnd(const std::string& name, TMediaOutput output) {
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        {
            TMediaPlayer player(nullptr, output);
            player.FileName = name;
            player.Open();
            player.Play();
            EXPECT_TRUE(WaitUntilEnded(player));
        }
        unsetenv("SDL_DISKAUDIODELAY");
        const MixedOutput mixed(dir_ / "mixed.raw");
        return mixed.Listen(0, mixed.Now());
    }

    std::unique_ptr<test_checks::ScratchFolder> folder_;
    std::filesystem::path dir_;
};

} // namespace sound_test

// Test parameters print by name in the test list, not as bytes.
inline void PrintTo(TMediaOutput output, std::ostream* out) {
    *out << sound_test::OutputName(output);
}

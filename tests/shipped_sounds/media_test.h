// What the tests of the game's own sounds share: the game's fifteen file names with what each
// should be, our own readers for WAV and MIDI files, the media player playing a file into SDL's
// disk driver (mixing as fast as it can, not in real time), and measures of what was mixed.
#pragma once

#include "game/Sounds.h"
#include "tests/checks.h"
#include "tools/sounds/Loudness.h"
#include "vcl/MediaPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace media_test {

inline constexpr int kRate = 44100;

enum class Kind { Effect, Result, Music };

// One file the game opens, by its own name for it, and the length it should have.
struct GameSound {
    AnsiString name;
    Kind kind;
    double shortest, longest; // seconds
};

// Test parameters print by the file's name in the test list, not as bytes.
inline void PrintTo(const GameSound& sound, std::ostream* out) {
    *out << sound.name;
}

inline std::vector<GameSound> GameSounds() {
    std::vector<GameSound> sounds{
        {SoundCross, Kind::Effect, 0.05, 0.4},  {SoundNought, Kind::Effect, 0.05, 0.4},
        {SoundNewGame, Kind::Result, 0.3, 1.5}, {SoundWin, Kind::Result, 1.5, 4.0},
        {SoundLoss, Kind::Result, 1.5, 4.0},    {SoundDraw, Kind::Result, 1.5, 4.0},
    };
    for (const AnsiString& music : MusicFiles)
        if (!music.empty())
            sounds.push_back({music, Kind::Music, 30.0, 120.0});
    return sounds;
}

// The game's pieces, or those of them with the extension given.
inline std::vector<AnsiString> Pieces(const std::string& extension = "") {
    std::vector<AnsiString> pieces;
    for (const AnsiString& name : MusicFiles)
        if (!name.empty() &&
            (extension.empty() || std::filesystem::path(name).extension() == extension))
            pieces.push_back(name);
    return pieces;
}

// Names the tests of a suite over the game's files after the file: "file_05_wav".
struct ByFileName {
    static std::string Of(const GameSound& sound) { return sound.name; }
    static std::string Of(const AnsiString& name) { return name; }
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        std::string name = Of(info.param);
        std::replace(name.begin(), name.end(), '.', '_');
        return "file_" + name;
    }
};

inline std::string Extension(const AnsiString& name) {
    return std::filesystem::path(name).extension().string();
}

inline std::filesystem::path Built(const AnsiString& name) {
    return std::filesystem::path(KN_SOUNDS_DIR) / name;
}

// The WAV that an MP3 of the game was encoded from.
inline std::filesystem::path Mp3Source(const AnsiString& name) {
    return std::filesystem::path(KN_MP3_SOURCES_DIR) /
           std::filesystem::path(name).replace_extension(".wav").filename();
}

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::uint32_t LE(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
    return v;
}

inline std::uint32_t BE(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
    return v;
}

// ---- WAV ---------------------------------------------------------------------------------------

struct Wav {
    int channels = 0;
    std::vector<float> left, right; // the same samples twice for a mono file
    double Seconds() const { return static_cast<double>(left.size()) / kRate; }
};

// Reads a 16-bit PCM WAV at 44.1 kHz with the plain 44-byte header, and nothing else: throws
// with the reason when the file is any other.
inline Wav ReadWav(const std::string& b) {
    auto need = [](bool ok, const char* why) {
        if (!ok)
            throw std::runtime_error(why);
    };
    need(b.size() >= 44, "shorter than a WAV header");
    need(b.compare(0, 4, "RIFF") == 0 && b.compare(8, 8, "WAVEfmt ") == 0, "not RIFF WAVE");
    need(LE(b, 4, 4) == b.size() - 8, "RIFF size is not the file's");
    need(LE(b, 16, 4) == 16 && LE(b, 20, 2) == 1, "not plain PCM");
    Wav wav;
    wav.channels = static_cast<int>(LE(b, 22, 2));
    need(wav.channels == 1 || wav.channels == 2, "neither mono nor stereo");
    need(LE(b, 24, 4) == kRate, "not 44.1 kHz");
    need(LE(b, 28, 4) == kRate * 2u * static_cast<unsigned>(wav.channels), "wrong byte rate");
    need(LE(b, 32, 2) == 2u * static_cast<unsigned>(wav.channels), "wrong frame size");
    need(LE(b, 34, 2) == 16, "not 16 bits");
    need(b.compare(36, 4, "data") == 0, "no data chunk after the format");
    need(LE(b, 40, 4) == b.size() - 44, "data size is not the rest of the file");
    for (std::size_t at = 44; at + 2 * static_cast<std::size_t>(wav.channels) <= b.size();
         at += 2 * static_cast<std::size_t>(wav.channels)) {
        const auto l = static_cast<std::int16_t>(LE(b, at, 2));
        const auto r = wav.channels == 2 ? static_cast<std::int16_t>(LE(b, at + 2, 2)) : l;
        wav.left.push_back(l / 32768.0f);
        wav.right.push_back(r / 32768.0f);
    }
    return wav;
}

// ---- MIDI --------------------------------------------------------------------------------------

struct MidiTrack {
    int notes = 0;
    std::set<std::pair<int, int>> programKeys; // program and key of every note off channel 10
    int unmatchedOffs = 0;
    int stillOn = 0; // notes never released
    std::set<int> noteChannels, programChannels;
    bool ended = false; // ends with the end-of-track event, and nothing after it
    std::uint32_t endTick = 0;
};

struct Midi {
    int format = -1;
    int division = 0;
    std::vector<MidiTrack> tracks;
    std::vector<std::pair<std::uint32_t, double>> tempos; // tick, beats a minute
    double seconds = 0;                                   // to the last track's end
};

inline std::uint32_t VarLen(const std::string& b, std::size_t& at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(b.at(at++));
        v = (v << 7) | (c & 0x7F);
        if ((c & 0x80) == 0)
            return v;
    }
    throw std::runtime_error("a variable-length number longer than four bytes");
}

// Reads a Standard MIDI File, each event checked; throws with the reason at the first fault.
inline Midi ReadMidi(const std::string& b) {
    auto need = [](bool ok, const std::string& why) {
        if (!ok)
            throw std::runtime_error(why);
    };
    need(b.size() >= 14 && b.compare(0, 4, "MThd") == 0 && BE(b, 4, 4) == 6, "no MThd header");
    Midi midi;
    midi.format = static_cast<int>(BE(b, 8, 2));
    const auto trackCount = BE(b, 10, 2);
    midi.division = static_cast<int>(BE(b, 12, 2));
    need((midi.division & 0x8000) == 0 && midi.division > 0, "not ticks a beat");
    std::size_t at = 14;
    for (std::uint32_t t = 0; t < trackCount; ++t) {
        need(at + 8 <= b.size() && b.compare(at, 4, "MTrk") == 0, "track chunk missing");
        const std::size_t end = at + 8 + BE(b, at + 4, 4);
        need(end <= b.size(), "track runs past the file's end");
        at += 8;
        MidiTrack track;
        std::uint32_t tick = 0;
        int status = 0;
        std::set<std::pair<int, int>> sounding;
        int programs[16] = {};
        while (at < end) {
            need(!track.ended, "events after the end of the track");
            tick += VarLen(b, at);
            int byte = static_cast<unsigned char>(b.at(at));
            if (byte & 0x80) {
                status = byte;
                ++at;
            }
            need(status != 0, "running status with no status before it");
            if (status == 0xFF) {
                const int type = static_cast<unsigned char>(b.at(at++));
                const std::uint32_t length = VarLen(b, at);
                need(at + length <= end, "meta event runs past its track");
                if (type == 0x51) {
                    need(length == 3, "tempo event of the wrong size");
                    midi.tempos.push_back({tick, 60e6 / BE(b, at, 3)});
                }
                if (type == 0x2F) {
                    track.ended = true;
                    track.endTick = tick;
                }
                at += length;
                status = 0;
                continue;
            }
            need(status != 0xF0 && status != 0xF7, "system exclusive events");
            const int kind = status & 0xF0, channel = status & 0x0F;
            const int a = static_cast<unsigned char>(b.at(at++));
            const int second =
                kind == 0xC0 || kind == 0xD0 ? 0 : static_cast<unsigned char>(b.at(at++));
            need(a < 128 && second < 128, "data byte over 127");
            if (kind == 0x90 && second > 0) {
                ++track.notes;
                track.noteChannels.insert(channel);
                sounding.insert({channel, a});
                if (channel != 9)
                    track.programKeys.insert({programs[channel], a});
            } else if (kind == 0x80 || (kind == 0x90 && second == 0)) {
                if (sounding.erase({channel, a}) == 0)
                    ++track.unmatchedOffs;
            } else if (kind == 0xC0) {
                track.programChannels.insert(channel);
                programs[channel] = a;
            }
        }
        need(at == end, "track length does not match its events");
        need(track.ended, "a track with no end-of-track event");
        track.stillOn = static_cast<int>(sounding.size());
        midi.tracks.push_back(track);
    }
    need(at == b.size(), "bytes after the last track");

    // Seconds to the last track's end, through the tempo map (120 a minute until the first).
    std::uint32_t last = 0;
    for (const MidiTrack& track : midi.tracks)
        last = std::max(last, track.endTick);
    auto tempos = midi.tempos;
    std::sort(tempos.begin(), tempos.end());
    double seconds = 0, bpm = 120;
    std::uint32_t from = 0;
    for (const auto& [tick, changed] : tempos) {
        if (tick >= last)
            break;
        seconds += (tick - from) * 60.0 / (bpm * midi.division);
        from = tick;
        bpm = changed;
    }
    midi.seconds = seconds + (last - from) * 60.0 / (bpm * midi.division);
    return midi;
}

// ---- playing through the game's media player ---------------------------------------------------

// What the mixer wrote, both sides, and what the libraries printed while the file played,
// but for the disk driver's own notes that it is the one at work and where it writes.
struct Mixed {
    std::vector<float> left, right;
    std::string printed;
    std::size_t reportedEnd = 0; // the frame being mixed when the player said it had ended
};

// How long the mixer may take to play one file at full speed.
inline constexpr auto kLongestPlay = std::chrono::seconds(120);

// Each test gets a scratch folder as its working folder and the disk driver writing there with
// no pause between buffers, so a two-minute piece mixes in a second or two.
class PlayingTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<test_checks::ScratchFolder>("media-test");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (folder_->Path() / "mixed.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
    }
    void TearDown() override {
        folder_.reset();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }

    // Opens the file as the game opens that kind of sound, plays it to its end, and returns
    // everything mixed while the device was open.
    Mixed Play(const std::filesystem::path& path, TMediaOutput output) {
        const std::filesystem::path raw = folder_->Path() / "mixed.raw";
        const std::filesystem::path printed = folder_->Path() / "printed.txt";
        std::fflush(stderr);
        const int savedStderr = dup(STDERR_FILENO);
        const int printing = open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(printing, STDERR_FILENO);
        close(printing);
        std::uintmax_t ended = 0;
        {
            TMediaPlayer player(nullptr, output);
            player.FileName = path.string();
            player.Open();
            player.Play();
            const auto giveUp = std::chrono::steady_clock::now() + kLongestPlay;
            while (player.IsPlaying() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_FALSE(player.IsPlaying()) << path << " did not end";
            ended = std::filesystem::file_size(raw);
            // A little silence after the end, so that nothing still sounding is cut off.
            while (std::filesystem::file_size(raw) < ended + kRate * 4 / 2 &&
                   std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } // the last player gone, the device closes
        std::fflush(stderr);
        dup2(savedStderr, STDERR_FILENO);
        close(savedStderr);
        const std::string bytes = ReadAll(raw);
        Mixed mixed;
        std::istringstream lines(ReadAll(printed));
        for (std::string line; std::getline(lines, line);)
            if (line.find("SDL disk i/o audio driver") == std::string::npos &&
                line.find("Writing to file [") == std::string::npos)
                mixed.printed += line + "\n";
        mixed.reportedEnd = ended / 4;
        for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
            mixed.left.push_back(static_cast<std::int16_t>(LE(bytes, at, 2)) / 32768.0f);
            mixed.right.push_back(static_cast<std::int16_t>(LE(bytes, at + 2, 2)) / 32768.0f);
        }
        return mixed;
    }

    std::unique_ptr<test_checks::ScratchFolder> folder_;
};

inline TMediaOutput OutputFor(Kind kind) {
    return kind == Kind::Music ? TMediaOutput::MusicStream : TMediaOutput::Channel;
}

// ---- measures ----------------------------------------------------------------------------------

// From the first to the last sample louder than -60 dBFS on either side.
struct Span {
    std::size_t first = 0, last = 0;
    bool empty = true;
    double Seconds() const { return empty ? 0.0 : static_cast<double>(last - first + 1) / kRate; }
};

inline Span Audible(const Mixed& m, double threshold = 0.001) {
    Span span;
    for (std::size_t i = 0; i < m.left.size(); ++i)
        if (std::abs(m.left[i]) > threshold || std::abs(m.right[i]) > threshold) {
            if (span.empty)
                span.first = i;
            span.last = i;
            span.empty = false;
        }
    return span;
}

inline Mixed Cut(const Mixed& m, std::size_t from, std::size_t to) {
    to = std::min(to, m.left.size());
    from = std::min(from, to);
    return {{m.left.begin() + static_cast<std::ptrdiff_t>(from),
             m.left.begin() + static_cast<std::ptrdiff_t>(to)},
            {m.right.begin() + static_cast<std::ptrdiff_t>(from),
             m.right.begin() + static_cast<std::ptrdiff_t>(to)},
            "",
            0};
}

inline double LoudnessOf(const Mixed& m) {
    return sounds::Loudness({m.left, m.right}, kRate);
}

inline double PeakDbOf(const Mixed& m) {
    return sounds::PeakDb({m.left, m.right});
}

// When the loudest sample comes, in seconds from the start.
inline double PeakSeconds(const Mixed& m) {
    std::size_t at = 0;
    float peak = 0;
    for (std::size_t i = 0; i < m.left.size(); ++i)
        if (std::max(std::abs(m.left[i]), std::abs(m.right[i])) > peak) {
            peak = std::max(std::abs(m.left[i]), std::abs(m.right[i]));
            at = i;
        }
    return static_cast<double>(at) / kRate;
}

// Samples at the very ends of the 16-bit range: what clipping leaves.
inline std::size_t Clipped(const Mixed& m) {
    std::size_t count = 0;
    for (const auto* side : {&m.left, &m.right})
        for (float s : *side)
            if (std::abs(s) >= 32767.0f / 32768.0f)
                ++count;
    return count;
}

inline constexpr std::size_t kFftSize = 4096;

// The discrete Fourier transform in place, of a power-of-two length.
inline void Fft(std::vector<std::complex<double>>& x) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) { // bit reversal
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const auto step = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(length));
        for (std::size_t i = 0; i < n; i += length) {
            std::complex<double> w = 1.0;
            for (std::size_t k = 0; k < length / 2; ++k, w *= step) {
                const auto u = x[i + k], v = x[i + k + length / 2] * w;
                x[i + k] = u + v;
                x[i + k + length / 2] = u - v;
            }
        }
    }
}

inline double Hann(std::size_t i, std::size_t length) {
    return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                static_cast<double>(length));
}

// The power spectrum of the sound between two frames (both sides together), averaged over
// Hann windows that overlap by half; bin i is i * kRate / kFftSize Hz.
inline std::vector<double> Spectrum(const Mixed& m, std::size_t from, std::size_t to) {
    std::vector<double> power(kFftSize / 2, 0.0);
    to = std::min(to, m.left.size());
    for (std::size_t start = from; start < to; start += kFftSize / 2) {
        std::vector<std::complex<double>> x(kFftSize);
        for (std::size_t i = 0; i < kFftSize; ++i) {
            const std::size_t j = start + i;
            x[i] = j < to ? Hann(i, kFftSize) * 0.5 * (m.left[j] + m.right[j]) : 0.0;
        }
        Fft(x);
        for (std::size_t i = 0; i < power.size(); ++i)
            power[i] += std::norm(x[i]);
    }
    return power;
}

inline double BinHz(std::size_t bin) {
    return static_cast<double>(bin) * kRate / kFftSize;
}

// The spectrum's centre of gravity: where its brightness lies.
inline double CentroidHz(const std::vector<double>& power) {
    double weighted = 0, total = 0;
    for (std::size_t i = 1; i < power.size(); ++i) {
        weighted += BinHz(i) * power[i];
        total += power[i];
    }
    return total > 0 ? weighted / total : 0.0;
}

// The strongest frequency between 80 Hz and 5 kHz.
inline double DominantHz(const std::vector<double>& power) {
    std::size_t best = 0;
    for (std::size_t i = 1; i + 1 < power.size(); ++i)
        if (BinHz(i) >= 80 && BinHz(i) <= 5000 && power[i] > power[best])
            best = i;
    return BinHz(best);
}

inline double Semitones(double fromHz, double toHz) {
    return 12.0 * std::log2(toHz / fromHz);
}

// The power between two frequencies over the whole spectrum's, in dB.
inline double BandDb(const std::vector<double>& power, double fromHz, double toHz) {
    double band = 0, total = 0;
    for (std::size_t i = 1; i < power.size(); ++i) {
        total += power[i];
        if (BinHz(i) >= fromHz && BinHz(i) < toHz)
            band += power[i];
    }
    return 10.0 * std::log10(std::max(band, 1e-30) / std::max(total, 1e-30));
}

// The strongest bin above a frequency against the strongest of all, in dB: a partial folded
// back from above half the sample rate shows as a line high up that nothing was meant to play.
inline double StrongestAboveDb(const std::vector<double>& power, double fromHz) {
    double above = 1e-30, all = 1e-30;
    for (std::size_t i = 1; i < power.size(); ++i) {
        all = std::max(all, power[i]);
        if (BinHz(i) >= fromHz)
            above = std::max(above, power[i]);
    }
    return 10.0 * std::log10(above / all);
}

// The loudest stretch of `seconds`, in LUFS: the game's own meter on what was mixed.
inline double LoudestLufs(const Mixed& m, double seconds) {
    return sounds::LoudestLufs({m.left, m.right}, kRate, seconds);
}

// How alike the two sides are, from -1 (one the other upside down) through 0 to 1 (the same).
inline double Correlation(const Mixed& m) {
    double lr = 0, ll = 0, rr = 0;
    for (std::size_t i = 0; i < m.left.size(); ++i) {
        lr += static_cast<double>(m.left[i]) * m.right[i];
        ll += static_cast<double>(m.left[i]) * m.left[i];
        rr += static_cast<double>(m.right[i]) * m.right[i];
    }
    return ll > 0 && rr > 0 ? lr / std::sqrt(ll * rr) : 1.0;
}

// What a listener on one speaker (a phone, a laptop summing to mono) loses: the power of the
// two sides averaged against the mean power of the two, in dB, at its worst over 3 s stretches
// (those within 30 dB of the loudest). Sides alike lose nothing, unrelated ones 3 dB.
inline double WorstMonoLossDb(const Mixed& m) {
    const std::size_t span = 3 * kRate, step = kRate / 2;
    struct Stretch {
        double sides, mono;
    };
    std::vector<Stretch> stretches;
    for (std::size_t from = 0; from + span <= m.left.size(); from += step) {
        Stretch s{0, 0};
        for (std::size_t i = from; i < from + span; ++i) {
            const double l = m.left[i], r = m.right[i];
            s.sides += 0.5 * (l * l + r * r);
            s.mono += 0.25 * (l + r) * (l + r);
        }
        stretches.push_back(s);
    }
    double loudest = 0, worst = 0;
    for (const Stretch& s : stretches)
        loudest = std::max(loudest, s.sides);
    for (const Stretch& s : stretches)
        if (s.sides > loudest * 1e-3)
            worst = std::max(worst, 10.0 * std::log10(s.sides / std::max(s.mono, 1e-30)));
    return worst;
}

// The highest level of what lies under `hz` (twice a fourth-order Butterworth low pass there
// on each side: 58 dB down an octave higher; over 20 Hz lie the lowest bass notes), in dB of full
// scale: headroom spent on what no speaker plays.
inline double SubsonicPeakDb(const Mixed& m, double hz = 20.0) {
    const double k = std::tan(std::numbers::pi * hz / kRate);
    auto lowPass = [k](double q) {
        const double a0 = 1.0 + k / q + k * k;
        return sounds::Biquad(k * k / a0, 2.0 * k * k / a0, k * k / a0, 2.0 * (k * k - 1.0) / a0,
                              (1.0 - k / q + k * k) / a0);
    };
    double peak = 0;
    for (const auto* side : {&m.left, &m.right}) {
        sounds::Biquad a = lowPass(0.5411961), b = lowPass(1.3065630), c = lowPass(0.5411961),
                       d = lowPass(1.3065630);
        for (float s : *side)
            peak = std::max(peak, std::abs(d.Process(c.Process(b.Process(a.Process(s))))));
    }
    return 20.0 * std::log10(std::max(peak, 1e-10));
}

// The sound as a small speaker plays it (a laptop's, a phone's): through a second-order
// Butterworth high pass at `hz`.
inline Mixed HighPassed(const Mixed& m, double hz) {
    const double k = std::tan(std::numbers::pi * hz / kRate), q = std::numbers::sqrt2 / 2;
    const double a0 = 1.0 + k / q + k * k;
    Mixed out = m;
    for (auto* side : {&out.left, &out.right}) {
        sounds::Biquad filter(1.0 / a0, -2.0 / a0, 1.0 / a0, 2.0 * (k * k - 1.0) / a0,
                              (1.0 - k / q + k * k) / a0);
        for (float& s : *side)
            s = static_cast<float>(filter.Process(s));
    }
    return out;
}

// A measured figure, in the test's report and on its output.
inline void Figure(const std::string& name, double value) {
    ::testing::Test::RecordProperty(name, std::to_string(value));
    std::printf("figure %s %s = %.3f\n",
                ::testing::UnitTest::GetInstance()->current_test_info()->name(), name.c_str(),
                value);
}

} // namespace media_test

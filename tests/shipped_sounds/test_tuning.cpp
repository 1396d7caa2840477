// The MIDI pieces in tune as the soundfont plays them: every program and key a piece uses,
// held on its own through the game's media player into SDL's disk driver, its pitch read off
// the sound. A soundfont's samples are tuned one by one, each over a range of keys, so an
// instrument can be true on some keys and flat on others; a held note more than 15 cents off
// is heard as out of tune against the rest of the band.
#include "tests/shipped_sounds/media_test.h"

#include <map>

using namespace media_test;

namespace {

constexpr double kHeld = 0.8, kGap = 0.4; // seconds, at 120 beats a minute
constexpr double kMostCentsOff = 15.0;

void PutBE(std::string& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutTicks(std::string& out, double seconds) {
    auto ticks = static_cast<std::uint32_t>(std::lround(seconds / 0.5 * 480));
    std::string bytes(1, static_cast<char>(ticks & 0x7F));
    while ((ticks >>= 7) != 0)
        bytes.insert(bytes.begin(), static_cast<char>(0x80 | (ticks & 0x7F)));
    out += bytes;
}

// A MIDI file of the keys one after another on a program, each held kHeld seconds with kGap
// between, with no reverb or chorus sent: only the instrument itself.
std::string HeldNotes(int program, const std::vector<int>& keys) {
    std::string track{
        '\x00', '\xC0', static_cast<char>(program), '\x00', '\xB0', 91, 0, '\x00', '\xB0', 93, 0};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        PutTicks(track, i == 0 ? 0.0 : kGap);
        track += {'\x90', static_cast<char>(keys[i]), 100};
        PutTicks(track, kHeld);
        track += {'\x80', static_cast<char>(keys[i]), 0};
    }
    PutTicks(track, 1.0);
    track += {'\xFF', '\x2F', '\x00'};
    std::string midi = "MThd";
    PutBE(midi, 6, 4);
    PutBE(midi, 0, 2);
    PutBE(midi, 1, 2);
    PutBE(midi, 480, 2);
    midi += "MTrk";
    PutBE(midi, static_cast<std::uint32_t>(track.size()), 4);
    return midi + track;
}

// How far the note between two frames is from `hz`, in cents: read off the lowest harmonic that
// is within 20 dB of the strongest (a low note's fundamental can be weak), each harmonic looked
// for within 60 cents of where it belongs and placed between FFT bins by a parabola.
double CentsOff(const Mixed& m, std::size_t from, std::size_t to, double hz) {
    const std::size_t length = to - from;
    std::size_t size = 1;
    while (size < 8 * length)
        size <<= 1;
    std::vector<std::complex<double>> x(size);
    for (std::size_t i = 0; i < length; ++i)
        x[i] = Hann(i, length) * 0.5 * (m.left[from + i] + m.right[from + i]);
    Fft(x);
    const double binHz = static_cast<double>(kRate) / static_cast<double>(size);
    struct Harmonic {
        double power, hz;
        int number;
    };
    std::vector<Harmonic> harmonics;
    for (int h = 1; h <= 8 && h * hz < 16000; ++h) {
        const auto low = static_cast<std::size_t>(h * hz * std::pow(2.0, -0.6 / 12) / binHz);
        const auto high = static_cast<std::size_t>(h * hz * std::pow(2.0, 0.6 / 12) / binHz);
        std::size_t best = low;
        for (std::size_t k = low; k <= high; ++k)
            if (std::norm(x[k]) > std::norm(x[best]))
                best = k;
        const double a = std::log(std::norm(x[best - 1]) + 1e-30);
        const double b = std::log(std::norm(x[best]) + 1e-30);
        const double c = std::log(std::norm(x[best + 1]) + 1e-30);
        const double shift = a - 2 * b + c < 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
        harmonics.push_back({std::norm(x[best]), (static_cast<double>(best) + shift) * binHz, h});
    }
    double strongest = 0;
    for (const Harmonic& h : harmonics)
        strongest = std::max(strongest, h.power);
    for (const Harmonic& h : harmonics)
        if (h.power >= strongest / 100)
            return 1200.0 * std::log2(h.hz / (h.number * hz));
    return 0;
}

class Tuning : public PlayingTest {
protected:
    // Each key held on the program, and how far off it sounds, in cents.
    std::map<int, double> CentsOffOn(int program, const std::vector<int>& keys) {
        const auto path = folder_->Path() / ("program" + std::to_string(program) + ".mid");
        std::ofstream(path, std::ios::binary) << HeldNotes(program, keys);
        const Mixed mixed = Play(path, TMediaOutput::MusicStream);
        const Span span = Audible(mixed);
        std::map<int, double> off;
        if (span.empty)
            return off;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const double at = static_cast<double>(i) * (kHeld + kGap);
            const auto from = span.first + static_cast<std::size_t>((at + 0.15) * kRate);
            const auto to = span.first + static_cast<std::size_t>((at + 0.55) * kRate);
            if (to <= mixed.left.size())
                off[keys[i]] =
                    CentsOff(mixed, from, to, 440.0 * std::pow(2.0, (keys[i] - 69) / 12.0));
        }
        return off;
    }
};

class EachMidiPiece : public Tuning, public testing::WithParamInterface<AnsiString> {};

INSTANTIATE_TEST_SUITE_P(Files, EachMidiPiece, testing::ValuesIn(Pieces(".mid")), ByFileName());

const char* NoteName(int key) {
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names[key % 12];
}

} // namespace

// The measure itself: a tone made to be 20 cents sharp reads 20 cents sharp, and a bass note
// with a weak fundamental is read off its harmonics.
TEST(TuningMeasure, ReadsKnownTones) {
    for (const auto& [hz, fundamental] : {std::pair{440.0, 1.0}, std::pair{49.0, 0.05}}) {
        const double sharp = hz * std::pow(2.0, 20.0 / 1200);
        Mixed tone;
        for (int i = 0; i < kRate / 2; ++i) {
            double s = 0;
            for (int h = 1; h <= 5; ++h)
                s += (h == 1 ? fundamental : 0.5 / h) *
                     std::sin(2 * std::numbers::pi * h * sharp * i / kRate);
            tone.left.push_back(static_cast<float>(0.2 * s));
        }
        tone.right = tone.left;
        EXPECT_NEAR(CentsOff(tone, 0, tone.left.size(), hz), 20.0, 0.5) << hz << " Hz";
    }
}

// Every program and key of the piece, held on its own, within 15 cents of its pitch.
TEST_P(EachMidiPiece, PlaysEveryHeldNoteInTune) {
    std::map<int, std::set<int>> keysOf;
    for (const MidiTrack& track : ReadMidi(ReadAll(Built(GetParam()))).tracks)
        for (const auto& [program, key] : track.programKeys)
            keysOf[program].insert(key);
    ASSERT_FALSE(keysOf.empty());
    int notes = 0, off = 0;
    double worst = 0;
    for (const auto& [program, keys] : keysOf) {
        const std::map<int, double> cents =
            CentsOffOn(program, std::vector<int>(keys.begin(), keys.end()));
        ASSERT_EQ(cents.size(), keys.size()) << "program " << program << " did not sound";
        for (const auto& [key, c] : cents) {
            ++notes;
            worst = std::max(worst, std::abs(c));
            if (std::abs(c) > kMostCentsOff) {
                ++off;
                ADD_FAILURE() << "program " << program << ", key " << key << " (" << NoteName(key)
                              << key / 12 - 1 << "): " << c << " cents off";
            }
        }
    }
    Figure("notes", notes);
    Figure("notes_off", off);
    Figure("worst_cents", worst);
}

#include "Synth.h"

#include "Reverb.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <stdexcept>

namespace sounds {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A sine by table, one cycle in kTableSize steps, read with linear interpolation: far cheaper
// than std::sin per sample and per harmonic, and well below what 16 bits can show.
constexpr int kTableSize = 4096;

const std::array<float, kTableSize + 1>& SineTable() {
    static const auto table = [] {
        std::array<float, kTableSize + 1> t{};
        for (int i = 0; i <= kTableSize; ++i)
            t[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(kTwoPi * i / kTableSize));
        return t;
    }();
    return table;
}

// sin(2π·cycles)
inline double Sine(double cycles) {
    const double x = (cycles - std::floor(cycles)) * kTableSize;
    const int i = static_cast<int>(x);
    const double f = x - i;
    const auto& t = SineTable();
    return t[static_cast<std::size_t>(i)] +
           f * (t[static_cast<std::size_t>(i) + 1] - t[static_cast<std::size_t>(i)]);
}

// White noise from a fixed sequence: the same note always gets the same noise.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed * 2654435761u + 1u) {}
    double Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
    }

private:
    std::uint32_t state_;
};

class OnePoleLow {
public:
    explicit OnePoleLow(double hz) : a_(1.0 - std::exp(-kTwoPi * hz / kRate)) {}
    double Process(double x) { return y_ += a_ * (x - y_); }

private:
    double a_, y_ = 0.0;
};

class OnePoleHigh {
public:
    explicit OnePoleHigh(double hz) : low_(hz) {}
    double Process(double x) { return x - low_.Process(x); }

private:
    OnePoleLow low_;
};

// The state-variable filter's band-pass output: noise tuned to a colour.
class BandPass {
public:
    BandPass(double hz, double q)
        : f_(2.0 * std::sin(std::numbers::pi * std::min(hz, kRate / 6.0) / kRate)), q_(1.0 / q) {}
    double Process(double x) {
        low_ += f_ * band_;
        const double high = x - low_ - q_ * band_;
        band_ += f_ * high;
        return band_;
    }

private:
    double f_, q_, low_ = 0.0, band_ = 0.0;
};

// A fourth-order Butterworth high pass (two biquad sections): what lies under 20 Hz is not
// heard, no speaker plays it, and it spends the headroom. A sine modulated at its own frequency
// (the electric piano, the brass) carries a slowly changing offset that this takes away.
class Subsonic {
public:
    Subsonic() : a_(Section(0.5411961)), b_(Section(1.3065630)) {}
    double Process(double x) { return b_.Process(a_.Process(x)); }

private:
    struct Biquad {
        double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double Process(double x) {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    static constexpr double kHz = 16.0;
    static Biquad Section(double q) {
        const double k = std::tan(std::numbers::pi * kHz / kRate);
        const double a0 = 1.0 + k / q + k * k;
        return {1.0 / a0, -2.0 / a0, 1.0 / a0, 2.0 * (k * k - 1.0) / a0,
                (1.0 - k / q + k * k) / a0};
    }
    Biquad a_, b_;
};

void RemoveSubsonic(std::vector<float>& samples) {
    Subsonic filter;
    for (float& s : samples)
        s = static_cast<float>(filter.Process(s));
}

std::map<std::string, Voice> MakeVoices() {
    std::map<std::string, Voice> v;
    // A wooden flute: nearly a sine, a breath at the start and a vibrato that comes in late.
    v["flute"] = {.partials = {{1, 1.0}, {2, 0.22}, {3, 0.1}, {4, 0.035}},
                  .attack = 0.06,
                  .decay = 0.4,
                  .sustain = 0.85,
                  .release = 0.15,
                  .vibratoHz = 5.0,
                  .vibratoCents = 16,
                  .vibratoDelay = 0.3,
                  .breath = 0.06};
    // Soft held chords.
    v["pad"] = {.partials = {{1, 1.0}, {2, 0.45}, {3, 0.25}, {4, 0.14}, {5, 0.07}},
                .attack = 0.45,
                .decay = 1.0,
                .sustain = 0.9,
                .release = 0.9,
                .chorusCents = 7,
                .gain = 0.45};
    // Bowed strings: the harmonics of a sawtooth, a slow bow and a vibrato.
    v["strings"] = {
        .partials =
            {{1, 1.0}, {2, 0.5}, {3, 0.33}, {4, 0.25}, {5, 0.2}, {6, 0.14}, {7, 0.1}, {8, 0.07}},
        .attack = 0.15,
        .decay = 0.6,
        .sustain = 0.85,
        .release = 0.35,
        .vibratoHz = 5.5,
        .vibratoCents = 9,
        .vibratoDelay = 0.2,
        .chorusCents = 5,
        .gain = 0.5};
    // A balalaika: plucked, its upper harmonics gone first, a twang from the modulation.
    v["pluck"] = {.partials = {{1, 1.0, 2.5},
                               {2, 0.6, 4.0},
                               {3, 0.45, 6.0},
                               {4, 0.3, 8.0},
                               {5, 0.2, 11.0},
                               {6, 0.12, 14.0}},
                  .fmRatio = 1.0,
                  .fmIndex = 1.2,
                  .fmDecay = 14.0,
                  .attack = 0.002,
                  .decay = 10.0,
                  .sustain = 1.0,
                  .release = 0.09};
    v["harp"] = {.partials = {{1, 1.0, 1.0}, {2, 0.35, 2.0}, {3, 0.15, 3.5}, {4, 0.06, 5.0}},
                 .attack = 0.003,
                 .decay = 10.0,
                 .sustain = 1.0,
                 .release = 0.6};
    // A music box or glockenspiel: the inharmonic partials of a struck bar.
    v["bell"] = {.partials = {{1, 1.0, 1.3}, {2.76, 0.45, 2.6}, {5.4, 0.22, 4.5}, {8.93, 0.1, 7}},
                 .attack = 0.001,
                 .decay = 10.0,
                 .sustain = 1.0,
                 .release = 1.0,
                 .gain = 0.8};
    // Brass: bright at the attack, mellower as the note holds, and a slide up onto the pitch.
    v["brass"] = {.partials = {{1, 1.0}, {2, 0.75}, {3, 0.5}, {4, 0.32}, {5, 0.2}, {6, 0.12}},
                  .fmRatio = 1.0,
                  .fmIndex = 1.4,
                  .fmFloor = 0.6,
                  .fmDecay = 6.0,
                  .attack = 0.03,
                  .decay = 0.25,
                  .sustain = 0.8,
                  .release = 0.1,
                  .vibratoHz = 5.0,
                  .vibratoCents = 7,
                  .vibratoDelay = 0.35,
                  .glideSemitones = -0.4,
                  .glideTime = 0.03,
                  .gain = 0.7};
    // A trumpet for fanfares: its fundamental stays the strongest partial.
    v["trumpet"] = {.partials = {{1, 1.0}, {2, 0.45}, {3, 0.3}, {4, 0.18}, {5, 0.1}},
                    .fmRatio = 1.0,
                    .fmIndex = 0.8,
                    .fmFloor = 0.35,
                    .fmDecay = 6.0,
                    .attack = 0.02,
                    .decay = 0.25,
                    .sustain = 0.95,
                    .release = 0.12,
                    .vibratoHz = 5.5,
                    .vibratoCents = 8,
                    .vibratoDelay = 0.3,
                    .glideSemitones = -0.3,
                    .glideTime = 0.025,
                    .gain = 0.8};
    v["trombone"] = {.partials = {{1, 1.0}, {2, 0.8}, {3, 0.55}, {4, 0.3}, {5, 0.16}},
                     .fmRatio = 1.0,
                     .fmIndex = 1.0,
                     .fmFloor = 0.5,
                     .fmDecay = 4.0,
                     .attack = 0.05,
                     .decay = 0.3,
                     .sustain = 0.85,
                     .release = 0.12,
                     .vibratoHz = 5.5,
                     .vibratoCents = 28,
                     .vibratoDelay = 0.12,
                     .glideSemitones = -0.8,
                     .glideTime = 0.05,
                     .gain = 0.7};
    v["bass"] = {.partials = {{1, 1.0}, {2, 0.45, 1.0}, {3, 0.2, 2.0}, {4, 0.08, 3.0}},
                 .attack = 0.008,
                 .decay = 0.3,
                 .sustain = 0.55,
                 .release = 0.08};
    // An electric piano: a sine struck by a sine, the strike fading to a round tone.
    v["epiano"] = {.partials = {{1, 1.0, 0.6}, {2, 0.12, 1.5}},
                   .fmRatio = 1.0,
                   .fmIndex = 1.6,
                   .fmFloor = 0.15,
                   .fmDecay = 3.0,
                   .attack = 0.002,
                   .decay = 1.6,
                   .sustain = 0.3,
                   .release = 0.35,
                   .chorusCents = 4};
    // An accordion: reeds rich in harmonics, two of them tuned a little apart.
    v["accordion"] = {
        .partials =
            {{1, 1.0}, {2, 0.8}, {3, 0.6}, {4, 0.45}, {5, 0.3}, {6, 0.2}, {7, 0.12}, {8, 0.08}},
        .attack = 0.03,
        .decay = 0.2,
        .sustain = 0.9,
        .release = 0.06,
        .chorusCents = 14,
        .gain = 0.5};
    v["marimba"] = {.partials = {{1, 1.0, 4.0}, {4, 0.25, 12.0}, {9.8, 0.06, 25.0}},
                    .attack = 0.001,
                    .decay = 10.0,
                    .sustain = 1.0,
                    .release = 0.2};
    // The cross: a short bright knock, its harmonics on the note's own multiples (so it sounds
    // the pitch it is written at) and dying faster the higher they lie, brightest at the
    // strike: a knock on hard wood rather than a click.
    v["tick"] = {.partials = {{1, 1.0, 12.0}, {2, 0.5, 22.0}, {3, 0.3, 32.0}, {4, 0.15, 45.0}},
                 .fmRatio = 1.0,
                 .fmIndex = 0.6,
                 .fmDecay = 40.0,
                 .attack = 0.001,
                 .decay = 10.0,
                 .sustain = 1.0,
                 .release = 0.03};
    // The nought: a round, soft tone that drops onto its pitch, struck like a wooden box: its
    // 3rd to 6th harmonics (1.2 to 2.4 kHz on G4) knock and die within a tenth of a second, and
    // a short "tok" lies in the 7th and 8th. Small speakers, which hardly play the tone itself,
    // play the knock.
    v["bloop"] = {.partials = {{1, 1.0},
                               {2, 0.12},
                               {3, 0.16, 16.0},
                               {4, 0.24, 22.0},
                               {5, 0.18, 28.0},
                               {6, 0.1, 36.0},
                               {7, 0.3, 60.0},
                               {8, 0.2, 80.0}},
                  .attack = 0.004,
                  .decay = 0.12,
                  .sustain = 0.0,
                  .release = 0.05,
                  .glideSemitones = 7.0,
                  .glideTime = 0.03};
    v["timpani"] = {
        .partials = {{1, 1.0, 2.0}, {1.5, 0.45, 3.0}, {1.99, 0.3, 4.0}, {2.44, 0.15, 6}},
        .attack = 0.003,
        .decay = 10.0,
        .sustain = 1.0,
        .release = 0.4,
        .glideSemitones = 0.6,
        .glideTime = 0.02,
        .breath = 0.15};
    return v;
}

const std::map<std::string, Voice>& Voices() {
    static const std::map<std::string, Voice> voices = MakeVoices();
    return voices;
}

// Where a note's samples go: the dry sound of its part and the room's input.
struct Target {
    Stereo& dry;
    std::vector<float>& send;
    double leftGain, rightGain, sendGain;

    void Add(std::size_t frame, double sample) {
        if (frame >= dry.Frames())
            return;
        dry.left[frame] += static_cast<float>(sample * leftGain);
        dry.right[frame] += static_cast<float>(sample * rightGain);
        send[frame] += static_cast<float>(sample * sendGain);
    }
};

void PlayNote(const Voice& voice, double startSeconds, double heldSeconds, int key, double velocity,
              std::uint32_t seed, Target& target) {
    const double hz = KeyHz(key);
    const double amplitude = voice.gain * std::pow(velocity, 1.5);
    const double releaseRate = 6.9 / std::max(voice.release, 0.005); // 60 dB over `release`
    const double end = heldSeconds + voice.release;
    const auto frames = static_cast<std::size_t>(end * kRate) + 1;
    const auto first = static_cast<std::size_t>(std::lround(startSeconds * kRate));

    struct Running {
        double ratio, level, fall, phase, chorusPhase;
    };
    // A partial is played only when it and the sidebands its modulation gives it (up to the
    // index plus one, Carson's rule) stay under the Nyquist rate, with the vibrato, the slide
    // and the chorus on top: above it they would fold back as tones that belong to no note.
    const double highestIndex = voice.fmIndex * 1.2; // at full velocity
    const double sidebands = highestIndex > 0 ? (highestIndex + 1.0) * voice.fmRatio : 0.0;
    const double sharpest = std::pow(2.0, (std::max(voice.glideSemitones, 0.0) * 100.0 +
                                           voice.vibratoCents + voice.chorusCents) /
                                              1200.0);
    std::vector<Running> partials;
    for (const Partial& p : voice.partials)
        if (hz * sharpest * (p.ratio + sidebands) < 0.45 * kRate)
            partials.push_back({p.ratio, p.level, std::exp(-p.decay / kRate), 0.0, 0.25 * p.ratio});
    const double chorus = std::pow(2.0, voice.chorusCents / 1200.0);
    const double chorusMix = voice.chorusCents > 0 ? 0.5 : 0.0;
    const double brightness = 0.6 + 0.6 * velocity;
    Noise noise(seed);
    BandPass breath(hz * 2.0, 1.5);

    // The envelope and the pitch change slowly: they are worked out every kControl samples
    // (the level in between by straight lines), the waveform at every sample.
    constexpr std::size_t kControl = 16;
    auto levelAt = [&](double t, double& releaseFrom) {
        if (t < heldSeconds) {
            const double level =
                t < voice.attack
                    ? t / voice.attack
                    : voice.sustain + (1.0 - voice.sustain) * std::exp(-(t - voice.attack) /
                                                                       std::max(voice.decay, 1e-3));
            releaseFrom = level;
            return level;
        }
        return releaseFrom * std::exp(-(t - heldSeconds) * releaseRate);
    };
    double releaseFrom = 0.0;
    // The chorus copy is the note a quarter of its period later, its modulator too: a sideband
    // that lands on 0 Hz then has the phase of a sine's start, as the note's own do, and adds no
    // offset (with the copy's carriers on the note's modulator it would, drifting at the beat).
    double modPhase = 0.0, chorusModPhase = 0.25 * voice.fmRatio, vibratoPhase = 0.0;
    double levelNow = levelAt(0.0, releaseFrom);
    for (std::size_t block = 0; block < frames; block += kControl) {
        const double t = static_cast<double>(block) / kRate;
        const double levelNext =
            levelAt(static_cast<double>(block + kControl) / kRate, releaseFrom);
        // The pitch: vibrato and the slide onto the note.
        double cents = 0.0;
        if (voice.vibratoCents > 0 && t > voice.vibratoDelay) {
            const double depth = std::min(1.0, (t - voice.vibratoDelay) / 0.3) * voice.vibratoCents;
            cents += depth * Sine(vibratoPhase);
        }
        vibratoPhase += voice.vibratoHz * kControl / kRate;
        if (voice.glideSemitones != 0)
            cents += 100.0 * voice.glideSemitones * std::exp(-t / voice.glideTime);
        const double f = hz * std::pow(2.0, cents / 1200.0);
        const double index =
            (voice.fmFloor + (voice.fmIndex - voice.fmFloor) * std::exp(-t * voice.fmDecay)) *
            brightness;
        const double puff = voice.breath > 0 ? voice.breath * 4.0 * std::exp(-t * 25.0) : 0.0;

        const std::size_t count = std::min(kControl, frames - block);
        for (std::size_t i = 0; i < count; ++i) {
            const double level =
                levelNow + (levelNext - levelNow) * static_cast<double>(i) / kControl;
            const double modulation = index > 0 ? index * Sine(modPhase) / kTwoPi : 0.0;
            const double chorusModulation =
                index > 0 && chorusMix > 0 ? index * Sine(chorusModPhase) / kTwoPi : 0.0;
            modPhase += f * voice.fmRatio / kRate;
            chorusModPhase += f * voice.fmRatio * chorus / kRate;
            double sample = 0.0;
            for (Running& p : partials) {
                sample += p.level * Sine(p.phase + modulation);
                if (chorusMix > 0) {
                    sample += chorusMix * p.level * Sine(p.chorusPhase + chorusModulation);
                    p.chorusPhase += f * p.ratio * chorus / kRate;
                }
                p.phase += f * p.ratio / kRate;
                p.level *= p.fall;
            }
            if (puff > 0)
                sample += puff * breath.Process(noise.Next());
            target.Add(first + block + i, amplitude * level * sample);
        }
        levelNow = levelNext;
    }
}

// The drum kit, by General MIDI drum key.
void PlayDrum(double startSeconds, int key, double velocity, std::uint32_t seed, Target& target) {
    const auto first = static_cast<std::size_t>(std::lround(startSeconds * kRate));
    const double amplitude = std::pow(velocity, 1.5);
    Noise noise(seed);
    auto play = [&](double seconds, auto&& sampleAt) {
        const auto frames = static_cast<std::size_t>(seconds * kRate);
        for (std::size_t n = 0; n < frames; ++n)
            target.Add(first + n, amplitude * sampleAt(static_cast<double>(n) / kRate));
    };
    switch (key) {
    case 35:
    case 36: { // bass drum: a falling sine and a click
        double phase = 0.0;
        OnePoleLow click(3000);
        play(0.45, [&](double t) {
            const double hz = 48.0 + 110.0 * std::exp(-t / 0.035);
            phase += hz / kRate;
            return 1.1 * Sine(phase) * std::exp(-t / 0.16) +
                   0.3 * click.Process(noise.Next()) * std::exp(-t / 0.004);
        });
        break;
    }
    case 37:
    case 75:
    case 76:
    case 77: { // side stick, claves, wood blocks: a short knock
        const double hz = key == 75 ? 2500.0 : key == 76 ? 1000.0 : key == 77 ? 760.0 : 1700.0;
        play(0.12, [&](double t) {
            return 0.7 * (Sine(hz * t) + 0.3 * Sine(2.7 * hz * t)) * std::exp(-t / 0.018);
        });
        break;
    }
    case 38:
    case 40: { // snare: two drum tones and the rattle of the snares
        OnePoleHigh rattle(1800);
        play(0.3, [&](double t) {
            return 0.55 * (Sine(185 * t) + 0.5 * Sine(330 * t)) * std::exp(-t / 0.05) +
                   0.7 * rattle.Process(noise.Next()) * std::exp(-t / 0.09);
        });
        break;
    }
    case 42:
    case 44:
    case 46: { // hi-hat, closed or open
        OnePoleHigh a(7000), b(7000);
        const double ring = key == 46 ? 0.22 : 0.035;
        play(ring * 5, [&](double t) {
            return 0.45 * b.Process(a.Process(noise.Next())) * std::exp(-t / ring);
        });
        break;
    }
    case 49:
    case 57: { // crash cymbal
        OnePoleHigh a(4500);
        BandPass shimmer(9000, 0.8);
        play(2.5, [&](double t) {
            const double x = noise.Next();
            return (0.35 * a.Process(x) + 0.25 * shimmer.Process(x)) * std::exp(-t / 0.55);
        });
        break;
    }
    case 54: { // tambourine: jingles shaken
        BandPass jingle(8500, 3.0);
        play(0.3, [&](double t) {
            const double shake = 0.6 + 0.4 * Sine(28 * t);
            return 0.9 * jingle.Process(noise.Next()) * shake * std::exp(-t / 0.07);
        });
        break;
    }
    case 81: { // open triangle
        play(2.0, [&](double t) {
            return 0.3 * (Sine(2637 * t) + 0.4 * Sine(2637 * 2.76 * t)) * std::exp(-t / 0.6);
        });
        break;
    }
    default:
        throw std::invalid_argument("no drum on key " + std::to_string(key));
    }
}

} // namespace

const Voice& VoiceNamed(const std::string& name) {
    const auto found = Voices().find(name);
    if (found == Voices().end())
        throw std::invalid_argument("no voice named " + name);
    return found->second;
}

Stereo Render(const Piece& piece) {
    const double seconds = piece.tempo.Seconds(piece.end) + piece.tail;
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    Stereo dry;
    dry.Resize(frames);
    std::vector<float> send(frames, 0.0f);

    std::uint32_t seed = 1;
    for (const Part& part : piece.parts) {
        // Constant power across the field.
        const double angle = (part.pan + 1.0) * std::numbers::pi / 4.0;
        Target target{dry, send, part.gain * std::cos(angle) * std::numbers::sqrt2,
                      part.gain * std::sin(angle) * std::numbers::sqrt2, part.gain * part.reverb};
        for (const Note& note : part.notes) {
            const double start = piece.tempo.Seconds(note.beat);
            if (part.voice == "drums") {
                PlayDrum(start, note.key, note.velocity, seed++, target);
            } else {
                const double held = piece.tempo.Seconds(note.beat + note.length) - start;
                PlayNote(VoiceNamed(part.voice), start, held, note.key, note.velocity, seed++,
                         target);
            }
        }
    }

    // The filter is linear, so filtering the parts' sum (and what they send to the room) is
    // filtering every voice.
    RemoveSubsonic(dry.left);
    RemoveSubsonic(dry.right);
    RemoveSubsonic(send);
    Stereo mix = std::move(dry);
    if (piece.room > 0) {
        const Stereo wet = Room(send, piece.room, 0.5);
        for (std::size_t i = 0; i < frames; ++i) {
            mix.left[i] += wet.left[i];
            mix.right[i] += wet.right[i];
        }
    }
    if (piece.fadeOut > 0) {
        const auto fade = std::min(frames, static_cast<std::size_t>(piece.fadeOut * kRate));
        for (std::size_t i = 0; i < fade; ++i) {
            const double g = static_cast<double>(i) / static_cast<double>(fade);
            mix.left[frames - 1 - i] *= static_cast<float>(g * g);
            mix.right[frames - 1 - i] *= static_cast<float>(g * g);
        }
    }
    return mix;
}

} // namespace sounds

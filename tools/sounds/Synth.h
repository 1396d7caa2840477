// The synthesiser: notes played by instruments made of a few harmonics, shaped by envelopes and
// frequency modulation, and drums made of tuned sine sweeps and filtered noise. Everything is
// computed from the score alone (the noise too comes from a fixed sequence), so the same score
// renders to the same samples every time.
#pragma once

#include "Score.h"

#include <string>
#include <vector>

namespace sounds {

// Two channels of samples at kRate, full scale at 1.0.
struct Stereo {
    std::vector<float> left, right;
    std::size_t Frames() const { return left.size(); }
    void Resize(std::size_t frames) {
        left.resize(frames, 0.0f);
        right.resize(frames, 0.0f);
    }
};

// One harmonic (or, off the integers, a bell's partial) of an instrument: its frequency as a
// multiple of the note's, its level, and how fast it dies away on its own (per second).
struct Partial {
    double ratio;
    double level;
    double decay = 0.0;
};

struct Voice {
    std::vector<Partial> partials;
    // Every partial is phase-modulated by a sine at fmRatio times the note's frequency; the
    // modulation's depth falls from fmIndex towards fmFloor at fmDecay per second, so a note
    // starts bright and mellows.
    double fmRatio = 1.0;
    double fmIndex = 0.0;
    double fmFloor = 0.0;
    double fmDecay = 0.0;
    // The envelope: a rise over `attack`, a fall towards `sustain` with time constant `decay`,
    // and after the note's end a fade to silence over `release` (all in seconds).
    double attack = 0.005;
    double decay = 0.3;
    double sustain = 0.7;
    double release = 0.2;
    double vibratoHz = 0.0;
    double vibratoCents = 0.0;
    double vibratoDelay = 0.25;
    double chorusCents = 0.0;    // a second copy this much sharper, for warmth
    double glideSemitones = 0.0; // starts this far off its pitch and slides onto it
    double glideTime = 0.04;
    double breath = 0.0; // a puff of noise at the start, relative to the tone
    double gain = 1.0;
};

// The instruments, by the names that parts give as their voice; "drums" plays General MIDI drum
// keys.
const Voice& VoiceNamed(const std::string& name);

Stereo Render(const Piece& piece);

} // namespace sounds

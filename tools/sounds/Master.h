// The last step before a sound is written: every sound set to the same loudness, and the few
// peaks that would then pass the ceiling pressed down by a limiter that sees them coming.
#pragma once

#include "Synth.h"

namespace sounds {

struct Level {
    double seconds = 0;
    double loudness = 0;  // LUFS, as played: integrated, or over the loudest window
    double momentary = 0; // LUFS over the loudest 0.4 s
    double peak = 0;      // dB of full scale, between samples too
};

// Sets the sound's loudness (LUFS) over its whole length, or with `window` seconds over its
// loudest stretch of that length, and keeps its peaks, between samples too, under `ceiling` (dB
// of full scale). With
// one channel the sound is measured as it will be written: the two sides averaged and played on
// both.
Level Master(Stereo& sound, int channels, double loudness, double ceiling, double window = 0);

} // namespace sounds

// The two kinds of file the generator writes: 16-bit PCM WAV with the plain 44-byte header, and
// Standard MIDI Files of format 1 (one track for the tempo, one for each part).
#pragma once

#include "Score.h"
#include "Synth.h"

#include <filesystem>
#include <string>

namespace sounds {

// The sound as 16-bit samples at kRate; with one channel, the two sides averaged.
std::string WavFile(const Stereo& sound, int channels);

// The score with 480 ticks a beat; each part on a channel of its own with its General MIDI
// program, the drums on channel 10.
std::string MidiFile(const Piece& piece);

void WriteFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace sounds

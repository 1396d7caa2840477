// A room for the rendered sounds: the classic arrangement of eight damped feedback combs and
// four all-pass filters a channel, the right channel's delays a little longer than the left's so
// that a mono source comes out wide.
#pragma once

#include "Synth.h"

namespace sounds {

// The room's answer to `send` (mono), to be mixed with the dry sound. `size` from 0 to 1 sets
// how long it rings, `damping` from 0 to 1 how fast its highs die.
Stereo Room(const std::vector<float>& send, double size, double damping);

// Repeats of the whole sound `seconds` apart, each `feedback` times the one before, the
// repeats alternating between the sides.
void Echo(Stereo& sound, double seconds, double feedback, double level);

} // namespace sounds

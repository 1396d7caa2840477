// Sound files built from fuzzer input for the structure-aware media fuzzer: a WAV, MIDI or MP3
// file (an MP3 with ID3 and other tags around its frames) whose every header field is taken
// from the input as a usual value, a boundary value or any value at all, and whose chunks,
// tracks and frames are put together, left out, repeated or cut off. Random bytes rarely form
// a header that holds together; these do, with the harmful values inside. Ogg and FLAC files
// come from fuzz/codec_builder.h.
#pragma once

#include "vcl/MediaPlayer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

struct BuiltMedia {
    std::string bytes;
    std::string name; // one of the game's media names
    TMediaOutput output;
};

BuiltMedia BuildMedia(FuzzedDataProvider& in);

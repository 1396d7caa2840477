// Opening bytes the way the game opens a media file: written under a name in a scratch folder
// and opened by a player of the given kind. Opening must either succeed or fail with
// EMCIDeviceError; anything else (a crash, another exception, a leak) is a finding. Music that
// opens is also played, for its first seconds or to its end if sooner, mixed much faster than
// it sounds: mixing slower than it would sound is a finding too.
#pragma once

#include "vcl/MediaPlayer.h"

#include <cstddef>
#include <cstdint>
#include <string>

// How the opens have ended so far.
struct FuzzTally {
    long opened = 0, refused = 0, played = 0;
};
FuzzTally& FuzzMediaTally();

void OpenMediaBytes(const std::uint8_t* data, std::size_t size, const std::string& name,
                    TMediaOutput output);

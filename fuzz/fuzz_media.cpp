// Arbitrary bytes opened as each kind of media file the game plays: the bytes are written to a
// file named .wav, .mp3 and .mid in turn, and each is opened by a player of each kind, the way
// the game opens its sounds and music.
#include "fuzz/fuzz_media.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const char* extension : {".wav", ".mp3", ".mid"}) {
        const std::string name = std::string("input") + extension;
        OpenMediaBytes(data, size, name, TMediaOutput::Channel);
        OpenMediaBytes(data, size, name, TMediaOutput::MusicStream);
    }
    return 0;
}

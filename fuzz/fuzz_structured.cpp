// The structure-aware media fuzzer: each input builds one WAV, MIDI or MP3 file whose headers
// hold together (fuzz/media_builder.h), written under one of the game's media names and opened
// by an effect or a music player. With KN_FUZZ_MEDIA_OUT set, the file built from the input is
// also written there: so a finding becomes a file for the committed corpus.
#include "fuzz/media_builder.h"
#include "fuzz/open_media.h"

#include <cstdlib>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const BuiltMedia media = BuildMedia(in);
    if (const char* out = std::getenv("KN_FUZZ_MEDIA_OUT"))
        std::ofstream(out, std::ios::binary) << media.bytes;
    OpenMediaBytes(reinterpret_cast<const std::uint8_t*>(media.bytes.data()), media.bytes.size(),
                   media.name, media.output);
    return 0;
}

// Writes a sine tone as a WAV file, for the fixtures that the build turns into MP3.
// Usage: sound_make_fixture OUT.wav HZ SECONDS
#include "tests/audio/fixtures.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.wav HZ SECONDS\n", argv[0]);
        return 2;
    }
    try {
        sound_fixtures::WriteFile(argv[1],
                                  sound_fixtures::Wav({{std::stod(argv[2]), std::stod(argv[3])}}));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}

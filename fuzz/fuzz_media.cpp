// Arbitrary bytes opened as each kind of media file the game plays: the bytes are written to a
// file named .wav, .mp3 and .mid in turn, and each is opened by a player of each kind, the way
// the game opens its sounds and music. Opening must either succeed or fail with
// EMCIDeviceError; anything else (a crash, another exception, a leak) is a finding.
#include "fuzz/fuzz_media.h"

#include "vcl/MediaPlayer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct Players {
    TMediaPlayer effect{TMediaOutput::Channel};
    TMediaPlayer music{TMediaOutput::MusicStream};
    std::filesystem::path folder;

    Players() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kn-fuzz-media-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder = pattern;
    }
    ~Players() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Players& ThePlayers() {
    // No sound card is needed: SDL's silent driver takes the mixed sound.
    static const bool quiet = setenv("SDL_AUDIODRIVER", "dummy", 0) == 0;
    static Players players;
    (void)quiet;
    return players;
}

void OpenAs(TMediaPlayer& player, const std::string& name) {
    player.FileName = name;
    try {
        player.Open();
        ++FuzzMediaTally().opened;
    } catch (const EMCIDeviceError&) {
        // The file is refused with a message; that is what a bad file must get.
        ++FuzzMediaTally().refused;
    }
}

} // namespace

FuzzTally& FuzzMediaTally() {
    static FuzzTally tally;
    return tally;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Players& players = ThePlayers();
    for (const char* extension : {".wav", ".mp3", ".mid"}) {
        const std::string name = (players.folder / (std::string("input") + extension)).string();
        if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
            if (size > 0)
                std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        OpenAs(players.effect, name);
        OpenAs(players.music, name);
        std::remove(name.c_str());
    }
    return 0;
}

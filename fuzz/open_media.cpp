#include "fuzz/open_media.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

struct Players {
    TMediaPlayer effect{nullptr, TMediaOutput::Channel};
    TMediaPlayer music{nullptr, TMediaOutput::MusicStream};
};

Players& ThePlayers() {
    // No sound card is needed: SDL's silent driver takes the mixed sound.
    static const bool quiet = setenv("SDL_AUDIODRIVER", "dummy", 0) == 0;
    static Players players;
    (void)quiet;
    return players;
}

// A folder of its own for each input, gone again before the next: libFuzzer ends its worker
// processes without running their destructors, which would leave a longer-lived one behind.
class InputFolder {
public:
    InputFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kn-fuzz-media-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    InputFolder(const InputFolder&) = delete;
    InputFolder& operator=(const InputFolder&) = delete;
    ~InputFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

FuzzTally& FuzzMediaTally() {
    static FuzzTally tally;
    return tally;
}

void OpenMediaBytes(const std::uint8_t* data, std::size_t size, const std::string& name,
                    TMediaOutput output) {
    Players& players = ThePlayers();
    const InputFolder folder;
    const std::string path = (folder.Path() / name).string();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    TMediaPlayer& player = output == TMediaOutput::Channel ? players.effect : players.music;
    player.FileName = path;
    try {
        player.Open();
        ++FuzzMediaTally().opened;
    } catch (const EMCIDeviceError&) {
        // The file is refused with a message; that is what a bad file must get.
        ++FuzzMediaTally().refused;
    }
}

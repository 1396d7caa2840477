// Plays one sound file through the game's own media player, as an effect or as music, with
// SDL's disk driver writing what was mixed to a file: the player side of tests/audio/ordinary.py.
//   play_through FILE effect|music MIXED
// Exits 0 once the sound has played to its end, 1 when the player refuses it or it does not end.
#include "vcl/MediaPlayer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[2], "effect") != 0 && std::strcmp(argv[2], "music") != 0)) {
        std::fprintf(stderr, "usage: play_through FILE effect|music MIXED\n");
        return 2;
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", argv[3], 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1); // mixed as fast as the disk takes it
    try {
        TMediaPlayer player(nullptr, std::strcmp(argv[2], "effect") == 0
                                         ? TMediaOutput::Channel
                                         : TMediaOutput::MusicStream);
        player.FileName = argv[1];
        player.Open();
        player.Play();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (player.IsPlaying() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (player.IsPlaying()) {
            std::fprintf(stderr, "still playing after 30 s\n");
            return 1;
        }
    } catch (const Exception& error) { // the device closes with its last player
        std::fprintf(stderr, "%s\n", error.Message.c_str());
        return 1;
    }
    return 0;
}

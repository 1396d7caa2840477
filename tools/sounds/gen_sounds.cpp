// Makes every sound and piece of music the game plays, under the names it opens them by:
//
//   gen_sounds SOUNDS_DIR MP3_SOURCES_DIR [--levels]
//
// WAV and MIDI files go into SOUNDS_DIR as they are. A sound the game plays as MP3 is written
// into MP3_SOURCES_DIR as WAV under the MP3's stem ("01.mp3" as "01.wav") for lame to encode.
// Every rendered sound is set to the loudness of its kind (Loudness.h), its peaks kept below
// full scale.
// --levels prints each file's length, loudness (and over its loudest 0.4 s) and true peak.
//
// Nothing here depends on the time, the machine or a random seed: the same sources make the
// same files, byte for byte.
#include "Files.h"
#include "Loudness.h"
#include "Master.h"
#include "Pieces.h"
#include "Synth.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sounds;

enum class Kind { Wav, Mp3, Midi };
enum class Use { Effect, Result, Music };

struct Made {
    const char* name;
    Piece (*score)();
    Kind kind;
    Use use;
    int channels; // of a rendered file
};

const Made kMade[] = {
    {"01.mp3", DrawSound, Kind::Mp3, Use::Result, 2},
    {"02.mp3", WinSound, Kind::Mp3, Use::Result, 2},
    {"03.mp3", LossSound, Kind::Mp3, Use::Result, 2},
    {"04.wav", NewGameSound, Kind::Wav, Use::Result, 1},
    {"05.wav", CrossSound, Kind::Wav, Use::Effect, 1},
    {"06.wav", NoughtSound, Kind::Wav, Use::Effect, 1},
    {"1.wav", Kalinka, Kind::Wav, Use::Music, 1},
    {"2.wav", Birches, Kind::Wav, Use::Music, 1},
    {"3.wav", Blizzard, Kind::Wav, Use::Music, 1},
    {"4.mp3", Korobeiniki, Kind::Mp3, Use::Music, 2},
    {"5.mp3", March, Kind::Mp3, Use::Music, 2},
    {"6.mp3", Lullaby, Kind::Mp3, Use::Music, 2},
    {"7.mid", MountainKing, Kind::Midi, Use::Music, 0},
    {"8.mid", Garmoshka, Kind::Midi, Use::Music, 0},
    {"9.mid", Troika, Kind::Midi, Use::Music, 0},
};

// The encoder may add a little to an MP3's peaks, so its source is kept this far under its
// kind's ceiling (Loudness.h); and it takes a little loudness off (its low pass and its
// rounding), which the source makes up, so that what the mixer plays meets the target.
constexpr double kMp3Headroom = 1.0, kMp3LoudnessLoss = 0.45; // dB

struct Target {
    double loudness, ceiling, window;
};

Target TargetFor(const Made& made) {
    Target target{kResultLoudness, kResultCeiling, 0};
    if (made.use == Use::Effect)
        target = {kEffectLoudness, kEffectCeiling, kEffectWindow};
    else if (made.use == Use::Music)
        target = {kMusicLoudness, kMusicCeiling, kMusicWindow};
    if (made.kind == Kind::Mp3) {
        target.loudness += kMp3LoudnessLoss;
        target.ceiling -= kMp3Headroom;
    }
    return target;
}

Level Make(const Made& made, const std::filesystem::path& soundsDir,
           const std::filesystem::path& sourcesDir) {
    const Piece piece = made.score();
    if (made.kind == Kind::Midi) {
        WriteFile(soundsDir / made.name, MidiFile(piece));
        return {piece.tempo.Seconds(piece.end), 0, 0};
    }
    Stereo sound = Render(piece);
    const bool mp3 = made.kind == Kind::Mp3;
    const Target target = TargetFor(made);
    const Level level =
        Master(sound, made.channels, target.loudness, target.ceiling, target.window);
    const std::filesystem::path path =
        mp3 ? sourcesDir / std::filesystem::path(made.name).replace_extension(".wav")
            : soundsDir / made.name;
    WriteFile(path, WavFile(sound, made.channels));
    return level;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--levels")) {
        std::cerr << "usage: gen_sounds SOUNDS_DIR MP3_SOURCES_DIR [--levels]\n";
        return 2;
    }
    const std::filesystem::path soundsDir = argv[1], sourcesDir = argv[2];
    const bool printLevels = argc == 4;
    try {
        std::filesystem::create_directories(soundsDir);
        std::filesystem::create_directories(sourcesDir);
        // One thread a file: each is made from its own score alone, so the order they finish
        // in changes nothing.
        constexpr std::size_t count = std::size(kMade);
        std::vector<Level> levels(count);
        std::vector<std::exception_ptr> errors(count);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < count; ++i)
            threads.emplace_back([&, i] {
                try {
                    levels[i] = Make(kMade[i], soundsDir, sourcesDir);
                } catch (...) {
                    errors[i] = std::current_exception();
                }
            });
        for (std::thread& t : threads)
            t.join();
        for (const std::exception_ptr& error : errors)
            if (error)
                std::rethrow_exception(error);
        if (printLevels) {
            std::printf("%-8s %8s %10s %10s %8s\n", "file", "seconds", "LUFS", "0.4 s LUFS",
                        "peak dB");
            for (std::size_t i = 0; i < count; ++i) {
                if (kMade[i].kind == Kind::Midi)
                    std::printf("%-8s %8.2f %10s %10s %8s\n", kMade[i].name, levels[i].seconds, "-",
                                "-", "-");
                else
                    std::printf("%-8s %8.2f %10.2f %10.2f %8.2f\n", kMade[i].name,
                                levels[i].seconds, levels[i].loudness, levels[i].momentary,
                                levels[i].peak);
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "gen_sounds: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

// How long TMediaPlayer::Open takes for the game's kinds of sound, with SDL's dummy driver so
// that no sound card is needed: a 2 s move effect (goal: median under 5 ms), a 2 s result sound
// and music files (goal: median under 25 ms). The effect run also reports what a loaded effect
// costs on the heap against the size of its decoded samples.
//
// BM_MoveSound: what a move's sound (Open and Play of the effect, as the game asks for it) costs
// the move, each run in a fresh process with the audio driver chosen as the game would choose it
// (no SDL_AUDIODRIVER; on a machine with no sound card the back ends are probed): the first
// sound of a run with nothing readied, "Есть" readying the audio, the first sound after it, a
// later sound, a sound after the device rested, and the first and a later MIDI piece.
//
// BM_OpenAttack: how long Open takes for files made to hold a move (goal: about 0.3 s or less
// for every one, refused or played).
#include "audio/Device.h"
#include "platform/Process.h"
#include "tests/audio/fixtures.h"
#include "tests/common/codec_streams.h"
#include "vcl/MediaPlayer.h"

#include <SDL_mixer.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr double kEffectSeconds = 2.0;
std::filesystem::path g_dir;

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void OpenFile(benchmark::State& state, TMediaOutput output, const std::string& file) {
    TMediaPlayer player(nullptr, output);
    player.FileName = file;
    player.Open(); // the first Open also opens the audio device: not part of the measure
    for (auto _ : state)
        player.Open();
}

// Marks the file as written now: a player keeps what it decoded, or why it refused, only for a
// file that has not changed for some seconds, so the next Open reads it anew.
void Touch(const std::string& file) {
    utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
}

// Opens an effect again and again, touching it before each, so that every Open decodes it.
void DecodeEffect(benchmark::State& state, const std::string& file) {
    TMediaPlayer player(nullptr, TMediaOutput::Channel);
    player.FileName = file;
    player.Open();
    for (auto _ : state) {
        Touch(file);
        player.Open();
    }
}

// What one more loaded effect of the given length costs on the heap, while another player keeps
// the device open, against the size of its samples in the mixer's format.
void ReportHeap(benchmark::State& state, const std::string& file, double seconds) {
    TMediaPlayer keeper(nullptr, TMediaOutput::Channel);
    keeper.FileName = file;
    keeper.Open();
    int rate = 0, channels = 0;
    Uint16 format = 0;
    // The game loads the mixer at its first Open; so does this benchmark, like the game.
    void* mixer = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    auto querySpec = reinterpret_cast<decltype(&Mix_QuerySpec)>(dlsym(mixer, "Mix_QuerySpec"));
    querySpec(&rate, &format, &channels);
    dlclose(mixer);
    TMediaPlayer measured(nullptr, TMediaOutput::Channel);
    measured.FileName = file;
    const std::size_t before = HeapInUse();
    measured.Open();
    const double heap = static_cast<double>(HeapInUse() - before);
    const double decoded = seconds * rate * channels * SDL_AUDIO_BITSIZE(format) / 8;
    state.counters["heap_bytes"] = heap;
    state.counters["decoded_bytes"] = decoded;
    state.counters["heap_per_decoded"] = heap / decoded;
}

void BM_OpenEffect(benchmark::State& state) {
    const std::string file = (g_dir / "05.wav").string();
    DecodeEffect(state, file);
    ReportHeap(state, file, kEffectSeconds);
}

void BM_OpenResultSoundMp3(benchmark::State& state) {
    DecodeEffect(state, KN_BENCH_MP3_EFFECT);
    ReportHeap(state, KN_BENCH_MP3_EFFECT, kEffectSeconds);
}

void BM_OpenMusicWav60s(benchmark::State& state) {
    OpenFile(state, TMediaOutput::MusicStream, (g_dir / "1.wav").string());
}

void BM_OpenMusicMp360s(benchmark::State& state) {
    OpenFile(state, TMediaOutput::MusicStream, KN_BENCH_MP3_MUSIC);
}

// The frames of an MP3 at 8 kbit/s (MPEG-2.5 layer III at 8 kHz, 72 bytes each).
std::string SmallFrames(std::size_t count) {
    std::string frame(72, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xE3';
    frame[2] = '\x18';
    frame[3] = '\xC0';
    std::string frames;
    for (std::size_t i = 0; i < count; ++i)
        frames += frame;
    return frames;
}

// A music MP3 of any size opens as a small one does: its frames are walked only as SDL reads
// them. The file is of the smallest frames there are (MPEG-2.5 layer III, 8 kbit/s at 8 kHz,
// 72 bytes each), KN_BENCH_HUGE_MP3_MIB of them (256 MiB unless given; 4096 for 4 GiB), made in
// the scratch folder and removed with it.
void BM_OpenMusicMp3Huge(benchmark::State& state) {
    const char* mib = std::getenv("KN_BENCH_HUGE_MP3_MIB");
    const std::int64_t bytes = std::int64_t{mib != nullptr ? std::atoi(mib) : 256} << 20;
    const std::filesystem::path file = g_dir / "huge.mp3";
    {
        const std::string block = SmallFrames(16384);
        std::ofstream out(file, std::ios::binary);
        for (std::int64_t written = 0; written + static_cast<std::int64_t>(block.size()) <= bytes;
             written += static_cast<std::int64_t>(block.size()))
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    state.counters["file_mib"] = static_cast<double>(std::filesystem::file_size(file) >> 20);
    OpenFile(state, TMediaOutput::MusicStream, file.string());
    std::filesystem::remove(file);
}

// A long result sound under a move's name, opened move after move: decoded at the first open,
// then only checked again while the file stays as it was (the file must have settled for that:
// the benchmark waits until it has).
void BM_OpenLongEffectAgain(benchmark::State& state) {
    const std::filesystem::path file = g_dir / "long-05.wav";
    std::filesystem::copy_file(KN_BENCH_MP3_LONG, file);
    const auto written = std::filesystem::last_write_time(file);
    while (std::filesystem::file_time_type::clock::now() < written + std::chrono::seconds(4))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TMediaPlayer player(nullptr, TMediaOutput::Channel);
    player.FileName = file.string();
    const auto start = std::chrono::steady_clock::now();
    player.Open(); // decodes it, and opens the audio device
    state.counters["first_open_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state)
        player.Open();
    std::filesystem::remove(file);
}

// Ogg Vorbis, Opus and FLAC: an effect of 170 s decoded at each open, and ten minutes of music,
// whose pages or frames are walked whole at each open.
void BM_OpenEffectVorbis170s(benchmark::State& state) {
    DecodeEffect(state, (g_dir / "vorbis-170s").string());
}
void BM_OpenEffectOpus170s(benchmark::State& state) {
    DecodeEffect(state, (g_dir / "opus-170s").string());
}
void BM_OpenEffectFlac170s(benchmark::State& state) {
    DecodeEffect(state, (g_dir / "flac-170s").string());
}
void BM_OpenMusicVorbis10min(benchmark::State& state) {
    OpenFile(state, TMediaOutput::MusicStream, (g_dir / "vorbis-10min").string());
}
void BM_OpenMusicFlac10min(benchmark::State& state) {
    OpenFile(state, TMediaOutput::MusicStream, (g_dir / "flac-10min").string());
}

void BM_OpenMusicMidi(benchmark::State& state) {
    OpenFile(state, TMediaOutput::MusicStream, (g_dir / "7.mid").string());
}

// Files that are within every limit (or just past one) and once held a move for seconds, each
// opened as it is asked for, touched before every Open so that it is checked (and decoded)
// anew each time. Goal: every one, refused or played, opens in about 0.3 s or less.
struct Attack {
    const char* name;
    TMediaOutput output;
    std::function<void(const std::string& path)> make;
};

std::vector<Attack> Attacks() {
    using sound_fixtures::WriteFile;
    return {
        {"sparse 4 GiB MS ADPCM effect", TMediaOutput::Channel,
         [](const std::string& path) {
             WriteFile(path, sound_fixtures::MsAdpcmHeader(22050, 256, 0xFFFFFF00));
             truncate(path.c_str(), std::int64_t{4} << 30);
         }},
        {"MS ADPCM effect of 1024 runs of bad blocks", TMediaOutput::Channel,
         [](const std::string& path) {
             std::string blocks;
             for (int i = 0; i < 2047; ++i)
                 blocks += std::string(1, i % 2 == 0 ? '\0' : '\x07') + std::string(255, '\0');
             WriteFile(path, sound_fixtures::MsAdpcmHeader(
                                 22050, 256, static_cast<std::uint32_t>(blocks.size())) +
                                 blocks);
         }},
        {"170 s MIDI effect of 81,600 drum notes", TMediaOutput::Channel,
         [](const std::string& path) { WriteFile(path, sound_fixtures::DenseDrums()); }},
        {"MIDI effect of 1,000,000 controllers", TMediaOutput::Channel,
         [](const std::string& path) { WriteFile(path, sound_fixtures::ControllerFlood()); }},
        {"MIDI music of 1,000,000 controllers", TMediaOutput::MusicStream,
         [](const std::string& path) { WriteFile(path, sound_fixtures::ControllerFlood()); }},
        {"MP3 effect with 8 KiB stretches of 0xFF", TMediaOutput::Channel,
         [](const std::string& path) {
             std::string mp3;
             for (int i = 0; i < 40; ++i)
                 mp3 += SmallFrames(3) + std::string(8000, '\xFF');
             WriteFile(path, mp3 + SmallFrames(3));
         }},
        {"16 MiB MP3 music walked whole", TMediaOutput::MusicStream,
         [](const std::string& path) { WriteFile(path, SmallFrames((16 << 20) / 72)); }},
        {"MIDI effect of one short note and 180 s in all", TMediaOutput::Channel,
         [](const std::string& path) {
             std::string events = "\x00\x90\x45\x64\x60\x80\x45\x00"; // then 180 s on
             sound_fixtures::PutVarLen(events, 180 * 960 - 0x60);
             events += "\xB0\x07\x64";
             WriteFile(path, sound_fixtures::MidiOfTracks({events}));
         }},
        {"64-bit float effect at the memory limit", TMediaOutput::Channel,
         [](const std::string& path) {
             constexpr std::uint32_t kBytes = 8 * 48000 * 8 * 40; // 40 s of 8 channels
             WriteFile(
                 path,
                 sound_fixtures::RawWav(
                     {.code = 3, .channels = 8, .rate = 48000, .bits = 64, .dataLength = kBytes},
                     ""));
             truncate(path.c_str(), 44 + std::int64_t{kBytes});
         }},
    };
}

void BM_OpenAttack(benchmark::State& state) {
    const Attack attack = Attacks()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(attack.name);
    const std::string path = (g_dir / "attack").string();
    attack.make(path);
    TMediaPlayer player(nullptr, attack.output);
    player.FileName = path;
    const auto open = [&player] {
        try {
            player.Open();
        } catch (const EMCIDeviceError&) {
        }
    };
    open(); // the first also opens the device and loads what it needs
    for (auto _ : state) {
        Touch(path);
        open();
    }
    std::filesystem::remove(path);
}

enum class Step { FirstSound, Ready, FirstAfterReady, Later, AfterRest, FirstMidi, LaterMidi };

double Seconds(const std::function<void()>& what) {
    const auto start = std::chrono::steady_clock::now();
    what();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The step's cost in a process that starts with nothing of SDL loaded.
double Time(Step step) {
    TMediaPlayer effects(nullptr, TMediaOutput::Channel);
    TMediaPlayer music(nullptr, TMediaOutput::MusicStream);
    const auto sound = [&] {
        effects.FileName = (g_dir / "05.wav").string();
        effects.Open();
        effects.Play();
    };
    const auto piece = [&] {
        music.FileName = (g_dir / "7.mid").string();
        music.Open();
        music.Play();
    };
    switch (step) {
    case Step::FirstSound:
        return Seconds(sound);
    case Step::Ready:
        return Seconds(PrepareAudio);
    case Step::FirstAfterReady:
        PrepareAudio();
        return Seconds(sound);
    case Step::Later:
        PrepareAudio();
        sound();
        return Seconds(sound);
    case Step::AfterRest:
        PrepareAudio();
        sound();
        effects.Open(); // stops it
        audio::Rest();
        return Seconds(sound);
    case Step::FirstMidi:
        PrepareAudio();
        return Seconds(piece);
    case Step::LaterMidi:
        PrepareAudio();
        piece();
        return Seconds(piece);
    }
    return 0;
}

void BM_MoveSound(benchmark::State& state) {
    const auto step = static_cast<Step>(state.range(0));
    for (auto _ : state) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            unsetenv("SDL_AUDIODRIVER");
            freopen("/dev/null", "w", stderr); // ALSA's complaints about the missing card
            void* mixer = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
            const double took = mixer == nullptr ? Time(step) : -1;
            (void)!write(pipeFds[1], &took, sizeof took);
            _exit(0);
        }
        close(pipeFds[1]);
        double took = -1;
        const bool read = ::read(pipeFds[0], &took, sizeof took) == sizeof took;
        close(pipeFds[0]);
        waitpid(child, nullptr, 0);
        if (!read || took < 0) {
            state.SkipWithError("SDL was loaded before the step, or the child failed");
            return;
        }
        state.SetIterationTime(took);
    }
}

} // namespace

// First, while this process has loaded nothing of SDL for its children to inherit.
BENCHMARK(BM_MoveSound)
    ->ArgName("step")
    ->DenseRange(0, 6)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OpenEffect)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_OpenResultSoundMp3)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OpenMusicWav60s)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OpenMusicMp360s)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OpenMusicMp3Huge)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OpenLongEffectAgain)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OpenMusicMidi)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_OpenAttack)
    ->ArgName("file")
    ->DenseRange(0, static_cast<int>(Attacks().size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OpenEffectVorbis170s)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OpenEffectOpus170s)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OpenEffectFlac170s)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OpenMusicVorbis10min)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OpenMusicFlac10min)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

int main(int argc, char** argv) {
    platform::PrepareProcess(); // as the game does first
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-media-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 1;
    g_dir = pattern;
    sound_fixtures::WriteFile(g_dir / "05.wav", sound_fixtures::Wav({{600, kEffectSeconds}}));
    sound_fixtures::WriteFile(g_dir / "1.wav", sound_fixtures::Wav({{440, 60}}));
    sound_fixtures::WriteFile(g_dir / "7.mid", sound_fixtures::Midi(73, 69, 60));
    namespace cs = codec_streams;
    const cs::Packets vorbis = cs::Vorbis(2, 44100, 2), opus = cs::Opus(2, 2);
    sound_fixtures::WriteFile(g_dir / "vorbis-170s",
                              cs::Join(cs::Pages(cs::Repeated(vorbis, 170, 44100))));
    sound_fixtures::WriteFile(g_dir / "opus-170s",
                              cs::Join(cs::Pages(cs::Repeated(opus, 170, 48000))));
    sound_fixtures::WriteFile(g_dir / "vorbis-10min",
                              cs::Join(cs::Pages(cs::Repeated(vorbis, 600, 44100))));
    sound_fixtures::WriteFile(g_dir / "flac-170s", cs::FlacFile({.seconds = 170}));
    sound_fixtures::WriteFile(g_dir / "flac-10min", cs::FlacFile({.seconds = 600}));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(g_dir);
    return 0;
}

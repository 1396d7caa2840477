#include "platform/Process.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>

namespace platform {
namespace {

// FluidSynth's log, as its header declares it.
using FluidLogFunction = void (*)(int level, const char* message, void* data);
using SetFluidLogFunction = FluidLogFunction (*)(int level, FluidLogFunction function, void* data);
enum FluidLogLevel { kFluidPanic, kFluidError, kFluidWarning, kFluidInfo, kFluidDebug };
constexpr int kFluidErrorLines = 16; // each at most 1 KB, as FluidSynth cuts them
std::atomic<int> g_fluidErrorsLeft{kFluidErrorLines};

void FluidError(int, const char* message, void*) {
    int left = g_fluidErrorsLeft.load();
    while (left > 0 && !g_fluidErrorsLeft.compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0)
        std::fprintf(stderr, "fluidsynth: %s\n", message);
}

} // namespace

void PrepareProcess() {
    // SDL would otherwise catch SIGINT and SIGTERM and turn them into a quit event that the
    // game never reads, so Ctrl+C and a plain kill would no longer end it. SDL reads its hints
    // from the environment when nothing set them.
    qputenv("SDL_NO_SIGNAL_HANDLERS", QByteArray("1"));

    // FluidSynth loads a soundfont's samples with OpenMP, which starts a thread per core that
    // spins at a barrier, for a MIDI piece that opens faster on one. libgomp is in the process
    // from the start (Qt brings it in), so OMP_NUM_THREADS is read before main() and setting
    // it would change nothing; the number is set for this thread, which loads the soundfonts.
    using SetNumThreads = void (*)(int);
    if (auto set = reinterpret_cast<SetNumThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
        set(1);
}

void PrepareMixer(void* mixer) {
    // FluidSynth, which SDL_mixer plays MIDI with, writes its warnings to stderr, one line for
    // each note it finds no voice for: a busy piece writes megabytes of them, and a slow
    // terminal then holds up the audio thread. Its log is the process's, reached through the
    // mixer that loaded it: warnings, notes and debug messages go nowhere (they are not even
    // formatted), errors to stderr, a few after each opening of the device at most.
    auto set = reinterpret_cast<SetFluidLogFunction>(dlsym(mixer, "fluid_set_log_function"));
    if (set == nullptr)
        return; // the mixer plays no MIDI then, or plays it otherwise
    for (int level : {kFluidPanic, kFluidError})
        set(level, FluidError, nullptr);
    for (int level : {kFluidWarning, kFluidInfo, kFluidDebug})
        set(level, nullptr, nullptr);
}

void AllowMixerErrorLines() {
    g_fluidErrorsLeft = kFluidErrorLines;
}

} // namespace platform

#include "platform/Process.h"

#include "platform/Display.h"

#include <QByteArray>
#include <QThreadPool>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <sys/stat.h>

namespace platform {
namespace {

// FluidSynth's log, as its header declares it.
using FluidLogFunction = void (*)(int level, const char* message, void* data);
using SetFluidLogFunction = FluidLogFunction (*)(int level, FluidLogFunction function, void* data);
enum FluidLogLevel { kFluidPanic, kFluidError, kFluidWarning, kFluidInfo, kFluidDebug };
constexpr int kFluidErrorLines = 16; // each at most 1 KB, as FluidSynth cuts them
std::atomic<int> g_fluidErrorsLeft{kFluidErrorLines};

void* g_mixer = nullptr; // SDL_mixer's handle, once loaded

void FluidError(int, const char* message, void*) {
    int left = g_fluidErrorsLeft.load();
    while (left > 0 && !g_fluidErrorsLeft.compare_exchange_weak(left, left - 1)) {
    }
    if (left > 0)
        std::fprintf(stderr, "fluidsynth: %s\n", message);
}

// libdbus finds a session bus in the runtime folder before it thinks of starting one.
bool BusInRuntimeFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    return !runtime.isEmpty() && stat((runtime + "/bus").constData(), &st) == 0 &&
           S_ISSOCK(st.st_mode);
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

    // Qt's raster engine, image conversion and smooth scaling hand large jobs to the global
    // thread pool, whose threads then wait 30 s for more; they end as soon as they are idle, so
    // the game keeps the threads it started with between paints.
    QThreadPool::globalInstance()->setExpiryTimeout(0);

    // With no session bus named, libdbus starts one of its own (dbus-launch --autolaunch) the
    // first time Qt's accessibility bridge asks for it, and that bus outlives the game. A bus
    // that dbus-launch registered on the X display is the one libdbus would find there; with
    // none, the bus is named as a kind libdbus does not know, so connecting fails at once and
    // quietly.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && !BusInRuntimeFolder()) {
        const std::string registered = SessionBusOnDisplay();
        qputenv("DBUS_SESSION_BUS_ADDRESS", registered.empty()
                                                ? QByteArray("disabled:")
                                                : QByteArray::fromStdString(registered));
    }
}

void PrepareMixer(void* mixer) {
    g_mixer = mixer;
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

void PrepareSynthesizers() {
    // FluidSynth initialises libinstpatch (its DLS loader) for every synthesizer it makes, one
    // for each MIDI piece SDL_mixer loads, and lets it go again when the piece is freed; each
    // first initialisation registers its types' properties anew, which are never freed (a few
    // kilobytes a piece, growing with every piece played). Holding one initialisation for the
    // process makes FluidSynth's a count taken and given back.
    static bool prepared = false;
    if (prepared || g_mixer == nullptr)
        return;
    prepared = true;
    using Init = void (*)();
    if (auto init = reinterpret_cast<Init>(dlsym(g_mixer, "ipatch_init")))
        init();
}

} // namespace platform
